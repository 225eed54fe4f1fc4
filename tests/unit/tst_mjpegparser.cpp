#include "JpegFixtures.h"
#include "api/JpegCheck.h"
#include "thumbs/MjpegParser.h"

#include <QBuffer>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>

namespace {
QByteArray jpeg(int w, int h, int quality = 70)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(40, 120, 200));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", quality);
    return out;
}

const QByteArray &goodJpeg()
{
    static const QByteArray j = jpeg(40, 70);
    return j;
}

// Gradients and a checkerboard: every block has detail, as on a real screen.
QImage pattern(QSize size)
{
    QImage source(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            source.setPixel(x, y,
                            qRgb(x * 255 / size.width(), y * 255 / size.height(), (x / 8 + y / 8) % 2 * 200));
    return source;
}

QByteArray encode(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "JPEG", quality);
    return bytes;
}

// The most memory this process has held so far, in KiB.
long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray part(const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "--frame\r\nContent-Type: image/jpeg\r\n" + extraHeaders + "Content-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body + "\r\n";
}

const QByteArray kHead = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";
const QByteArray kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

QByteArray chunk(const QByteArray &data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// A parser on a clock the test moves (or that moves by `step` each time a part completes);
// frames are collected.
struct Rig
{
    qint64 now = 1'000'000;
    qint64 step = 0;
    QList<MjpegFrame> got;
    MjpegParser parser;
    explicit Rig(MjpegParser::Decode decode = {})
        : parser([this] { return now += step; }, std::move(decode))
    {
    }
    int feed(const QByteArray &bytes)
    {
        return parser.onBytes(bytes, [this](MjpegFrame &&f) { got.append(std::move(f)); });
    }
};

// A 1440 by 3200 screen of noise at quality 97: about 6.4 MB as a JPEG, a valid part well over
// 2 MiB and under the part bound.
const QByteArray &largeJpeg()
{
    static const QByteArray j = [] {
        QImage img(1440, 3200, QImage::Format_RGB32);
        quint32 noise = 12345;
        for (int y = 0; y < img.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                noise = noise * 1664525u + 1013904223u;
                row[x] = 0xFF000000u | (noise >> 8);
            }
        }
        return encode(img, 97);
    }();
    return j;
}

// The stream as the loader reads it: 65,536 bytes at a time.
QList<QByteArray> batches(const QByteArray &stream)
{
    QList<QByteArray> out;
    for (qsizetype at = 0; at < stream.size(); at += 65536)
        out.append(stream.mid(at, 65536));
    return out;
}

// Parts in chunked coding: one chunk a part (size 0), or chunks of `size` bytes cut anywhere.
QByteArray chunked(const QList<QByteArray> &parts, qsizetype size)
{
    QByteArray out;
    if (size <= 0) {
        for (const QByteArray &p : parts)
            out += chunk(p);
        return out;
    }
    const QByteArray all = parts.join();
    for (qsizetype at = 0; at < all.size(); at += size)
        out += chunk(all.mid(at, size));
    return out;
}

// Any bytes starting FF D8 "decode" to a 32 by 64 picture: boundaries of the length checks
// without needing a real JPEG of exactly that size.
QImage anyJpeg(QByteArrayView b)
{
    if (b.size() < 2 || uchar(b[0]) != 0xFF || uchar(b[1]) != 0xD8)
        return {};
    QImage img(32, 64, QImage::Format_RGB32);
    img.fill(Qt::black);
    return img;
}

QByteArray fakeJpeg(int size)
{
    QByteArray b(size, 'x');
    b[0] = char(0xFF);
    b[1] = char(0xD8);
    b[size - 2] = char(0xFF);
    b[size - 1] = char(0xD9);
    return b;
}
} // namespace

class TestMjpegParser : public QObject
{
    Q_OBJECT
private slots:
    void chunkedDetection_data();
    void chunkedDetection();
    void statusAnswers_data();
    void statusAnswers();
    void headOverSeveralBatches();
    void lengthBounds();
    void bodyWithoutJpegStartSkippedAtOnce();
    void overlongPartHeaders();
    void throttle();
    void noBoundaryKeepsTail();
    void sixtyFourStepsPerBatch();
    void overflowRereadsTail();
    void largePartsKeepTheirNeighbours_data();
    void largePartsKeepTheirNeighbours();
    void partBound_data();
    void partBound();
    void unreadableChunks_data();
    void unreadableChunks();
    void fullChunkBuffer();
    void contentLength_data();
    void contentLength();
    void rejectsSmallAndBrokenPictures();
    void decodedPicture_data();
    void decodedPicture();
    void damagedPictures_data();
    void damagedPictures();
    void pictureBound_data();
    void pictureBound();
    void parseInteger();
};

void TestMjpegParser::chunkedDetection_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("chunkedBody");
    QTest::newRow("header") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") << true;
    QTest::newRow("no header, size line") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << true;
    QTest::newRow("plain") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << false;
}

void TestMjpegParser::chunkedDetection()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, chunkedBody);
    Rig rig;
    QByteArray body = part(goodJpeg()) + part(goodJpeg());
    if (chunkedBody) {
        // Cut in odd places, so chunks and parts do not line up.
        const QByteArray a = body.left(100), b = body.mid(100, 700), c = body.mid(800);
        body = chunk(a) + chunk(b) + chunk(c);
    }
    // Split the chunked stream over batches too.
    QCOMPARE(rig.feed(head + body.left(50)), 0);
    QCOMPARE(rig.parser.chunked(), chunkedBody);
    rig.feed(body.mid(50));
    QCOMPARE(rig.got.size(), 1); // the second came too soon
    QCOMPARE(rig.got[0].bytes, goodJpeg());
    QCOMPARE(rig.got[0].image.size(), QSize(40, 70));
    QCOMPARE(rig.parser.rejected, 1);
    QCOMPARE(rig.parser.frames, 1);
}

void TestMjpegParser::statusAnswers_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("authFails");
    QTest::newRow("401") << QByteArray("HTTP/1.1 401 Unauthorized\r\n\r\n") << -401 << 1;
    QTest::newRow("403") << QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n") << -403 << 1;
    QTest::newRow("429") << QByteArray("HTTP/1.1 429 Too Many\r\n\r\n") << -429 << 1;
    QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\n\r\n") << -1 << 0;
    QTest::newRow("code then line break") << QByteArray("HTTP/1.1 200\r\nContent-Type: x\r\n\r\n") << -1 << 0;
    QTest::newRow("no code") << QByteArray("HTTP/1.1\r\n\r\n") << -1 << 0;
    QTest::newRow("huge code") << QByteArray("HTTP/1.1 99999999999999999999 x\r\n\r\n") << -1 << 0;
    QTest::newRow("not utf-8") << QByteArray("HTTP/1.1 200 \xff\xfe\r\n\r\n") << -1 << 0;
    QTest::newRow("blanks") << QByteArray("  HTTP/1.1   200   OK\r\n\r\n") << 0 << 0;
}

void TestMjpegParser::statusAnswers()
{
    QFETCH(QByteArray, head);
    QFETCH(int, answer);
    QFETCH(int, authFails);
    Rig rig;
    QCOMPARE(rig.feed(head), answer);
    QCOMPARE(rig.parser.authFails, authFails);
    QCOMPARE(rig.parser.bufferedBytes(), 0);
}

void TestMjpegParser::headOverSeveralBatches()
{
    Rig rig;
    const QByteArray all = kHead + part(goodJpeg());
    QCOMPARE(rig.feed(all.left(10)), 0);
    QCOMPARE(rig.feed(all.mid(10, 30)), 0);
    QVERIFY(!rig.parser.headerDone());
    QCOMPARE(rig.feed(all.mid(40, kHead.size() - 41)), 0); // the last byte of the empty line missing
    QVERIFY(!rig.parser.headerDone());
    QCOMPARE(rig.feed(all.mid(kHead.size() - 1)), 1);
}

void TestMjpegParser::lengthBounds()
{
    Rig rig(anyJpeg);
    rig.feed(kHead + part(fakeJpeg(128)));
    QCOMPARE(rig.got.size(), 0);
    QCOMPARE(rig.parser.rejected, 0); // skipped as a malformed header, not counted
    QCOMPARE(rig.feed(part(fakeJpeg(129))), 1);
    QCOMPARE(rig.got[0].bytes.size(), 129);
}

void TestMjpegParser::bodyWithoutJpegStartSkippedAtOnce()
{
    Rig rig;
    QByteArray bad = goodJpeg();
    bad[1] = 'x';
    const QByteArray p = part(bad);
    // Only the header and two body bytes have arrived: the part is skipped without waiting.
    const qsizetype cut = p.indexOf("\r\n\r\n") + 6;
    rig.feed(kHead + p.left(cut));
    QCOMPARE(rig.parser.need(), -1);
    QVERIFY(rig.parser.bufferedBytes() < cut);
    rig.now += 1000;
    QCOMPARE(rig.feed(p.mid(cut) + part(goodJpeg())), 1);
}

void TestMjpegParser::overlongPartHeaders()
{
    Rig rig;
    const QByteArray longHeader = "X-Pad: " + QByteArray(520, 'p') + "\r\n";
    QCOMPARE(rig.feed(kHead + part(goodJpeg(), longHeader)), 0);
    QCOMPARE(rig.feed(part(goodJpeg())), 1);
    QCOMPARE(rig.got.size(), 1);
}

void TestMjpegParser::throttle()
{
    Rig rig;
    QCOMPARE(rig.feed(kHead + part(goodJpeg())), 1);
    rig.now += 300;
    QCOMPARE(rig.feed(part(goodJpeg())), 0);
    QCOMPARE(rig.parser.rejected, 1);
    rig.now += 200; // 0.5 s after the first
    QCOMPARE(rig.feed(part(goodJpeg())), 1);
    QCOMPARE(rig.got.size(), 2);
}

void TestMjpegParser::noBoundaryKeepsTail()
{
    Rig rig;
    QCOMPARE(rig.feed(kHead + QByteArray(60000, 'a')), 0);
    QCOMPARE(rig.parser.bufferedBytes(), 60000);
    QCOMPARE(rig.feed(QByteArray(10000, 'b')), 0);
    QCOMPARE(rig.parser.bufferedBytes(), 32);
    // A boundary cut by the batch edge survives.
    const QByteArray p = part(goodJpeg());
    QCOMPARE(rig.feed(QByteArray(65600, 'c') + p.left(4)), 0);
    QCOMPARE(rig.feed(p.mid(4)), 1);
}

void TestMjpegParser::sixtyFourStepsPerBatch()
{
    Rig rig(anyJpeg);
    QByteArray batch = kHead;
    for (int i = 0; i < 70; ++i)
        batch += part(fakeJpeg(200));
    QCOMPARE(rig.feed(batch), 1);
    QCOMPARE(rig.parser.frames + rig.parser.rejected, 64);
    rig.now += 1000;
    QCOMPARE(rig.feed({}), 1);
    QCOMPARE(rig.parser.frames + rig.parser.rejected, 70);
}

void TestMjpegParser::overflowRereadsTail()
{
    Rig rig(anyJpeg);
    // More parts than one batch may take, then 2 MiB that belong to no part: what waits outside a
    // part body passes its bound, and the last 256 KiB are read again as a response start.
    QByteArray batch = kHead;
    for (int i = 0; i < 70; ++i)
        batch += part(fakeJpeg(200));
    batch += QByteArray(MjpegParser::kMaxBuffer, 'z');
    QCOMPARE(rig.feed(batch), 1);
    QVERIFY(!rig.parser.headerDone());
    QCOMPARE(rig.parser.bufferedBytes(), 256 * 1024);
    QCOMPARE(rig.parser.need(), -1);
    QCOMPARE(rig.feed("\r\n\r\n"), -1); // "zzz…" has no status
}

void TestMjpegParser::largePartsKeepTheirNeighbours_data()
{
    QTest::addColumn<qsizetype>("chunks"); // -1 plain; 0 one chunk a part; else chunks of that size
    QTest::addColumn<bool>("lengths");     // false: the large parts come without Content-Length
    QTest::newRow("plain") << qsizetype(-1) << true;
    QTest::newRow("one chunk a part") << qsizetype(0) << true;
    QTest::newRow("9000-byte chunks") << qsizetype(9000) << true;
    QTest::newRow("large parts without length") << qsizetype(-1) << false;
    QTest::newRow("large parts without length, chunked") << qsizetype(0) << false;
}

// good / large / good / large / good, half a second apart: a large part is awaited whole and
// handed on, and the parts around it are kept; the connection is never given up. A large part
// without a length is skipped by scanning for the next boundary, and that scan keeps no more than
// its own small bound.
void TestMjpegParser::largePartsKeepTheirNeighbours()
{
    QFETCH(qsizetype, chunks);
    QFETCH(bool, lengths);
    const QByteArray large = largeJpeg();
    QVERIFY(large.size() > 2 * MjpegParser::kMaxBuffer && large.size() < MjpegParser::kMaxPart);
    const QByteArray unframed = "--frame\r\nContent-Type: image/jpeg\r\n\r\n" + large + "\r\n";
    const QByteArray big = lengths ? part(large) : unframed;
    const QList<QByteArray> parts{part(goodJpeg()), big, part(goodJpeg()), big, part(goodJpeg())};
    const QByteArray head = chunks >= 0 ? kChunkedHead : kHead;
    const QByteArray body = chunks >= 0 ? chunked(parts, chunks) : parts.join();

    Rig rig;
    rig.step = 500;
    int answer = 0;
    qsizetype overBound = 0;
    for (const QByteArray &batch : batches(head + body)) {
        answer = rig.feed(batch);
        if (answer < 0)
            break; // the loader would drop the connection here
        const qint64 need = rig.parser.need();
        QVERIFY(need <= MjpegParser::kMaxPart);
        const qsizetype allowed = need >= 0 ? need : MjpegParser::kNoBoundaryLimit;
        overBound = qMax(overBound, rig.parser.bufferedBytes() - allowed);
        QVERIFY(rig.parser.chunkBytes() <= MjpegParser::kMaxChunkBuffer);
    }
    const QList<QByteArray> want = lengths
                                       ? QList<QByteArray>{goodJpeg(), large, goodJpeg(), large, goodJpeg()}
                                       : QList<QByteArray>{goodJpeg(), goodJpeg(), goodJpeg()};
    QCOMPARE(rig.got.size(), want.size());
    QVERIFY2(answer >= 0, qPrintable(QString::number(answer))); // never given up
    QCOMPARE(overBound, 0);
    for (qsizetype i = 0; i < want.size(); ++i)
        QVERIFY2(rig.got[i].bytes == want[i], qPrintable(QString::number(i)));
    if (lengths)
        QCOMPARE(rig.got[1].image.size(), QSize(1440, 3200));
    QCOMPARE(rig.parser.frames, int(want.size()));
    QCOMPARE(rig.parser.rejected, 0);
    // The memory the large parts took has gone back.
    QVERIFY2(rig.parser.reservedBytes() < 1024 * 1024,
             qPrintable(QString::number(rig.parser.reservedBytes())));
}

void TestMjpegParser::partBound_data()
{
    QTest::addColumn<bool>("isChunked");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<int>("frames");
    for (const bool c : {false, true}) {
        const char *coding = c ? "one chunk" : "plain";
        QTest::addRow("%s, at the bound", coding) << c << MjpegParser::kMaxPart << 2;
        QTest::addRow("%s, one byte over", coding) << c << MjpegParser::kMaxPart + 1 << 1;
    }
}

// The largest part, with the longest headers allowed, is handed on, plain or as one chunk; a byte
// more is skipped without losing the part after it.
void TestMjpegParser::partBound()
{
    QFETCH(bool, isChunked);
    QFETCH(qsizetype, size);
    QFETCH(int, frames);
    QByteArray first = part(fakeJpeg(int(size)));
    if (size == MjpegParser::kMaxPart) {
        // Headers padded so that they and their empty line take all 512 bytes: as one chunk, the
        // largest chunk there may be.
        const qsizetype headers = first.indexOf("\r\n\r\n") + 4 - 9;
        const QByteArray pad(MjpegParser::kMaxPartHeaders - headers - 9, 'p');
        first = part(fakeJpeg(int(size)), "X-Pad: " + pad + "\r\n");
        QCOMPARE(first.indexOf("\r\n\r\n") + 4 - 9, MjpegParser::kMaxPartHeaders);
        QCOMPARE(first.size(), MjpegParser::kMaxChunk);
    }
    const QList<QByteArray> parts{first, part(fakeJpeg(200))};
    const QByteArray stream = isChunked ? kChunkedHead + chunked(parts, 0) : kHead + parts.join();
    Rig rig(anyJpeg);
    rig.step = 500;
    int answer = 0;
    for (const QByteArray &batch : batches(stream)) {
        answer = rig.feed(batch);
        if (answer < 0)
            break;
        QVERIFY(rig.parser.bufferedBytes() <= qMax(MjpegParser::kMaxBuffer, rig.parser.need()));
        QVERIFY(rig.parser.chunkBytes() <= MjpegParser::kMaxChunkBuffer);
    }
    QCOMPARE(rig.got.size(), frames);
    QVERIFY2(answer >= 0, qPrintable(QString::number(answer))); // never given up
    QCOMPARE(rig.got.last().bytes, fakeJpeg(200));
}

void TestMjpegParser::unreadableChunks_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("answer");
    QTest::newRow("no line end in 32 bytes") << QByteArray(40, 'a') << -1;
    QTest::newRow("line end after index 31") << QByteArray(33, 'a') + "\r\n" << -1;
    QTest::newRow("empty size") << QByteArray(" ;ext\r\nxx") << -1;
    QTest::newRow("not hex") << QByteArray("zz\r\nxx") << -1;
    QTest::newRow("negative") << QByteArray("-5\r\nxx") << -1;
    QTest::newRow("over limit") << QByteArray::number(MjpegParser::kMaxChunk + 1, 16) + "\r\n" << -1;
    QTest::newRow("at limit, waiting") << QByteArray::number(MjpegParser::kMaxChunk, 16) + "\r\n" << 0;
    QTest::newRow("overflowing") << QByteArray("fffffffffffffffffff\r\n") << -1;
    QTest::newRow("short, waiting") << QByteArray("1f") << 0;
    QTest::newRow("extension ignored") << QByteArray("3 ; name=v\r\nabc\r\n") << 0;
}

void TestMjpegParser::unreadableChunks()
{
    QFETCH(QByteArray, body);
    QFETCH(int, answer);
    Rig rig;
    QCOMPARE(rig.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"), 0);
    QCOMPARE(rig.feed(body), answer);
    if (answer < 0)
        QCOMPARE(rig.parser.chunkBytes(), 0);
}

// Every readable chunk fits the chunk buffer; the one place bytes pile up there is behind the
// last chunk, which stops decoding. They too stop at the buffer's bound.
void TestMjpegParser::fullChunkBuffer()
{
    const QByteArray head = kChunkedHead + chunk(part(goodJpeg())) + "0\r\n\r\n";
    Rig within;
    QCOMPARE(within.feed(head + QByteArray(MjpegParser::kMaxChunkBuffer, 'q')), 1);
    QCOMPARE(within.parser.chunkBytes(), MjpegParser::kMaxChunkBuffer);
    Rig over;
    QCOMPARE(over.feed(head + QByteArray(MjpegParser::kMaxChunkBuffer + 1, 'q')), -1);
    QCOMPARE(over.parser.chunkBytes(), 0);
}

void TestMjpegParser::contentLength_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("length"); // -999: none
    QTest::newRow("plain") << QByteArray("Content-Length: 200") << qint64(200);
    QTest::newRow("case") << QByteArray("cONTENT-lENGTH:200") << qint64(200);
    QTest::newRow("blanks") << QByteArray(" \tContent-Length: \t 200 \t") << qint64(200);
    QTest::newRow("plus") << QByteArray("Content-Length: +200") << qint64(200);
    QTest::newRow("minus") << QByteArray("Content-Length: -200") << qint64(-200);
    QTest::newRow("first wins") << QByteArray("Content-Length: 1\r\nContent-Length: 2") << qint64(1);
    QTest::newRow("LF") << QByteArray("A: b\nContent-Length: 7") << qint64(7);
    QTest::newRow("CR") << QByteArray("A: b\rContent-Length: 7") << qint64(7);
    QTest::newRow("VT") << QByteArray("A: b\vContent-Length: 7") << qint64(7);
    QTest::newRow("FF") << QByteArray("A: b\fContent-Length: 7") << qint64(7);
    QTest::newRow("NEL") << QByteArray("A: b\xc2\x85" "Content-Length: 7") << qint64(7);
    QTest::newRow("LS") << QByteArray("A: b\xe2\x80\xa8" "Content-Length: 7") << qint64(7);
    QTest::newRow("PS") << QByteArray("A: b\xe2\x80\xa9" "Content-Length: 7") << qint64(7);
    QTest::newRow("empty value") << QByteArray("Content-Length:") << qint64(-999);
    QTest::newRow("text value") << QByteArray("Content-Length: 12a") << qint64(-999);
    QTest::newRow("inner blank") << QByteArray("Content-Length: 1 2") << qint64(-999);
    QTest::newRow("missing") << QByteArray("Content-Type: image/jpeg") << qint64(-999);
    QTest::newRow("overflow") << QByteArray("Content-Length: 99999999999999999999") << qint64(-999);
    QTest::newRow("not utf-8") << QByteArray("Content-Length: 7\xff") << qint64(-999);
    QTest::newRow("space before colon") << QByteArray("Content-Length : 7") << qint64(-999);
}

void TestMjpegParser::contentLength()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, length);
    QCOMPARE(MjpegParser::contentLength(text).value_or(-999), length);
}

void TestMjpegParser::rejectsSmallAndBrokenPictures()
{
    Rig rig;
    QCOMPARE(rig.feed(kHead + part(jpeg(31, 70))), 0);
    rig.now += 500;
    QCOMPARE(rig.feed(part(jpeg(40, 63))), 0);
    rig.now += 500;
    QByteArray cut = goodJpeg();
    cut.chop(2); // no end marker
    QCOMPARE(rig.feed(part(cut)), 0);
    QCOMPARE(rig.parser.rejected, 3);
    QVERIFY(!rig.parser.lastPaint.has_value()); // rejected parts do not move the throttle
    QCOMPARE(rig.feed(part(goodJpeg())), 1);
}

void TestMjpegParser::decodedPicture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("smallest") << QSize(32, 64);
    QTest::newRow("odd width") << QSize(33, 65);
    QTest::newRow("thumbnail") << QSize(108, 192);
    QTest::newRow("wide") << QSize(301, 97);
}

// Rows land where they belong whatever the width, and the picture stands on its own: it outlives
// the bytes it came from and a changed copy leaves it alone.
void TestMjpegParser::decodedPicture()
{
    QFETCH(QSize, size);
    QByteArray bytes = encode(pattern(size), 95);
    QVERIFY(!bytes.isEmpty());
    const QImage reference = QImage::fromData(bytes, "JPEG").convertToFormat(QImage::Format_RGB32);
    QVERIFY(!reference.isNull());

    QImage image = MjpegParser::decode(QByteArray(bytes));
    bytes.fill('\0');
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    int worst = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb a = image.pixel(x, y), b = reference.pixel(x, y);
            worst = std::max({worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                              qAbs(qBlue(a) - qBlue(b))});
        }
    }
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));

    const QImage kept = image;
    const QRgb corner = kept.pixel(0, 0);
    image.setPixel(0, 0, qRgb(1, 2, 3));
    QCOMPARE(kept.pixel(0, 0), corner);
    QCOMPARE(image.pixel(0, 0), qRgb(1, 2, 3));
}

void TestMjpegParser::damagedPictures_data()
{
    QTest::addColumn<QByteArray>("damaged");
    const QByteArray screen = encode(pattern(QSize(108, 192)), 80);
    QTest::newRow("cut at 60 %, end marker put back") << JpegFixtures::cutShort(screen);
    QTest::newRow("corrupt scan data") << JpegFixtures::corruptScan(screen);
}

// A damaged picture passes every check short of decoding (it starts FF D8, ends FF D9 and
// declares its size), so only the decoder can tell: as a still it gives no picture, and as a live
// part it is rejected without moving the throttle or clearing the loader's back-off.
void TestMjpegParser::damagedPictures()
{
    QFETCH(QByteArray, damaged);
    QVERIFY(MjpegParser::isCompleteJpeg(damaged));
    QVERIFY(MjpegParser::decode(damaged).isNull());

    Rig rig;
    rig.parser.authFails = 2;
    rig.parser.stallRestarts = 3;
    QCOMPARE(rig.feed(kHead + part(damaged)), 0);
    QCOMPARE(rig.parser.rejected, 1);
    QCOMPARE(rig.parser.frames, 0);
    QVERIFY(!rig.parser.lastPaint.has_value());
    QCOMPARE(rig.parser.authFails, 2);
    QCOMPARE(rig.parser.stallRestarts, 3);
    QCOMPARE(rig.feed(part(goodJpeg())), 1);
    QCOMPARE(rig.parser.stallRestarts, 0);
}

void TestMjpegParser::pictureBound_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("decoded"); // empty: refused
    const QSize max = MjpegParser::kMaxPicture;
    QTest::newRow("largest, upright") << JpegFixtures::grey(max.width(), max.height()) << max;
    QTest::newRow("largest, lying") << JpegFixtures::grey(max.height(), max.width()) << max.transposed();
    QTest::newRow("one column wider") << JpegFixtures::grey(max.width() + 1, max.height()) << QSize();
    QTest::newRow("one row taller") << JpegFixtures::grey(max.width(), max.height() + 1) << QSize();
    QTest::newRow("long and thin") << JpegFixtures::grey(64, max.height() + 1) << QSize();
    QTest::newRow("12000 by 12000") << JpegFixtures::grey(12000, 12000) << QSize();
    QTest::newRow("2 KB declaring 20000 by 20000") << JpegFixtures::declaredOnly(20000, 20000) << QSize();
}

// Too large is refused from the declared size alone: no decode starts, so the refusal costs no
// memory (a 12000 by 12000 picture would take 550 MiB of pixels) and no time.
void TestMjpegParser::pictureBound()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, decoded);
    QCOMPARE(MjpegParser::withinBound(JpegCheck::jpegPixelSize(bytes).value_or(QSize())), decoded.isValid());
    const long before = peakKiB();
    const QImage image = MjpegParser::decode(bytes);
    QCOMPARE(image.size(), decoded.isValid() ? decoded : QSize(0, 0));
    if (!decoded.isValid())
        QVERIFY2(peakKiB() - before < 64 * 1024, qPrintable(QString::number(peakKiB() - before)));

    // The same as a live part.
    Rig rig;
    QCOMPARE(rig.feed(kHead + part(bytes)), decoded.isValid() ? 1 : 0);
}

void TestMjpegParser::parseInteger()
{
    QCOMPARE(MjpegParser::parseInteger("7fffffffffffffff", 16), std::optional<qint64>(0x7fffffffffffffffLL));
    QVERIFY(!MjpegParser::parseInteger("8000000000000000", 16));
    QVERIFY(!MjpegParser::parseInteger("+", 10));
    QVERIFY(!MjpegParser::parseInteger("", 10));
    QVERIFY(!MjpegParser::parseInteger("1f", 10));
    QCOMPARE(MjpegParser::parseInteger("-1F", 16), std::optional<qint64>(-31));
}

QTEST_GUILESS_MAIN(TestMjpegParser)
#include "tst_mjpegparser.moc"

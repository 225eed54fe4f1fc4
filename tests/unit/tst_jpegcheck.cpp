/*
 * Runs one table of byte strings through the two JpegCheck functions, the one that finds the pixel
 * size and the one that decides whether the bytes pass as a JPEG. Most rows are put together from
 * small marker segments, so a single detail can be wrong at a time; the others come from Qt's JPEG
 * writer. Both answers are checked for each row because they can differ: a size may be found in
 * data that is still refused.
 */
#include "api/JpegCheck.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTest>

namespace {
// Hand-made JPEG pieces: just enough structure for the marker walk.
QByteArray seg(quint8 marker, const QByteArray &payload)
{
    // The length field counts its own two bytes but not the marker, and is stored high byte first.
    // The 9 byte payload from frame() gives 11, written as 00 0B.
    const int len = int(payload.size()) + 2;
    QByteArray out;
    out += char(0xFF);
    out += char(marker);
    out += char(len >> 8);
    out += char(len & 0xFF);
    return out + payload;
}

// Height comes before width in a frame header, the reverse of the parameters here. The remaining
// bytes give 8 bit samples and a single component.
QByteArray frame(quint8 marker, int width, int height)
{
    QByteArray p;
    p += char(8);
    p += char(height >> 8);
    p += char(height & 0xFF);
    p += char(width >> 8);
    p += char(width & 0xFF);
    p += char(1);
    p += QByteArray("\x01\x11\x00", 3);
    return seg(marker, p);
}

const QByteArray soi("\xFF\xD8", 2);
// The sizes are passed explicitly because these payloads contain zero bytes, at which a plain C
// string would end.
const QByteArray app0 = seg(0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
const QByteArray dht = seg(0xC4, QByteArray(20, '\x01'));
const QByteArray sos = seg(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));

// Only ever lengthens: data already at or above the size comes back unchanged.
QByteArray padTo(QByteArray b, int size)
{
    while (b.size() < size)
        b += char(0x00);
    return b;
}

QByteArray realJpeg(int w, int h, bool progressive = false)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    // The temporary painter is destroyed at the end of this statement, so painting is finished
    // before the image is written.
    QPainter(&img).fillRect(0, 0, w / 2, h / 2, Qt::yellow);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    // Stops the whole run if no JPEG can be written, since the rows built on it would otherwise
    // test empty data.
    if (!writer.write(img))
        qFatal("jpeg writer: %s", qPrintable(writer.errorString()));
    return out;
}
} // namespace

class TestJpegCheck : public QObject
{
    Q_OBJECT
private slots:
    void table_data();
    void table();
};

void TestJpegCheck::table_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size"); // invalid QSize: no size found
    QTest::addColumn<bool>("real");

    // A default QSize is -1 by -1 and so invalid, unlike 0x0, which is valid and stands for a size
    // that was found.
    const QSize none;
    QTest::newRow("empty") << QByteArray() << none << false;
    QTest::newRow("baseline 3x3") << padTo(soi + frame(0xC0, 3, 3), 32) << QSize(3, 3) << true;
    QTest::newRow("width before height") << padTo(soi + frame(0xC0, 640, 480), 32) << QSize(640, 480) << true;
    QTest::newRow("2x2 too small") << padTo(soi + frame(0xC0, 2, 2), 32) << QSize(2, 2) << false;
    // Fails on its height alone, so 3 is the least for both sides.
    QTest::newRow("3x2 too small") << padTo(soi + frame(0xC0, 3, 2), 32) << QSize(3, 2) << false;
    QTest::newRow("0x0") << padTo(soi + frame(0xC0, 0, 0), 32) << QSize(0, 0) << false;
    QTest::newRow("largest declared size") << padTo(soi + frame(0xC0, 65535, 65535), 32)
                                           << QSize(65535, 65535) << true;
    // Same header as the next row with one padding byte less. The size is still read, but 32 bytes
    // are the minimum for a pass.
    QTest::newRow("31 bytes") << padTo(soi + frame(0xC0, 8, 8), 31) << QSize(8, 8) << false;
    QTest::newRow("32 bytes") << padTo(soi + frame(0xC0, 8, 8), 32) << QSize(8, 8) << true;
    // The size search does not insist on the opening marker; only the verdict does.
    QTest::newRow("no start of image") << padTo(QByteArray("\xFF\xD9", 2) + frame(0xC0, 8, 8), 40)
                                       << QSize(8, 8) << false;
    QTest::newRow("progressive C2") << padTo(soi + frame(0xC2, 8, 8), 32) << QSize(8, 8) << true;
    QTest::newRow("lossless C3") << padTo(soi + frame(0xC3, 8, 8), 32) << QSize(8, 8) << true;
    QTest::newRow("arithmetic CB") << padTo(soi + frame(0xCB, 8, 8), 32) << QSize(8, 8) << true;
    QTest::newRow("tables and app skipped") << soi + app0 + dht + frame(0xC0, 16, 9) + sos
                                            << QSize(16, 9) << true;
    // The payload would read as a frame of 2313x2313 (0x0909) if C8 were taken for one.
    QTest::newRow("C8 is skipped, not a frame")
        << soi + seg(0xC8, QByteArray(7, '\x09')) + frame(0xC1, 5, 4) + sos << QSize(5, 4) << true;
    QTest::newRow("CD only") << padTo(soi + frame(0xCD, 8, 8), 40) << none << false;
    QTest::newRow("CE only") << padTo(soi + frame(0xCE, 8, 8), 40) << none << false;
    QTest::newRow("CF only") << padTo(soi + frame(0xCF, 8, 8), 40) << none << false;
    // The search ends at the scan marker, so the frame behind it is not reached.
    QTest::newRow("scan before frame") << padTo(soi + sos + frame(0xC0, 8, 8), 48) << none << false;
    QTest::newRow("no frame header") << padTo(soi + app0 + dht, 64) << none << false;
    // D0 and 01 carry no length field; reading one would jump over the frame.
    QTest::newRow("stray bytes and restart markers skipped")
        << padTo(soi + QByteArray("\x00\x12\xFF\xD0\xFF\x01", 6) + frame(0xC0, 7, 7) + sos, 40) << QSize(7, 7)
        << true;
    // The declared length is 0x1000, or 4096, with only 24 bytes behind it.
    QTest::newRow("segment runs past end")
        << soi + app0 + QByteArray("\xFF\xE1\x10\x00", 4) + QByteArray(24, '\0') << none << false;
    // The length includes its own two bytes, so 1 is impossible and ends the search.
    QTest::newRow("length below 2") << padTo(soi + QByteArray("\xFF\xE0\x00\x01", 4), 40) << none << false;
    // A length of 6 leaves four payload bytes, one short of precision, height and width.
    QTest::newRow("frame header length 6") << padTo(soi + QByteArray("\xFF\xC0\x00\x06\x08\x00\x08\x00", 8), 40)
                                           << none << false;
    // The row is exactly 32 bytes long, so the cut-off header is what fails and not the total
    // size.
    QTest::newRow("frame header too near the end")
        << soi + QByteArray(24, '\0') + QByteArray("\xFF\xC0\x00\x05\x08\x00", 6) << none << false;
    QTest::newRow("all FF") << QByteArray(64, '\xFF') << none << false;

    const QByteArray photo = realJpeg(64, 48);
    QTest::newRow("real baseline") << photo << QSize(64, 48) << true;
    QTest::newRow("real progressive") << realJpeg(33, 17, true) << QSize(33, 17) << true;
    QTest::newRow("real 2x2") << realJpeg(2, 2) << QSize(2, 2) << false;
    QTest::newRow("real 3x3") << realJpeg(3, 3) << QSize(3, 3) << true;
    QTest::newRow("real truncated to 30 bytes") << photo.left(30) << none << false;
    QTest::newRow("real without its first byte") << photo.mid(1) << QSize(64, 48) << false;
    QTest::newRow("html error page") << QByteArray("<html><body>502 Bad Gateway</body></html>") << none
                                     << false;
}

void TestJpegCheck::table()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, real);
    // An invalid expected size means that no value may be returned, so presence is compared before
    // the optional is read.
    const auto found = JpegCheck::jpegPixelSize(bytes);
    QCOMPARE(found.has_value(), size.isValid());
    if (found)
        QCOMPARE(*found, size);
    QCOMPARE(JpegCheck::isRealJpeg(bytes), real);
}

QTEST_GUILESS_MAIN(TestJpegCheck)
#include "tst_jpegcheck.moc"

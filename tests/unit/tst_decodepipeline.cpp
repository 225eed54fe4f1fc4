/*
 * Encodes small moving pictures with libx264, feeds the bytes to a DecodePipeline and checks what
 * its hooks report and what it logs. Data runs from TinyEncoder::next(), in places split by
 * unitsOf() or damaged on purpose, into Rig::pipe, whose hooks append to the counters and lists of
 * the Rig. Time stands still unless a test advances the Rig's clock, and wash timeouts fire only
 * when a test calls washTimeout() itself. Each test builds its own Rig and encoder, so g_lines is
 * the one thing they share, and init() empties it.
 */
#include "cast/DecodePipeline.h"
#include "cast/H264AnnexB.h"
#include "cast/MediaClock.h"

#include <QTest>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

// The decoding half of the video socket, fed with real H.264 from libx264: parameter sets,
// rebuilds, timestamps, washes and the once-a-second figures, on a hand-moved clock.

namespace {
// Global because a Qt message handler is a plain function pointer and can carry no state of its
// own.
QStringList g_lines;

// Keeps the bare message text of category "qv.vt" and drops everything else, so tests can compare
// whole log lines without other output mixed in.
void captureVt(QtMsgType, const QMessageLogContext &ctx, const QString &msg)
{
    if (ctx.category && QByteArrayView(ctx.category) == "qv.vt")
        g_lines << msg;
}

// Small gateway-style encoder: baseline, one slice, no delay, parameter sets on every key frame.
class TinyEncoder
{
public:
    TinyEncoder(int w, int h, int fps = 30)
    {
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        m_ctx = avcodec_alloc_context3(codec);
        m_ctx->width = w;
        m_ctx->height = h;
        m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        m_ctx->time_base = AVRational{1, fps};
        m_ctx->bit_rate = 400000;
        // With so long a group and scenecut=0 below, key frames come only first or on request; a
        // stray one would end a wash early and spoil the counts.
        m_ctx->gop_size = 100000;
        m_ctx->max_b_frames = 0;
        m_ctx->thread_count = 1;
        av_opt_set(m_ctx->priv_data, "preset", "ultrafast", 0);
        // Without lookahead or B-frames each picture sent yields its packet at once, so next()
        // returns the unit of the picture it has just drawn.
        av_opt_set(m_ctx->priv_data, "tune", "zerolatency", 0);
        av_opt_set(m_ctx->priv_data, "profile", "baseline", 0);
        av_opt_set_int(m_ctx->priv_data, "forced-idr", 1, 0);
        av_opt_set(m_ctx->priv_data, "x264-params", "repeat-headers=1:annexb=1:scenecut=0", 0);
        m_ok = avcodec_open2(m_ctx, codec, nullptr) == 0;
        m_frame = av_frame_alloc();
        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = w;
        m_frame->height = h;
        av_frame_get_buffer(m_frame, 0);
        m_pkt = av_packet_alloc();
    }
    ~TinyEncoder()
    {
        avcodec_free_context(&m_ctx);
        av_frame_free(&m_frame);
        av_packet_free(&m_pkt);
    }
    bool ok() const { return m_ok; }

    // One access unit of a moving square; the first one is always a key frame.
    QByteArray next(bool key = false)
    {
        // The encoder may still hold a reference to the last buffer, so the frame gets its own
        // copy before it is overwritten.
        av_frame_make_writable(m_frame);
        // Odd 8x8 squares stay at 200, even ones carry stripes of 60 and 120 that shift 3 pixels
        // per picture. At x=0, y=0 picture 0 gives 0 % 16 = 0, hence 60, and picture 3 gives 9,
        // hence 120. Rows are addressed through linesize, which may exceed the width.
        for (int y = 0; y < m_frame->height; ++y)
            for (int x = 0; x < m_frame->width; ++x)
                m_frame->data[0][y * m_frame->linesize[0] + x] = uint8_t((x / 8 + y / 8) % 2      ? 200
                                                                         : (x + m_n * 3) % 16 < 8 ? 60
                                                                                                  : 120);
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < m_frame->height / 2; ++y)
                memset(m_frame->data[p] + y * m_frame->linesize[p], 128 + (m_n % 20),
                       size_t(m_frame->width / 2));
        // Counted in units of 1/fps, the encoder's time base; it must keep rising across calls,
        // key frames included.
        m_frame->pts = m_n++;
        m_frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        QByteArray out;
        avcodec_send_frame(m_ctx, m_frame);
        while (avcodec_receive_packet(m_ctx, m_pkt) == 0) {
            out.append(reinterpret_cast<const char *>(m_pkt->data), m_pkt->size);
            av_packet_unref(m_pkt);
        }
        return out;
    }

private:
    AVCodecContext *m_ctx = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_pkt = nullptr;
    int m_n = 0;
    bool m_ok = false;
};

QByteArray annexB(const QByteArray &unit)
{
    return QByteArray::fromHex("00000001") + unit;
}

// The NAL units of one access unit, in order.
QList<QByteArray> unitsOf(const QByteArray &au)
{
    QList<QByteArray> out;
    const QByteArray avcc = H264AnnexB::parseSinglePass(au).avcc;
    for (qsizetype i = 0; i + 4 <= avcc.size();) {
        const auto *p = reinterpret_cast<const uchar *>(avcc.constData() + i);
        const qsizetype n = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        out << avcc.mid(i + 4, n);
        i += 4 + n;
    }
    return out;
}

// A pipeline wired to counters.
struct Rig
{
    ManualMediaClock clock;
    int resends = 0;
    QList<qint64> armed;
    QStringList errors;
    int firstFrames = 0;
    QList<VideoFrame> pictures;
    QList<int> latencies;
    DecodePipeline pipe{&clock, DecodePipeline::Hooks{
                                    [this] { ++resends; },
                                    [this](qint64 gen) { armed << gen; },
                                    [this](const QString &t) { errors << t; },
                                    [this] { ++firstFrames; },
                                    [this](const VideoFrame &f) { pictures << f; },
                                    [this](int ms) { latencies << ms; },
                                }};
    explicit Rig(int w = 64, int h = 64, int fps = 30)
    {
        pipe.reset(MediaProtocol::StreamParams{w, h, 400000, fps, 100000});
    }
    // Presentation time in microseconds of the latest picture, or -1 while none has come out.
    qint64 lastPts() const { return pictures.isEmpty() ? -1 : pictures.last().avFrame()->pts; }
};
} // namespace

class TestDecodePipeline : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void parameterSetsInSeparateMessages();
    void rebuildOnlyWhenParameterSetsChange();
    void timestamps_data();
    void timestamps();
    void corruptPictureWashesOnceThenResumes_data();
    void corruptPictureWashesOnceThenResumes();
    void washRateLimit();
    void washTimeoutAsksOnceMore();
    void firstFrameOncePerConnection();
    void statisticsLines();
};

void TestDecodePipeline::init()
{
    // Runs before every test function and every data row, so line counts start from zero each
    // time.
    g_lines.clear();
    qInstallMessageHandler(captureVt);
}

void TestDecodePipeline::cleanup()
{
    qInstallMessageHandler(nullptr);
}

void TestDecodePipeline::parameterSetsInSeparateMessages()
{
    Rig rig;
    TinyEncoder enc(64, 64);
    QVERIFY(enc.ok());
    const QList<QByteArray> key = unitsOf(enc.next(true)); // SPS, PPS, (SEI,) IDR
    QVERIFY(key.size() >= 3);
    const QByteArray p1 = enc.next();

    rig.pipe.feed(p1); // no parameter sets yet: dropped
    rig.pipe.feed(annexB(key[0]));
    QVERIFY(!rig.pipe.isConfigured());
    QByteArray rest;
    for (qsizetype i = 1; i < key.size(); ++i)
        rest += annexB(key[i]);
    // Everything after the SPS goes in as one message, so configuring the decoder and decoding the
    // IDR must both happen inside this one call.
    rig.pipe.feed(rest); // the PPS arrives with the key frame: decoded in this very message
    QVERIFY(rig.pipe.isConfigured());
    QCOMPARE(rig.pictures.size(), 1);
    rig.pipe.feed(enc.next());
    QCOMPARE(rig.pictures.size(), 2);
    // Parameter sets on their own, equal to the active ones: no rebuild, no wash, nothing lost.
    rig.pipe.feed(QByteArray(annexB(key[0]) + annexB(key[1])));
    rig.pipe.feed(enc.next());
    QCOMPARE(rig.pictures.size(), 3);
    QCOMPARE(rig.resends, 0);
    QCOMPARE(g_lines.filter(QStringLiteral("QvVT ready 64x64 (sps=")).size(), 1);
    QVERIFY(rig.errors.isEmpty());
    QCOMPARE(rig.pictures.first().width(), 64);
    QCOMPARE(rig.pictures.first().format(), VideoFrame::Format::YUV420P);
}

void TestDecodePipeline::rebuildOnlyWhenParameterSetsChange()
{
    Rig rig;
    TinyEncoder small(64, 64), wide(96, 64);
    rig.pipe.feed(small.next());
    rig.pipe.feed(small.next());
    rig.pipe.feed(small.next(true)); // same SPS and PPS again
    QCOMPARE(g_lines.filter(QStringLiteral("QvVT ready")).size(), 1);
    // Third picture at 30 fps: 2 * 33333 = 66666. A rebuild would have put it back to 0, as the
    // wide stream shows below.
    QCOMPARE(rig.lastPts(), 66666); // no rebuild: the clock runs on

    rig.pipe.feed(wide.next()); // resolution change: new SPS
    QCOMPARE(g_lines.filter(QStringLiteral("QvVT ready")).size(), 2);
    QCOMPARE(rig.pictures.size(), 4);
    // The Rig was set up for 64x64, so a width of 96 can only come from the stream's own SPS.
    QCOMPARE(rig.pictures.last().width(), 96);
    QCOMPARE(rig.lastPts(), 0); // restarted with the new decoder
    rig.pipe.feed(wide.next());
    QCOMPARE(rig.pictures.size(), 5);
    QVERIFY(rig.errors.isEmpty());
}

void TestDecodePipeline::timestamps_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<QList<qint64>>("pts");
    // The step is cut to whole microseconds before it is multiplied: 1000000 / 30 gives 33333, so
    // the fourth picture is at 99999, not 100000. At 24 fps it is 3 * 41666 = 124998.
    QTest::newRow("30 fps") << 30 << QList<qint64>{0, 33333, 66666, 99999};
    QTest::newRow("24 fps") << 24 << QList<qint64>{0, 41666, 83332, 124998};
}

void TestDecodePipeline::timestamps()
{
    QFETCH(int, fps);
    QFETCH(QList<qint64>, pts);
    // Only bytes reach feed() and the clock never moves here, so the rate given to the Rig is what
    // sets the spacing.
    Rig rig(64, 64, fps);
    TinyEncoder enc(64, 64, fps);
    QList<qint64> seen;
    for (int i = 0; i < pts.size(); ++i) {
        rig.pipe.feed(enc.next());
        seen << rig.lastPts();
    }
    QCOMPARE(seen, pts);
}

void TestDecodePipeline::corruptPictureWashesOnceThenResumes_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage tail") << QStringLiteral("garbage");
    QTest::newRow("truncated") << QStringLiteral("truncate");
}

void TestDecodePipeline::corruptPictureWashesOnceThenResumes()
{
    QFETCH(QString, damage);
    Rig rig;
    TinyEncoder enc(64, 64);
    rig.pipe.feed(enc.next());
    rig.pipe.feed(enc.next());
    QCOMPARE(rig.pictures.size(), 2);

    QByteArray bad = enc.next();
    if (damage == QLatin1String("truncate")) {
        bad.truncate(bad.size() * 4 / 10);
    } else {
        // The first third survives, so the unit is still recognised as a picture and fails only
        // while decoding. The filler is the same on every run, and neighbouring bytes differ by
        // 131, so no two zeros in a row, and thus no start code, can arise within it.
        for (qsizetype i = bad.size() / 3; i < bad.size(); ++i)
            bad[i] = char((i * 131 + 7) & 0xff);
    }
    rig.pipe.feed(bad);
    QCOMPARE(rig.resends, 1);
    QVERIFY(rig.pipe.awaitingIdr());
    QCOMPARE(rig.pictures.size(), 2); // the damaged picture is not passed on
    rig.pipe.feed(enc.next());
    rig.pipe.feed(enc.next());
    QCOMPARE(rig.pictures.size(), 2); // nothing until a key frame
    QCOMPARE(rig.resends, 1);

    rig.pipe.feed(enc.next(true));
    QVERIFY(!rig.pipe.awaitingIdr());
    rig.pipe.feed(enc.next());
    // Two before the damage, the key frame and the one after it; the two fed during the wait are
    // lost for good.
    QCOMPARE(rig.pictures.size(), 4);
    QCOMPARE(rig.resends, 1);
    // filter() matches part of a line, while count() below needs the whole line to be equal.
    QCOMPARE(g_lines.filter(QStringLiteral("→ wash")).size(), 1);
    QCOMPARE(g_lines.count(QStringLiteral("QvVT wash: re-screen/stream for on-demand IDR")), 1);
    QCOMPARE(g_lines.count(QStringLiteral("QvVT wash resume idr")), 1);
    QCOMPARE(rig.firstFrames, 1);
}

void TestDecodePipeline::washRateLimit()
{
    Rig rig;
    TinyEncoder enc(64, 64);
    rig.pipe.feed(enc.next());
    rig.pipe.requestWash();
    rig.clock.advance(400);
    rig.pipe.requestWash(); // the first key frame is still awaited
    QCOMPARE(rig.resends, 1);
    rig.clock.advance(700);
    // 400 + 700 = 1100 ms since the request that went out; the one refused at 400 ms did not
    // restart the wait.
    rig.pipe.requestWash(); // over a second later: asked again
    QCOMPARE(rig.resends, 2);

    rig.pipe.feed(enc.next(true));
    QVERIFY(!rig.pipe.awaitingIdr());
    rig.clock.advance(100);
    rig.pipe.requestWash(); // the key frame came: a new wash goes out at once
    QCOMPARE(rig.resends, 3);
    // One timeout is armed for each request that went out, none for the refused one.
    QCOMPARE(rig.armed.size(), 3);
}

void TestDecodePipeline::washTimeoutAsksOnceMore()
{
    Rig rig;
    TinyEncoder enc(64, 64);
    rig.pipe.feed(enc.next());
    rig.pipe.requestWash();
    QCOMPARE(rig.armed.size(), 1);
    const qint64 gen = rig.armed.first();
    // No time has passed on the clock, so a timeout for the current generation asks again without
    // regard to the one-second limit.
    rig.pipe.washTimeout(gen);
    QCOMPARE(rig.resends, 2);
    QCOMPARE(g_lines.count(QStringLiteral("QvVT wash idr timeout re-screen/stream")), 1);

    // Superseded by a new connection, or satisfied by a key frame: nothing more.
    rig.pipe.feed(enc.next(true));
    rig.pipe.washTimeout(gen);
    rig.pipe.requestWash();
    rig.pipe.reset(MediaProtocol::StreamParams{64, 64, 400000, 30, 100000});
    // This generation belongs to the connection before reset(), so it adds nothing to the three
    // requests already counted.
    rig.pipe.washTimeout(rig.armed.last());
    QCOMPARE(rig.resends, 3);
}

void TestDecodePipeline::firstFrameOncePerConnection()
{
    Rig rig;
    TinyEncoder enc(64, 64);
    rig.pipe.feed(enc.next());
    rig.pipe.feed(enc.next());
    rig.pipe.requestWash();
    rig.pipe.feed(enc.next(true));
    QCOMPARE(rig.pictures.size(), 3);
    QCOMPARE(rig.firstFrames, 1);

    rig.pipe.reset(MediaProtocol::StreamParams{64, 64, 400000, 30, 100000});
    // The key frame brings its own parameter sets, so the reset pipeline needs nothing from the
    // old connection to show a picture.
    rig.pipe.feed(enc.next(true));
    QCOMPARE(rig.firstFrames, 2);
}

void TestDecodePipeline::statisticsLines()
{
    Rig rig; // stream asked at 400000 bit/s
    rig.pipe.noteBytes(300000);
    rig.clock.advance(1000);
    rig.pipe.noteBytes(300000);
    // Two messages in 1000 ms give 2.0 per second, and 600000 bytes * 8 bits over one second are
    // 4800 kbps. The cap is the bit rate the Rig asked for.
    QCOMPARE(g_lines.filter(QStringLiteral("media_in")),
             QStringList{QStringLiteral("QvVT media_in: in_fps=2.0 in_gap=1000ms 4800 kbps cap=400000")});

    // Pictures every 34 ms: the first window closes with the 31st picture at 1020 ms.
    TinyEncoder enc(64, 64);
    for (int i = 0; i < 61; ++i) {
        rig.pipe.feed(enc.next());
        rig.clock.advance(34);
    }
    // 31 pictures in 1.020 s make 30.4 fps. The average divides 1020 ms by the 31 pictures, not
    // the 30 gaps, and drops the fraction: 32, though every gap is 34.
    QCOMPARE(g_lines.filter(QStringLiteral("render_stat")).value(0),
             QStringLiteral("QvVT render_stat: fps=30.4 last_gap=34ms avg_gap=32ms max_gap=34ms"));
    // The second window closes with the 61st picture at 2040 ms, which is why the loop runs 61
    // times.
    QCOMPARE(rig.latencies, (QList<int>{34, 34})); // once a second, the latest gap
}

QTEST_GUILESS_MAIN(TestDecodePipeline)
#include "tst_decodepipeline.moc"

/*
 * Plays a simulated media gateway against WsVideoDecoder and judges it from three sides: the
 * callbacks gathered in a Probe, the decoder's own log lines caught by a message handler, and the
 * socket counters read back from the sim. One sim serves the whole run and is reset, with the
 * caught log, before each test. A typical test mints a session, connects, waits for some pictures,
 * posts a fault and polls until the effect shows. The wording of the "QvVT" log lines is therefore
 * relied on here: rewording one changes the counts the tests compare.
 */
#include "SimProcess.h"
#include "cast/MediaClock.h"
#include "cast/WsVideoDecoder.h"

#include <QDir>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QThread>

#include <atomic>

// The stream decoder against the stand-in's media gateway: pictures of the requested size on the
// decoder's own thread, rebuilds, washes, takeover and failures, and no leaks over many cycles.

namespace {
// Guards g_vtLines. Qt calls a message handler on whichever thread logs, while the tests count the
// lines on the main thread.
QMutex g_logLock;
QStringList g_vtLines;

void captureVt(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    // The category is compared by content, after a null check. Matching lines are stored and not
    // printed, so a failing test has to show them through vtLog().
    if (ctx.category && QByteArrayView(ctx.category) == "qv.vt") {
        QMutexLocker lock(&g_logLock);
        g_vtLines << msg;
        return;
    }
    if (type >= QtWarningMsg)
        fprintf(stderr, "%s\n", qPrintable(msg));
}

// Despite the parameter's name this matches the text anywhere in a line, which is how kWashCause
// is found. "QvVT screen/stream" still does not count "QvVT wash: re-screen/stream", because there
// "wash" follows "QvVT ".
int vtCount(const QString &prefix)
{
    QMutexLocker lock(&g_logLock);
    return int(g_vtLines.filter(prefix).size());
}

QString vtLog()
{
    QMutexLocker lock(&g_logLock);
    return g_vtLines.join(u'\n');
}

// A wash, and the line of a decoding failure that asks for one.
const QString kWash = QStringLiteral("QvVT wash: re-screen/stream for on-demand IDR");
const QString kWashCause = QStringLiteral("→ wash");

// Used on /proc/self, where "task" holds one directory for each thread of this process. A
// directory that does not exist counts as 0.
int countEntries(const char *dir)
{
    return int(QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Everything a decoder reports, gathered thread-safely (pictures arrive on its own thread).
// Declared before the decoder it watches, so it outlives the decoder's thread.
struct Probe
{
    // The callbacks capture this Probe, so it must not move or go away while the decoder can still
    // call them. Only the picture callback takes the mutex; the others write plain fields that the
    // test thread reads without a lock, and so rely on being called on that thread.
    void attach(WsVideoDecoder &d)
    {
        d.setOnFirstFrame([this] { ++firstFrames; });
        d.setOnError([this](const QString &t) { errors << t; });
        d.setOnSuperseded([this] { ++superseded; });
        d.setOnLatencyMs([](int) {});
        d.setOnPixelBuffer([this](const VideoFrame &f) {
            QMutexLocker lock(&mutex);
            ++pictures;
            size = QSize(f.width(), f.height());
            // Taken inside the callback, so it names the thread that delivers pictures and not the
            // one that attached the probe.
            threadName = QThread::currentThread()->objectName();
            sizes.insert(size.width() * 100000 + size.height());
        });
    }
    int pictureCount()
    {
        QMutexLocker lock(&mutex);
        return pictures;
    }
    QSize lastSize()
    {
        QMutexLocker lock(&mutex);
        return size;
    }
    QMutex mutex;
    // Never set back, not even by a new connection, so tests wait for an earlier count plus a few,
    // such as frozen + 3.
    int pictures = 0;
    QSize size;
    QString threadName;
    QSet<int> sizes;
    int firstFrames = 0;
    int superseded = 0;
    // Kept in order of arrival, as refusalsAreErrors() looks only at the first one.
    QStringList errors;
};
} // namespace

// QtTest runs the private slots in the order declared, with init() before each test and each data
// row. The slots share m_sim and the caught log; each test makes its own probe and decoder.
class TestDecoder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void streamDecodesAtRequestedSize_data();
    void streamDecodesAtRequestedSize();
    void resolutionChangeRebuildsDecoder();
    void damagedMessageWashesOnce_data();
    void damagedMessageWashesOnce();
    void ignoredWashRepeatedAfterFiveSeconds();
    void backlogDropsToKeyFrame();
    void endsOfTheSocket_data();
    void endsOfTheSocket();
    void refusalsAreErrors_data();
    void refusalsAreErrors();
    void releaseAllSilencesThenReconnects();
    void releaseWaitsOutPictureInFlight();
    void noLeaksAcrossHundredCycles();

private:
    QJsonObject session(qint64 deviceId = 100001);
    QString address(const QJsonObject &s, bool secure) const;
    QJsonObject videoSocket(); // the state of the one live video socket
    bool waitPictures(Probe &p, int atLeast, int ms = 8000);

    // A pointer, so that the sim can be started after the message handler is in place and ended
    // before the handler is removed.
    std::unique_ptr<SimProcess> m_sim;
};

void TestDecoder::initTestCase()
{
    // Installed before anything else, so that no decoder line is printed or lost.
    qInstallMessageHandler(captureVt);
    m_sim = std::make_unique<SimProcess>();
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    QVERIFY(m_sim->ready().contains(QStringLiteral("mediaWs")));
    // The sim's authority is added to the process-wide default, next to those already there. This
    // has to come before the first wss connection, which could not verify the gateway otherwise.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    const auto ca = QSslCertificate::fromPath(m_sim->caFile());
    QVERIFY(!ca.isEmpty());
    conf.addCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(conf);
}

void TestDecoder::init()
{
    // This resets the sim's state through the pointer; m_sim.reset() in cleanupTestCase() destroys
    // the sim instead. With the log emptied as well, the absolute counts in the tests start from
    // zero.
    m_sim->reset();
    QMutexLocker lock(&g_logLock);
    g_vtLines.clear();
}

void TestDecoder::cleanupTestCase()
{
    m_sim.reset();
    qInstallMessageHandler(nullptr);
}

// The answer carries a token and both gateway addresses. address() picks one, so the same session
// object serves the ws and the wss rows.
QJsonObject TestDecoder::session(qint64 deviceId)
{
    return m_sim->control(QStringLiteral("POST"), QStringLiteral("/_sim/media/session"),
                          {{QStringLiteral("deviceId"), deviceId}});
}

QString TestDecoder::address(const QJsonObject &s, bool secure) const
{
    return s.value(secure ? QStringLiteral("wss") : QStringLiteral("ws")).toString();
}

// Returns an empty object when no video socket is listed. Its counters then read as 0, so a
// polling comparison goes on trying instead of failing on an absent entry.
QJsonObject TestDecoder::videoSocket()
{
    const QJsonArray sockets = m_sim->control(QStringLiteral("GET"), QStringLiteral("/_sim/media/state"))
                                   .value(QStringLiteral("sockets"))
                                   .toArray();
    for (const QJsonValue &v : sockets) {
        if (v[QStringLiteral("role")] == QStringLiteral("video"))
            return v.toObject();
    }
    return {};
}

// Waits with the event loop running, so callbacks and socket work queued to the test thread go on.
// Returns false when the time is up, and callers turn that into a failure.
bool TestDecoder::waitPictures(Probe &p, int atLeast, int ms)
{
    return QTest::qWaitFor([&] { return p.pictureCount() >= atLeast; }, ms);
}

void TestDecoder::streamDecodesAtRequestedSize_data()
{
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("ws, phone default") << false << QSize(750, 1334) << QSize(750, 1334);
    QTest::newRow("wss, small") << true << QSize(360, 640) << QSize(360, 640);
    // Each side is rounded down to an even number: 361 becomes 360 and 641 becomes 640.
    QTest::newRow("ws, odd size evened") << false << QSize(361, 641) << QSize(360, 640);
}

void TestDecoder::streamDecodesAtRequestedSize()
{
    QFETCH(bool, secure);
    QFETCH(QSize, asked);
    QFETCH(QSize, expected);
    Probe probe;
    WsVideoDecoder decoder;
    probe.attach(decoder);
    const QJsonObject s = session();
    // After the size come bit rate, frame rate and key frame distance, as the log line checked
    // below shows. At 30 pictures a second a distance of 100000 is about 55 minutes, so no key
    // frame falls due during a test and a new one has to be asked for.
    decoder.connect(address(s, secure), s[QStringLiteral("token")].toString(), asked.width(), asked.height(),
                    1800000, 30, 100000);
    QVERIFY(waitPictures(probe, 10));
    QCOMPARE(probe.lastSize(), expected);
    QCOMPARE(probe.threadName, QStringLiteral("qv.vt.feed"));
    QTRY_COMPARE(probe.firstFrames, 1);
    QVERIFY2(probe.errors.isEmpty(), qPrintable(probe.errors.join(u'|')));
    // One stream request for the connection, and one for each backlog a busy machine made the
    // decoder drop; a clean stream never fails to decode.
    QCOMPARE(vtCount(kWashCause), 0);
    // Both sides are evaluated again on each try, so a backlog dropped meanwhile does not upset
    // the check: with one wash, both have to reach 2.
    QTRY_COMPARE_WITH_TIMEOUT(videoSocket()[QStringLiteral("streamRequests")].toInt(), 1 + vtCount(kWash),
                              8000);
    const QJsonObject video = videoSocket();
    QCOMPARE(video[QStringLiteral("w")].toInt(), expected.width());
    QCOMPARE(video[QStringLiteral("bps")].toInt(), 1800000);
    QCOMPARE(video[QStringLiteral("gop")].toInt(), 100000);
    // The decoder's own line already has the evened size, so for the 361x641 row the rounding
    // happens before the request is sent.
    QTRY_COMPARE(vtCount(QStringLiteral("QvVT screen/stream %1x%2 bps=1800000 fps=30 gop=100000")
                             .arg(expected.width())
                             .arg(expected.height())),
                 1 + vtCount(kWash));
}

void TestDecoder::resolutionChangeRebuildsDecoder()
{
    Probe probe;
    WsVideoDecoder decoder;
    probe.attach(decoder);
    const QJsonObject s = session();
    decoder.connect(address(s, false), s[QStringLiteral("token")].toString(), 360, 640, 1000000, 24, 100000);
    QVERIFY(waitPictures(probe, 3));
    // The gateway changes the size in mid-stream, without the decoder having asked for it.
    m_sim->control(
        QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"),
        {{QStringLiteral("resize"), QJsonObject{{QStringLiteral("w"), 480}, {QStringLiteral("h"), 320}}}});
    QTRY_COMPARE_WITH_TIMEOUT(probe.lastSize(), QSize(480, 320), 8000);
    // One picture of the new size could be a lucky one; three more show that the rebuilt session
    // keeps decoding.
    const int before = probe.pictureCount();
    QVERIFY(waitPictures(probe, before + 3));
    QCOMPARE(probe.lastSize(), QSize(480, 320));
    // A rebuild, not a recovery: no decoding failure. The session is built once for each size,
    // and once more for each backlog a busy machine made the decoder drop (unless the key frame
    // it awaited was the new size's own).
    QCOMPARE(vtCount(kWashCause), 0);
    // With no backlog dropped this must be exactly 2, one for each size. One dropped backlog
    // allows 2 or 3.
    const int ready = vtCount(QStringLiteral("QvVT ready"));
    QVERIFY2(ready >= 2 && ready <= 2 + vtCount(kWash), qPrintable(vtLog()));
    // The rebuild stays within one connection, so the first picture of the new size is not
    // announced as a first frame.
    QCOMPARE(probe.firstFrames, 1);
    QVERIFY(probe.errors.isEmpty());
}

void TestDecoder::damagedMessageWashesOnce_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("corrupt") << QStringLiteral("corrupt");
    QTest::newRow("truncated") << QStringLiteral("truncate");
}

void TestDecoder::damagedMessageWashesOnce()
{
    QFETCH(QString, damage);
    Probe probe;
    WsVideoDecoder decoder;
    probe.attach(decoder);
    const QJsonObject s = session();
    decoder.connect(address(s, false), s[QStringLiteral("token")].toString(), 360, 640, 1000000, 30, 100000);
    QVERIFY(waitPictures(probe, 5));
    // A busy machine may starve the decoder into dropping its backlog, a wash of its own with no
    // cause line, and a damaged message that comes while that wash awaits its key frame is
    // dropped undecoded: then another one is damaged.
    int damaged = 0;
    // Normally one round is enough. Five is the limit, so that a decoder that never reports a
    // failure ends the test instead of looping for ever.
    while (vtCount(kWashCause) == 0 && damaged < 5) {
        const int before = probe.pictureCount();
        m_sim->control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"), {{damage, 1}});
        ++damaged;
        // The gateway counts a damaged message when it sends one, so waiting for the count ties
        // the verdict below to this round.
        QTRY_COMPARE_WITH_TIMEOUT(videoSocket()[QStringLiteral("damaged")].toInt(), damaged, 8000);
        // Either the failure is logged, or ten more pictures arrive without it, which means this
        // message was dropped undecoded and the loop damages another.
        QTRY_VERIFY_WITH_TIMEOUT(vtCount(kWashCause) > 0 || probe.pictureCount() >= before + 10, 8000);
    }
    QVERIFY2(vtCount(kWashCause) == 1, qPrintable(vtLog()));
    // Every wash meets its key frame, and good pictures follow.
    QTRY_VERIFY_WITH_TIMEOUT(vtCount(QStringLiteral("QvVT wash resume idr")) == vtCount(kWash), 8000);
    const int after = probe.pictureCount();
    QVERIFY(waitPictures(probe, after + 10));
    // Nothing built on the damaged picture failed again.
    QVERIFY2(vtCount(kWashCause) == 1, qPrintable(vtLog()));
    // Not exactly one, since a dropped backlog may have added a wash of its own.
    QVERIFY(vtCount(kWash) >= 1);
    QTRY_COMPARE_WITH_TIMEOUT(videoSocket()[QStringLiteral("streamRequests")].toInt(),
                              vtCount(QStringLiteral("QvVT screen/stream")), 8000);
    const QJsonObject video = videoSocket();
    // Each stream request was answered by exactly one key frame, and none came unasked. After one
    // wash both counts are 2.
    QCOMPARE(video[QStringLiteral("keyFrames")].toInt(), video[QStringLiteral("streamRequests")].toInt());
    QVERIFY(probe.errors.isEmpty()); // washes are not reported to the owner
}

void TestDecoder::ignoredWashRepeatedAfterFiveSeconds()
{
    // Time on this clock moves only through advance(), so the five-second limit is tested without
    // waiting for it. It is declared before the decoder that holds its address, and so outlives
    // it.
    ManualMediaClock clock;
    Probe probe;
    WsVideoDecoder decoder(nullptr, &clock);
    probe.attach(decoder);
    const QJsonObject s = session();
    decoder.connect(address(s, false), s[QStringLiteral("token")].toString(), 360, 640, 1000000, 30, 100000);
    QVERIFY(waitPictures(probe, 3));
    // Both faults go in one call, so the wash that the corrupt message provokes is the one the
    // gateway ignores.
    m_sim->control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"),
                   {{QStringLiteral("ignoreWash"), 1}, {QStringLiteral("corrupt"), 1}});
    QTRY_COMPARE_WITH_TIMEOUT(videoSocket()[QStringLiteral("washesIgnored")].toInt(), 1, 8000);
    // The timeout must be armed before the clock is moved. Advancing earlier would pass the time
    // before the timer starts counting.
    QTRY_COMPARE(clock.pendingTimers(), 1);
    const int stuck = probe.pictureCount();
    QTest::qWait(300);
    QCOMPARE(probe.pictureCount(), stuck); // no key frame came: every message is dropped

    // 100 ms short of the limit. The real wait gives a request sent too early time to reach the
    // sim; the count must stay at 2, the first connection and the ignored wash.
    clock.advance(4900);
    QTest::qWait(200);
    QCOMPARE(videoSocket()[QStringLiteral("streamRequests")].toInt(), 2);
    // Now 4900 + 100 = 5000 ms have passed, which is when the third request is due.
    clock.advance(100);
    QTRY_COMPARE_WITH_TIMEOUT(videoSocket()[QStringLiteral("streamRequests")].toInt(), 3, 5000);
    QVERIFY(waitPictures(probe, stuck + 5));
    QCOMPARE(vtCount(QStringLiteral("QvVT wash idr timeout re-screen/stream")), 1);
    QCOMPARE(vtCount(QStringLiteral("QvVT screen/stream")), 3);
    clock.advance(10000); // no third repeat
    QTest::qWait(200);
    QCOMPARE(videoSocket()[QStringLiteral("streamRequests")].toInt(), 3);
}

void TestDecoder::backlogDropsToKeyFrame()
{
    Probe probe;
    WsVideoDecoder decoder;
    probe.attach(decoder);
    const QJsonObject s = session();
    decoder.connect(address(s, false), s[QStringLiteral("token")].toString(), 360, 640, 1000000, 30, 100000);
    QVERIFY(waitPictures(probe, 5));
    // Two seconds of pictures held back, then sent at once: showing them all would put the picture
    // two seconds behind, so the backlog is dropped in favour of a fresh key frame.
    m_sim->control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"),
                   {{QStringLiteral("stallMs"), 2000}, {QStringLiteral("burst"), true}});
    // The number of pictures shown before the held-back ones arrive, the base for the limit below.
    const int beforeStall = probe.pictureCount();
    QTRY_VERIFY_WITH_TIMEOUT(vtCount(QStringLiteral("QvVT wash resume idr")) == 1, 10000);
    QCOMPARE(vtCount(QStringLiteral("QvVT wash: re-screen/stream for on-demand IDR")), 1);
    // Two seconds at 30 pictures a second hold back about 60. Fewer than 40 shown by the time the
    // key frame arrives means that a good part of them was skipped.
    QVERIFY2(
        probe.pictureCount() - beforeStall < 40,
        qPrintable(QStringLiteral("%1 held-back pictures shown").arg(probe.pictureCount() - beforeStall)));
    const int after = probe.pictureCount();
    QVERIFY(waitPictures(probe, after + 10));
    QVERIFY(probe.errors.isEmpty());
}

// Being taken over by another client is reported through its own callback, while a plain loss of
// the connection is an error. Both are tried with and without TLS.
void TestDecoder::endsOfTheSocket_data()
{
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("superseded");
    QTest::newRow("ws takeover") << false << QStringLiteral("supersede") << true;
    QTest::newRow("wss takeover") << true << QStringLiteral("supersede") << true;
    QTest::newRow("ws drop") << false << QStringLiteral("drop") << false;
    QTest::newRow("wss drop") << true << QStringLiteral("drop") << false;
}

void TestDecoder::endsOfTheSocket()
{
    QFETCH(bool, secure);
    QFETCH(QString, fault);
    QFETCH(bool, superseded);
    Probe probe;
    WsVideoDecoder decoder;
    probe.attach(decoder);
    const QJsonObject s = session();
    decoder.connect(address(s, secure), s[QStringLiteral("token")].toString(), 360, 640, 1000000, 30, 100000);
    QVERIFY(waitPictures(probe, 3));
    m_sim->control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"), {{fault, true}});
    // Waits for whichever report comes first, so that a wrong one fails in the comparisons below
    // and not as a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(probe.superseded + probe.errors.size() > 0, 8000);
    QTest::qWait(200); // nothing else follows
    // Exactly one report of the right kind: 1 and 0 after a takeover, 0 and 1 after a drop.
    QCOMPARE(probe.superseded, superseded ? 1 : 0);
    QCOMPARE(int(probe.errors.size()), superseded ? 0 : 1);
    // first() may not be called on an empty list, and after a takeover the list is empty.
    if (!superseded)
        QVERIFY(!probe.errors.first().isEmpty());
}

// The expected texts have different sources. The gateway's own message must come through
// unchanged, while the text for the bad address is not supplied by the test and comes from the
// decoder.
void TestDecoder::refusalsAreErrors_data()
{
    QTest::addColumn<QString>("fault"); // "" = none
    QTest::addColumn<QString>("token"); // "" = a minted one
    QTest::addColumn<QString>("url");   // "" = the gateway's
    QTest::addColumn<QString>("error"); // the first error reported
    QTest::newRow("wrong token") << QString() << QStringLiteral("not-a-token") << QString()
                                 << QStringLiteral("media token refused");
    QTest::newRow("gateway error message")
        << QStringLiteral("设备忙") << QString() << QString() << QStringLiteral("设备忙");
    QTest::newRow("not an address") << QString() << QString() << QStringLiteral("ws//nohost")
                                    << QStringLiteral("坏的媒体地址");
}

void TestDecoder::refusalsAreErrors()
{
    QFETCH(QString, fault);
    QFETCH(QString, token);
    QFETCH(QString, url);
    QFETCH(QString, error);
    Probe probe;
    WsVideoDecoder decoder;
    probe.attach(decoder);
    const QJsonObject s = session();
    // The row with the bad address still uses a good token, so only the address can be the reason
    // for its failure.
    decoder.connect(url.isEmpty() ? address(s, false) : url,
                    token.isEmpty() ? s[QStringLiteral("token")].toString() : token, 360, 640, 1000000, 30,
                    100000);
    if (!fault.isEmpty()) {
        // The error message is sent into a running stream, so the row shows that a refusal also
        // ends a session that was already showing pictures.
        QVERIFY(waitPictures(probe, 2));
        m_sim->control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"),
                       {{QStringLiteral("error"), fault}});
    }
    QTRY_VERIFY_WITH_TIMEOUT(!probe.errors.isEmpty(), 8000);
    // Only the first report is compared; closing the socket may add others after it.
    QCOMPARE(probe.errors.first(), error);
    QCOMPARE(probe.superseded, 0);
    // These rows fail while connecting, so not a single picture may get through.
    if (fault.isEmpty())
        QCOMPARE(probe.pictureCount(), 0);
}

void TestDecoder::releaseAllSilencesThenReconnects()
{
    Probe probe;
    WsVideoDecoder decoder;
    probe.attach(decoder);
    QJsonObject s = session();
    decoder.connect(address(s, false), s[QStringLiteral("token")].toString(), 360, 640, 1000000, 30, 100000);
    QVERIFY(waitPictures(probe, 3));
    decoder.releaseAll();
    const int frozen = probe.pictureCount(); // nothing gets through once releaseAll() returned
    // Posted after the release, so an old socket that was still connected to the callbacks would
    // report the loss as an error.
    m_sim->control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"),
                   {{QStringLiteral("drop"), true}});
    QTest::qWait(300);
    QCOMPARE(probe.pictureCount(), frozen);
    QVERIFY(probe.errors.isEmpty()); // the released socket reports nothing

    // The same decoder and probe are used again, with a new session and over TLS this time, so the
    // release must leave the decoder fit for another connection.
    s = session();
    decoder.connect(address(s, true), s[QStringLiteral("token")].toString(), 360, 640, 1000000, 30, 100000);
    QVERIFY(waitPictures(probe, frozen + 3));
    QTRY_COMPARE(probe.firstFrames, 2); // one per connection
    QVERIFY(probe.errors.isEmpty());
}

// The receiver of pictures may go away as soon as releaseAll() returns: a picture being delivered
// at that moment is waited for, and none starts afterwards.
void TestDecoder::releaseWaitsOutPictureInFlight()
{
    // These are atomic because the decoder's thread writes them while the test thread reads. They
    // stand before the decoder, so they are still there when its thread ends.
    std::atomic<bool> gone{false};
    std::atomic<int> delivered{0};
    std::atomic<int> late{0};
    std::atomic<bool> inSink{false};
    WsVideoDecoder decoder;
    decoder.setOnPixelBuffer([&](const VideoFrame &) {
        inSink = true;
        QThread::msleep(15); // a slow receiver: the release nearly always meets a call under way
        if (gone)
            ++late;
        else
            ++delivered;
        inSink = false;
    });
    const QJsonObject s = session();
    decoder.connect(address(s, false), s[QStringLiteral("token")].toString(), 360, 640, 1000000, 30, 100000);
    QVERIFY(QTest::qWaitFor([&] { return delivered >= 3; }, 8000));
    // Releases only while a call is inside the receiver, the moment at which releaseAll() has to
    // wait.
    QVERIFY(QTest::qWaitFor([&] { return inSink.load(); }, 2000));
    decoder.releaseAll();
    // Set as soon as the release returns. If the release did not wait, the call in flight would
    // wake from its 15 ms sleep, find this true and count itself as late.
    gone = true;

    // Everything the release queued on the decoder thread has run once this marker has.
    std::atomic<bool> reached{false};
    // Lives on the decoder's thread, so the call below is queued there. Queued events of equal
    // priority run in the order posted, which puts it behind the work the release left.
    auto *marker = new QObject;
    marker->moveToThread(decoder.feedThread());
    QMetaObject::invokeMethod(marker, [&reached, marker] {
        reached = true;
        // Deleted through its own thread's event loop, as a QObject should not be deleted from
        // another thread while events for it may be pending.
        marker->deleteLater();
    });
    QTRY_VERIFY_WITH_TIMEOUT(reached.load(), 5000);
    QCOMPARE(late.load(), 0);
}

void TestDecoder::noLeaksAcrossHundredCycles()
{
    // One connection from start to release. The result is kept until after releaseAll(), so the
    // decoder is also released when no picture came. The small picture size keeps 100 rounds
    // quick.
    const auto cycle = [this](WsVideoDecoder &decoder, Probe &probe, bool secure) {
        const int before = probe.pictureCount();
        const QJsonObject s = session();
        decoder.connect(address(s, secure), s[QStringLiteral("token")].toString(), 64, 64, 200000, 30,
                        100000);
        const bool ok = waitPictures(probe, before + 1);
        decoder.releaseAll();
        return ok;
    };
    { // warm-up: lazily made pools and the TLS backend are not leaks
        Probe probe;
        WsVideoDecoder decoder;
        probe.attach(decoder);
        QVERIFY(cycle(decoder, probe, false));
        QVERIFY(cycle(decoder, probe, true));
    }
    // Lets threads and sockets of the warm-up finish closing, so that they do not raise the counts
    // taken as the baseline.
    QTest::qWait(300);
    const int threads0 = countEntries("/proc/self/task");
    const int fds0 = countEntries("/proc/self/fd");

    {
        Probe probe;
        WsVideoDecoder decoder;
        probe.attach(decoder);
        // One decoder goes through all the cycles, odd ones over TLS, which makes 50 of each kind.
        for (int i = 0; i < 100; ++i)
            QVERIFY2(cycle(decoder, probe, i % 2 == 1), qPrintable(QStringLiteral("cycle %1").arg(i)));
        QVERIFY(probe.errors.isEmpty());
    }
    // The loop above shows that a release frees a connection; this one shows that destroying a
    // decoder ends its thread as well.
    for (int i = 0; i < 10; ++i) { // decoders come and go with their windows
        Probe probe;
        WsVideoDecoder decoder;
        probe.attach(decoder);
        QVERIFY(cycle(decoder, probe, false));
    }
    // Polled, as threads and descriptors may go away a little after the objects. One extra thread
    // for each of the ten decoders would show as the baseline plus 10.
    QTRY_COMPARE_WITH_TIMEOUT(countEntries("/proc/self/task"), threads0, 5000);
    // At most the baseline, not equal to it, since a descriptor left open by the warm-up may have
    // closed since.
    QTRY_VERIFY_WITH_TIMEOUT(countEntries("/proc/self/fd") <= fds0, 5000);
    // The other end must agree: the gateway may not list any socket still open after all the
    // cycles.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->control(QStringLiteral("GET"), QStringLiteral("/_sim/media/state"))
                                  .value(QStringLiteral("sockets"))
                                  .toArray()
                                  .size(),
                              0, 5000);
}

// Runs under a QCoreApplication, so decoding must work without a GUI application or a display.
QTEST_GUILESS_MAIN(TestDecoder)
#include "tst_decoder.moc"

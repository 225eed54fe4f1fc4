// The live thumbnail loader against zelqora-sim's MJPEG gateway: the request on the wire, plain and
// TLS connections, frame pace, every retry delay (scaled down), and clean replacement and teardown.
#include "SimProcess.h"
#include "api/QvApi.h"
#include "thumbs/MjpegParser.h"
#include "thumbs/MjpegThumbLoader.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>

namespace {
constexpr qint64 kPhone = 100001;
constexpr double kScale = 0.01; // 5 s of back-off become 50 ms

QJsonObject fault(const QString &mode, int times, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("mode"), mode);
    extra.insert(QStringLiteral("times"), times);
    return extra;
}

// Counts frames and records the delays of scheduled restarts.
struct Watch
{
    QList<int> delays;
    int frames = 0;
    explicit Watch(MjpegThumbLoader *loader)
    {
        QObject::connect(loader, &MjpegThumbLoader::retryScheduled, loader, [this](int ms) { delays.append(ms); });
        QObject::connect(loader, &MjpegThumbLoader::frame, loader, [this](const QByteArray &, const QImage &) {
            ++frames;
        });
    }
};
} // namespace

class TestMjpegLoader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void requestHeadAndPace();
    void pathIsSentEncoded();
    void tlsNeedsTrust();
    void authBackOff();
    void rateLimitBackOff();
    void stallBackOff();
    void endRefusedAndOtherStatus();
    void unusableStreamsReconnect_data();
    void unusableStreamsReconnect();
    void largePartsKeepTheStream();
    void stopCancelsPendingRestart();
    void idleWithoutUsableAddress();
    void replacedConnectionsNeverOverlap();
    void deleteMidStream();

private:
    QUrl liveUrl(bool tls = false);
    QJsonObject stats() { return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/thumbs/live/stats")); }
    void liveFault(const QJsonObject &f)
    {
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/live/fault"), f);
    }
    void liveConfig(const QJsonObject &c)
    {
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/live/config"), c);
    }
    SimProcess m_sim;
    std::unique_ptr<QvApi> m_api;
    Ticket m_ticket;
};

void TestMjpegLoader::initTestCase()
{
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
    m_sim.exportEnvironment();
    m_api = std::make_unique<QvApi>();
    m_ticket = QCoro::waitFor(m_api->loginPersonal(m_sim.apiBase(), QStringLiteral("demo"), QStringLiteral("demo123")));
    MjpegThumbLoader::setDefaultDelayScale(kScale);
}

void TestMjpegLoader::init()
{
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/live/faults/clear"));
    liveConfig({{QStringLiteral("fps"), 15}});
    // Connections of the previous case close first, so counts start from nothing.
    QTRY_COMPARE_WITH_TIMEOUT(stats().value(QStringLiteral("open")).toInt(), 0, 5000);
    m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/live/stats/clear"));
}

QUrl TestMjpegLoader::liveUrl(bool tls)
{
    const std::optional<QUrl> url = QCoro::waitFor(m_api->thumbLiveUrl(m_ticket, kPhone));
    if (!url)
        return {};
    QUrl out = *url;
    if (tls) {
        const QUrl gw(m_sim.ready().value(QStringLiteral("thumbsTls")).toString());
        out.setScheme(QStringLiteral("https"));
        out.setPort(gw.port());
    }
    return out;
}

void TestMjpegLoader::requestHeadAndPace()
{
    const QUrl url = liveUrl();
    QVERIFY(url.isValid());
    MjpegThumbLoader loader;
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    connect(&loader, &MjpegThumbLoader::frame, this, [&](const QByteArray &jpeg, const QImage &image) {
        if (jpeg.startsWith("\xFF\xD8") && image.width() >= 32)
            at.append(clock.elapsed());
    });
    loader.setUrl(url);
    loader.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(at.size() >= 6, 10000);
    // Five gaps: the 0.45-s throttle over a 15-a-second source gives about 2.1 frames a second.
    const double rate = 5000.0 / double(at[5] - at[0]);
    QVERIFY2(rate > 1.8 && rate < 2.4, qPrintable(QString::number(rate)));

    const QJsonArray heads = stats().value(QStringLiteral("heads")).toArray();
    QCOMPARE(heads.size(), 1);
    const QString want = QStringLiteral("GET ") + url.path() + QLatin1Char('?') + url.query(QUrl::FullyEncoded)
                         + QStringLiteral(" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nAccept: */*\r\n"
                                          "User-Agent: VaVod-IZIZE/1\r\n\r\n");
    QCOMPARE(heads.first().toString(), want);
    QVERIFY(want.startsWith(QStringLiteral("GET /stream/100001?")));
    QCOMPARE(loader.connectionsStarted(), 1);
}

void TestMjpegLoader::pathIsSentEncoded()
{
    QUrl url = liveUrl();
    url.setPath(url.path() + QStringLiteral("\r\nX-Injected: yes"));
    MjpegThumbLoader loader;
    Watch watch(&loader);
    loader.setUrl(url);
    loader.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(!watch.delays.isEmpty(), 5000); // not a route of the gateway: 404
    QCOMPARE(watch.delays.first(), 1200);
    const QString head = stats().value(QStringLiteral("heads")).toArray().first().toString();
    QVERIFY2(head.startsWith(QStringLiteral("GET /stream/100001%0D%0AX-Injected:%20yes?")), head.toUtf8().toPercentEncoding().constData());
    QVERIFY(!head.contains(QStringLiteral("\r\nX-Injected")));
}

void TestMjpegLoader::tlsNeedsTrust()
{
    const QUrl url = liveUrl(true);
    const QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    {
        // Only the system's authorities: the stand-in's certificate is not trusted.
        QSslConfiguration plain = trusted;
        plain.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(plain);
        MjpegThumbLoader loader;
        Watch watch(&loader);
        loader.setUrl(url);
        loader.setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(watch.delays.size() >= 2, 5000);
        QCOMPARE(watch.frames, 0);
        QCOMPARE(watch.delays.first(), 800);
        loader.stop();
        QSslConfiguration::setDefaultConfiguration(trusted);
    }
    MjpegThumbLoader loader;
    Watch watch(&loader);
    loader.setUrl(url);
    loader.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames >= 2, 8000);
    QVERIFY(watch.delays.isEmpty());
}

void TestMjpegLoader::authBackOff()
{
    liveFault(fault(QStringLiteral("status"), 6, {{QStringLiteral("status"), 401}}));
    MjpegThumbLoader loader;
    Watch watch(&loader);
    loader.setUrl(liveUrl());
    loader.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames >= 1, 10000);
    QCOMPARE(watch.delays, (QList<int>{5000, 10000, 15000, 20000, 25000, 30000}));

    // A frame cleared the count; so does a new address.
    liveFault(fault(QStringLiteral("status"), 1, {{QStringLiteral("status"), 403}}));
    liveFault(fault(QStringLiteral("status"), 1, {{QStringLiteral("status"), 401}}));
    watch.delays.clear();
    loader.setUrl(liveUrl()); // counters reset; this connection gets 403
    QTRY_COMPARE_WITH_TIMEOUT(watch.delays.size(), 2, 5000);
    QCOMPARE(watch.delays, (QList<int>{5000, 10000}));
    const int before = watch.frames;
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames > before, 5000);
    liveFault(fault(QStringLiteral("status"), 1, {{QStringLiteral("status"), 401}}));
    loader.setUrl(liveUrl());
    QTRY_COMPARE_WITH_TIMEOUT(watch.delays.size(), 3, 5000);
    QCOMPARE(watch.delays.last(), 5000);
}

void TestMjpegLoader::rateLimitBackOff()
{
    liveFault(fault(QStringLiteral("status"), 4, {{QStringLiteral("status"), 429}}));
    MjpegThumbLoader loader;
    Watch watch(&loader);
    loader.setUrl(liveUrl());
    loader.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames >= 1, 10000);
    QCOMPARE(watch.delays, (QList<int>{8000, 16000, 24000, 30000}));
}

void TestMjpegLoader::stallBackOff()
{
    liveFault(fault(QStringLiteral("stall"), 22));
    MjpegThumbLoader::setDefaultDelayScale(kScale, 0.05); // the watchdog's 3 s become 150 ms
    MjpegThumbLoader loader;
    MjpegThumbLoader::setDefaultDelayScale(kScale);
    Watch watch(&loader);
    loader.setUrl(liveUrl());
    loader.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames >= 1, 20000);
    QList<int> want;
    for (int i = 1; i <= 22; ++i)
        want.append(qMin(i * 400, 8000));
    QCOMPARE(watch.delays, want);
}

void TestMjpegLoader::endRefusedAndOtherStatus()
{
    liveFault(fault(QStringLiteral("end"), 1, {{QStringLiteral("parts"), 1}}));
    liveFault(fault(QStringLiteral("status"), 1, {{QStringLiteral("status"), 404}}));
    MjpegThumbLoader loader;
    Watch watch(&loader);
    loader.setUrl(liveUrl());
    loader.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames >= 2, 10000);
    QCOMPARE(watch.delays, (QList<int>{600, 1200}));

    // Nobody listens: refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    MjpegThumbLoader refused;
    Watch refusedWatch(&refused);
    refused.setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/stream/1").arg(port)));
    refused.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(refusedWatch.delays.size() >= 2, 5000);
    QCOMPARE(refusedWatch.delays.first(), 800);
}

void TestMjpegLoader::unusableStreamsReconnect_data()
{
    QTest::addColumn<QStringList>("modes"); // one connection each
    QTest::addColumn<QList<int>>("delays");
    // The unreadable size line ends the response at once; garbage stalls until the watchdog.
    QTest::newRow("bad chunk, garbage") << QStringList{QStringLiteral("badChunk"), QStringLiteral("garbage")}
                                        << QList<int>{1200, 400};
    // Damaged pictures keep coming but none is a frame: restarts grow as for a stall, until good
    // pictures come back.
    QTest::newRow("cut, corrupt pictures") << QStringList{QStringLiteral("cut"), QStringLiteral("corrupt")}
                                           << QList<int>{400, 800};
}

void TestMjpegLoader::unusableStreamsReconnect()
{
    QFETCH(QStringList, modes);
    QFETCH(QList<int>, delays);
    for (const QString &mode : modes)
        liveFault(fault(mode, 1));
    MjpegThumbLoader::setDefaultDelayScale(kScale, 0.1);
    MjpegThumbLoader loader;
    MjpegThumbLoader::setDefaultDelayScale(kScale);
    Watch watch(&loader);
    loader.setUrl(liveUrl());
    loader.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames >= 1, 10000);
    QCOMPARE(watch.delays, delays);
}

// Parts half a second apart, every second one a valid 1440 by 3200 picture of about 5 MB: the
// large ones are handed on with the small ones around them, on the first connection.
void TestMjpegLoader::largePartsKeepTheStream()
{
    liveConfig({{QStringLiteral("fps"), 2}});
    liveFault(fault(QStringLiteral("large"), 1));
    // On a busy machine the stand-in's first large picture, and its decoding here, can take longer
    // than the watchdog's 3 s: the bound is what is tested here, not the watchdog.
    MjpegThumbLoader::setDefaultDelayScale(kScale, 10);
    MjpegThumbLoader loader;
    MjpegThumbLoader::setDefaultDelayScale(kScale);
    Watch watch(&loader);
    int large = 0;
    connect(&loader, &MjpegThumbLoader::frame, this, [&](const QByteArray &jpeg, const QImage &image) {
        if (jpeg.size() > MjpegParser::kMaxBuffer && image.size() == QSize(1440, 3200))
            ++large;
    });
    loader.setUrl(liveUrl());
    loader.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT((large >= 2 && watch.frames >= 5) || !watch.delays.isEmpty(), 40000);
    QCOMPARE(watch.delays, QList<int>{}); // never reconnected
    QVERIFY2(large >= 2 && watch.frames >= 5,
             qPrintable(QStringLiteral("%1 large of %2").arg(large).arg(watch.frames)));
    QCOMPARE(loader.connectionsStarted(), 1);
}

void TestMjpegLoader::stopCancelsPendingRestart()
{
    MjpegThumbLoader::setDefaultDelayScale(0.1); // the 5-s wait becomes 0.5 s
    MjpegThumbLoader loader;
    MjpegThumbLoader::setDefaultDelayScale(kScale);
    Watch watch(&loader);
    liveFault(fault(QStringLiteral("status"), 1, {{QStringLiteral("status"), 401}}));
    loader.setUrl(liveUrl());
    loader.setActive(true);
    QTRY_COMPARE_WITH_TIMEOUT(watch.delays.size(), 1, 5000);
    loader.stop();
    QTest::qWait(1200);
    QCOMPARE(loader.connectionsStarted(), 1);
    QCOMPARE(watch.frames, 0);
    QCOMPARE(stats().value(QStringLiteral("heads")).toArray().size(), 1);
    loader.setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames >= 1, 5000);
}

void TestMjpegLoader::idleWithoutUsableAddress()
{
    MjpegThumbLoader none;
    none.setActive(true);
    MjpegThumbLoader zero;
    zero.setUrl(QUrl(QStringLiteral("http://127.0.0.1:0/stream/1")));
    zero.setActive(true);
    MjpegThumbLoader tooHigh;
    tooHigh.setUrl(QUrl(QStringLiteral("http://127.0.0.1:70000/stream/1")));
    tooHigh.setActive(true);
    Watch a(&none), b(&zero), c(&tooHigh);
    QTest::qWait(300);
    for (MjpegThumbLoader *l : {&none, &zero, &tooHigh})
        QCOMPARE(l->connectionsStarted(), 0);
    QVERIFY(a.delays.isEmpty() && b.delays.isEmpty() && c.delays.isEmpty());
    // The first address then connects.
    none.setUrl(liveUrl());
    QTRY_VERIFY_WITH_TIMEOUT(a.frames >= 1, 5000);
}

void TestMjpegLoader::replacedConnectionsNeverOverlap()
{
    MjpegThumbLoader loader;
    Watch watch(&loader);
    loader.setActive(true);
    const QUrl url = liveUrl();
    for (int i = 0; i < 20; ++i) {
        loader.setUrl(url);
        QTest::qWait(30);
    }
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames >= 2, 15000);
    QCOMPARE(loader.connectionsStarted(), 20);
    QVERIFY(watch.delays.isEmpty()); // no spurious reconnect after a replacement
    // Counted where the loader closes them: each replaced connection was closed before the next
    // one was made. (The stand-in counts a connection open until it notices the close, which a
    // busy machine delays past the next accept, so its high-water mark proves nothing.)
    QCOMPARE(loader.maxOpenConnections(), 1);
    QCOMPARE(loader.openConnections(), 1);
    // It agrees once it has seen every close.
    QTRY_COMPARE_WITH_TIMEOUT(stats().value(QStringLiteral("open")).toInt(), 1, 10000);
}

void TestMjpegLoader::deleteMidStream()
{
    auto loader = std::make_unique<MjpegThumbLoader>();
    Watch watch(loader.get());
    loader->setUrl(liveUrl());
    loader->setActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames >= 1, 5000);
    QCOMPARE(loader->openConnections(), 1);
    const std::shared_ptr<const MjpegConnectionCounts> counts = loader->connectionCounts();
    loader.reset();
    QTRY_COMPARE_WITH_TIMEOUT(counts->open.load(), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(stats().value(QStringLiteral("open")).toInt(), 0, 10000);
}

QTEST_GUILESS_MAIN(TestMjpegLoader)
#include "tst_mjpegloader.moc"

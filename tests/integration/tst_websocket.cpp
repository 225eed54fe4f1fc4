#include "SimProcess.h"
#include "cast/MediaProtocol.h"
#include "cast/PlainWebSocket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

// The WebSocket transport: opening, messages, and above all how each way a connection can end
// is reported (clean close, unclean close, failure, or nothing when the owner ended it).

namespace {
// Everything a socket reports, in order. Declared before the socket it watches.
struct Events
{
    void attach(PlainWebSocket &s)
    {
        s.onOpen = [this] { log << QStringLiteral("open"); };
        s.onText = [this](const QString &t) { log << QStringLiteral("text:") + t; };
        s.onBinary = [this](const QByteArray &b) {
            log << QStringLiteral("binary:") + QString::fromLatin1(b.toHex());
        };
        s.onFailure = [this](const QString &e) {
            log << QStringLiteral("failure");
            failure = e;
        };
        s.onClose = [this](bool clean, const std::optional<QString> &reason) {
            log << (clean ? QStringLiteral("close:clean") : QStringLiteral("close:unclean"));
            closeReason = reason;
        };
    }
    int count(const QString &what) const { return int(log.count(what)); }
    QStringList log;
    QString failure;
    std::optional<QString> closeReason;
};

// A WebSocket server in the test itself, plain or TLS, whose peers the test ends at will.
class LocalServer : public QObject
{
public:
    LocalServer(bool tls, const QSslConfiguration &conf)
        : m_server(QStringLiteral("test"),
                   tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode)
    {
        if (tls)
            m_server.setSslConfiguration(conf);
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *peer = m_server.nextPendingConnection()) {
                peer->setParent(this);
                peers << peer;
                QObject::connect(peer, &QWebSocket::disconnected, this,
                                 [this, peer] { peerCloseCodes << int(peer->closeCode()); });
            }
        });
    }
    QUrl url(const QString &scheme) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(scheme).arg(m_server.serverPort()));
    }
    QWebSocket *last() const { return peers.isEmpty() ? nullptr : peers.last().data(); }

    QList<QPointer<QWebSocket>> peers;
    QList<int> peerCloseCodes; // the code each peer saw when it went away

private:
    QWebSocketServer m_server;
};
} // namespace

class TestWebSocket : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void openAndTalkToGateway_data();
    void openAndTalkToGateway();
    void peerEnds_data();
    void peerEnds();
    void refusedConnectionIsFailure();
    void reconnectSilencesOldGeneration();
    void invalidateIsFinal();
    void messageKindsInOrder();
    void keepAliveDeadline_data();
    void keepAliveDeadline();
    void stalledReadIsFailure_data();
    void stalledReadIsFailure();
    void ownLayerCloses_data();
    void ownLayerCloses();

private:
    QString hostile(const QString &what, const QString &scheme = QStringLiteral("ws")) const
    {
        const QString key = scheme == QLatin1String("wss") ? QStringLiteral("mediaHostileWss")
                                                           : QStringLiteral("mediaHostile");
        return m_sim->ready().value(key).toString() + what;
    }

    std::unique_ptr<SimProcess> m_sim;
    QTemporaryDir m_state;
    QSslConfiguration m_serverTls;
};

void TestWebSocket::initTestCase()
{
    QVERIFY(m_state.isValid());
    m_sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--state-dir"), m_state.path()});
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorText()));
    const auto ca = QSslCertificate::fromPath(m_sim->caFile());
    QVERIFY(!ca.isEmpty());
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(ca);
    QSslConfiguration::setDefaultConfiguration(conf);

    // The sim's own certificate and key also serve the local TLS server.
    QFile keyFile(m_state.filePath(QStringLiteral("key.pem")));
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    m_serverTls = QSslConfiguration::defaultConfiguration();
    m_serverTls.setLocalCertificate(ca.first());
    m_serverTls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem));
    m_serverTls.setPeerVerifyMode(QSslSocket::VerifyNone);
    QVERIFY(!m_serverTls.privateKey().isNull());
}

void TestWebSocket::cleanupTestCase()
{
    m_sim.reset();
}

void TestWebSocket::openAndTalkToGateway_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("ws") << QStringLiteral("ws");
    QTest::newRow("wss") << QStringLiteral("wss");
}

void TestWebSocket::openAndTalkToGateway()
{
    QFETCH(QString, key);
    const QJsonObject grant = m_sim->control(QStringLiteral("POST"), QStringLiteral("/_sim/media/session"),
                                             {{QStringLiteral("deviceId"), 100001}});
    Events ev;
    PlainWebSocket socket;
    ev.attach(socket);
    QVERIFY(!socket.send(QStringLiteral("early"))); // nothing is queued before the open event
    socket.connect(QUrl(grant[key].toString()));
    QVERIFY(!socket.isOpen());
    QTRY_COMPARE(ev.count(QStringLiteral("open")), 1);
    QVERIFY(socket.isOpen());
    QVERIFY(socket.send(
        QString::fromUtf8(MediaProtocol::connectMessage(grant[QStringLiteral("token")].toString()))));
    QTRY_COMPARE(ev.log.size(), 2);
    const QJsonObject ack = QJsonDocument::fromJson(ev.log[1].mid(5).toUtf8()).object();
    QCOMPARE(ack[QStringLiteral("action")].toString(), QStringLiteral("websocket/connect"));
    QVERIFY(socket.send(QStringLiteral(R"({"action":"touch/down","body":{"x":375,"y":667,"finger":0}})")));
    QTRY_COMPARE(m_sim->control(QStringLiteral("GET"), QStringLiteral("/_sim/media/state"))
                     .value(QStringLiteral("touches"))
                     .toArray()
                     .size(),
                 1);

    socket.close();
    QVERIFY(!socket.isOpen()); // at once
    QVERIFY(!socket.send(QStringLiteral("late")));
    // The gateway sees the socket go; the owner hears nothing of it.
    QTRY_COMPARE(m_sim->control(QStringLiteral("GET"), QStringLiteral("/_sim/media/state"))
                     .value(QStringLiteral("sockets"))
                     .toArray()
                     .size(),
                 0);
    QTest::qWait(100);
    QCOMPARE(ev.log.size(), 2);
    m_sim->reset();
}

void TestWebSocket::peerEnds_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("code"); // 0: the connection is dropped without a close frame
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("reported");
    QTest::newRow("ws 1000") << "ws" << 1000 << QString() << "close:clean";
    QTest::newRow("ws 4000 bye: any close frame is clean") << "ws" << 4000 << "bye"
                                                           << "close:clean";
    QTest::newRow("ws 1011") << "ws" << 1011 << QString() << "close:clean";
    QTest::newRow("ws drop") << "ws" << 0 << QString() << "failure";
    QTest::newRow("wss 1000") << "wss" << 1000 << QString() << "close:clean";
    QTest::newRow("wss 1001") << "wss" << 1001 << QString() << "close:clean";
    QTest::newRow("wss 4000 SUPERSEDED") << "wss" << 4000 << "SUPERSEDED by another viewer"
                                         << "close:clean";
    QTest::newRow("wss 4000 replaced") << "wss" << 4000 << "session replaced"
                                       << "close:clean";
    QTest::newRow("wss 4000 bye") << "wss" << 4000 << "bye"
                                  << "close:unclean";
    QTest::newRow("wss 1011") << "wss" << 1011 << QString() << "close:unclean";
    QTest::newRow("WSS in capitals is TLS") << "WSS" << 4000 << "bye"
                                            << "close:unclean";
    QTest::newRow("wss drop") << "wss" << 0 << QString() << "failure";
}

void TestWebSocket::peerEnds()
{
    QFETCH(QString, scheme);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(QString, reported);
    LocalServer server(scheme.toLower() == QLatin1String("wss"), m_serverTls);
    Events ev;
    PlainWebSocket socket;
    ev.attach(socket);
    socket.connect(server.url(scheme));
    QTRY_COMPARE(ev.count(QStringLiteral("open")), 1);
    QTRY_VERIFY(server.last());
    if (code == 0)
        server.last()->abort();
    else
        server.last()->close(QWebSocketProtocol::CloseCode(code), reason);
    QTRY_COMPARE(ev.log.size(), 2);
    QTest::qWait(100); // exactly one report
    QCOMPARE(ev.log, (QStringList{QStringLiteral("open"), reported}));
    QVERIFY(!socket.isOpen());
    QVERIFY(!socket.send(QStringLiteral("x")));
    if (reported.startsWith(QLatin1String("close"))) {
        QCOMPARE(ev.closeReason.has_value(), !reason.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(*ev.closeReason, reason);
    } else {
        QVERIFY(!ev.failure.isEmpty());
    }
}

void TestWebSocket::refusedConnectionIsFailure()
{
    quint16 freePort = 0;
    {
        LocalServer probe(false, m_serverTls);
        freePort = quint16(probe.url(QStringLiteral("ws")).port());
    }
    Events ev;
    PlainWebSocket socket;
    ev.attach(socket);
    socket.connect(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(freePort)));
    QTRY_COMPARE(ev.log, QStringList{QStringLiteral("failure")});
    QVERIFY(!ev.failure.isEmpty());
    QTest::qWait(100);
    QCOMPARE(ev.log.size(), 1);
}

void TestWebSocket::reconnectSilencesOldGeneration()
{
    LocalServer server(false, m_serverTls);
    Events ev;
    PlainWebSocket socket;
    ev.attach(socket);
    socket.connect(server.url(QStringLiteral("ws")));
    QTRY_COMPARE(ev.count(QStringLiteral("open")), 1);
    QTRY_COMPARE(server.peers.size(), 1);

    socket.connect(server.url(QStringLiteral("ws"))); // replaces the open connection
    QTRY_COMPARE(ev.count(QStringLiteral("open")), 2);
    QTRY_COMPARE(server.peerCloseCodes, QList<int>{1001});          // the old one left going away
    server.peers.first()->sendTextMessage(QStringLiteral("stale")); // already gone: nothing arrives
    server.last()->sendTextMessage(QStringLiteral("fresh"));
    QTRY_COMPARE(ev.log.size(), 3);
    QTest::qWait(100);
    QCOMPARE(ev.log,
             (QStringList{QStringLiteral("open"), QStringLiteral("open"), QStringLiteral("text:fresh")}));

    // A connect before the first attempt opened leaves only the second.
    Events qev;
    PlainWebSocket quick;
    qev.attach(quick);
    quick.connect(server.url(QStringLiteral("ws")));
    quick.connect(server.url(QStringLiteral("ws")));
    QTRY_COMPARE(qev.count(QStringLiteral("open")), 1);
    QTest::qWait(200);
    QCOMPARE(qev.log, QStringList{QStringLiteral("open")});
}

void TestWebSocket::invalidateIsFinal()
{
    LocalServer server(true, m_serverTls);
    Events ev;
    PlainWebSocket socket;
    ev.attach(socket);
    socket.connect(server.url(QStringLiteral("wss")));
    QTRY_COMPARE(ev.count(QStringLiteral("open")), 1);
    socket.invalidate();
    QVERIFY(!socket.isOpen());
    QVERIFY(!socket.send(QStringLiteral("x")));
    QTRY_COMPARE(server.peerCloseCodes.size(), 1);
    socket.connect(server.url(QStringLiteral("wss")));
    QTest::qWait(300);
    QCOMPARE(server.peers.size(), 1); // never connected again
    QCOMPARE(ev.log, QStringList{QStringLiteral("open")});
}

void TestWebSocket::messageKindsInOrder()
{
    LocalServer server(false, m_serverTls);
    Events ev;
    PlainWebSocket socket;
    ev.attach(socket);
    socket.connect(server.url(QStringLiteral("ws")));
    QTRY_VERIFY(server.last());
    QTRY_COMPARE(ev.count(QStringLiteral("open")), 1);
    QWebSocket *peer = server.last();
    peer->sendTextMessage(QStringLiteral(R"({"a":1})"));
    peer->sendBinaryMessage(QByteArray::fromHex("00000001"));
    peer->sendBinaryMessage(QByteArray());            // empty: no callback
    peer->sendBinaryMessage(QByteArray("{\"a\":2}")); // binary stays binary, braces or not
    peer->sendTextMessage(QStringLiteral("中文"));
    QTRY_COMPARE(ev.log.size(), 5);
    QCOMPARE(ev.log, (QStringList{QStringLiteral("open"), QStringLiteral(R"(text:{"a":1})"),
                                  QStringLiteral("binary:00000001"), QStringLiteral("binary:7b2261223a327d"),
                                  QStringLiteral("text:中文")}));
}

// A peer that goes quiet without closing fails the socket once a keep-alive ping hears nothing back
// by the next one: within two intervals of its last sign of life, never sooner than one. Pongs and
// whole messages are signs of life; the bytes of a message that never ends are not.
void TestWebSocket::keepAliveDeadline_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("oncePongHeard"); // the video socket's deadline
    QTest::addColumn<bool>("beforeOpen");    // the keep-alive is started before the socket opens
    QTest::addColumn<bool>("fails");
    QTest::newRow("answers pings, says nothing") << QStringLiteral("local") << false << false << false;
    QTest::newRow("answers no ping, sends whole messages")
        << QStringLiteral("/flood?kind=ack&rate=40&n=100000") << false << false << false;
    QTest::newRow("half-open: answers nothing after its acknowledgement")
        << QStringLiteral("/gateway?control=mute") << false << false << true;
    QTest::newRow("message begun, a byte now and then, never finished")
        << QStringLiteral("/gateway?video=stall&frames=5&everyMs=20") << false << false << true;
    // A peer that never answered a ping is never given up by the video socket's deadline (pings
    // are owed on the control socket only); one that answered once is given up as always. Forty
    // pictures at 30 a second outlast the first timed ping.
    QTest::newRow("video socket: never answers a ping, still screen")
        << QStringLiteral("/gateway?video=still&frames=5&videoPings=ignore") << true << false << false;
    QTest::newRow("video socket: never answers a ping, half-open")
        << QStringLiteral("/gateway?video=mute&frames=5&videoPings=ignore") << true << false << false;
    QTest::newRow("video socket: answered, then half-open")
        << QStringLiteral("/gateway?video=mute&frames=40") << true << false << true;
    QTest::newRow("video socket: answered, then a message never finished")
        << QStringLiteral("/gateway?video=stall&frames=40&everyMs=20") << true << false << true;
    // Five pictures end before the first timed ping, and the frame after them holds every pong
    // back: only the ping sent as the keep-alive starts, or as the socket opens, is answered.
    QTest::newRow("video socket: frame held before the first timed ping")
        << QStringLiteral("/gateway?video=hold&frames=5") << true << false << true;
    QTest::newRow("video socket: frame held before the first timed ping, kept alive from the start")
        << QStringLiteral("/gateway?video=hold&frames=5") << true << true << true;
}

void TestWebSocket::keepAliveDeadline()
{
    QFETCH(QString, peer);
    QFETCH(bool, oncePongHeard);
    QFETCH(bool, beforeOpen);
    QFETCH(bool, fails);
    constexpr int kIntervalMs = 400;
    LocalServer server(false, m_serverTls);
    QElapsedTimer clock;
    clock.start();
    qint64 lastHeard = -1; // the last whole message
    qint64 failedAt = -1;
    int failures = 0;
    int messages = 0;
    QString failure;
    PlainWebSocket socket;
    const auto keepAlive = [&] {
        socket.startKeepAlive(kIntervalMs / 1000.0, oncePongHeard ? PlainWebSocket::Deadline::OncePongHeard
                                                                  : PlainWebSocket::Deadline::Always);
    };
    socket.onOpen = [&] {
        socket.send(QString::fromUtf8(MediaProtocol::connectMessage(QStringLiteral("t"))));
        if (peer.contains(QLatin1String("video=")))
            socket.send(QStringLiteral(
                R"({"action":"screen/stream","body":{"w":64,"h":64,"bps":200000,"fps":30,"gop":100000}})"));
        if (!beforeOpen)
            keepAlive();
    };
    const auto heard = [&] {
        ++messages;
        lastHeard = clock.elapsed();
    };
    socket.onText = [&](const QString &) { heard(); };
    socket.onBinary = [&](const QByteArray &) { heard(); };
    socket.onFailure = [&](const QString &e) {
        ++failures;
        failure = e;
        failedAt = clock.elapsed();
    };
    socket.onClose = [&](bool, const std::optional<QString> &) { ++failures; };
    socket.connect(peer == QLatin1String("local") ? server.url(QStringLiteral("ws")) : QUrl(hostile(peer)));
    if (beforeOpen)
        keepAlive();
    if (!fails) {
        QTest::qWait(8 * kIntervalMs); // the span looked at: eight intervals
        QCOMPARE(failures, 0);
        QVERIFY(socket.isOpen());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(failures > 0, 10 * kIntervalMs);
    QTest::qWait(kIntervalMs);
    QCOMPARE(failures, 1);
    QCOMPARE(failure, PlainWebSocket::keepAliveFailureText());
    QVERIFY(!socket.isOpen());
    QVERIFY2(messages >= (peer.contains(QLatin1String("video=")) ? 6 : 1), "the peer spoke first");
    const qint64 silence = failedAt - lastHeard;
    QVERIFY2(silence >= kIntervalMs * 9 / 10, qPrintable(QString::number(silence)));
    QVERIFY2(silence <= 2 * kIntervalMs + 1000, qPrintable(QString::number(silence)));
}

// Qt's WebSocket layer gives up on a frame that stops arriving for about 5 s and closes the
// connection itself, going through the same closing state as a close frame from the peer. Nothing
// came from the peer: it is a failure (and a reconnect for the owner), never a clean close, which
// would read as a takeover; on wss its code 1001 would even count as clean. A pause shorter than
// Qt's limit changes nothing.
void TestWebSocket::stalledReadIsFailure_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("keepAliveMs"); // 0: none
    QTest::addColumn<QString>("failure"); // empty: the socket stays
    const QString readTimeout = PlainWebSocket::readTimeoutFailureText();
    QTest::newRow("ws: frame begun, not a byte more") << "ws"
                                                      << "/gateway?frames=3&video=hold" << 0 << readTimeout;
    QTest::newRow("ws: frame begun, close unanswered")
        << "ws"
        << "/gateway?frames=3&video=stall&everyMs=600000" << 0 << readTimeout;
    QTest::newRow("ws: frame resumes after 6 s")
        << "ws"
        << "/gateway?frames=3&video=pause&pauseMs=6000" << 0 << readTimeout;
    QTest::newRow("ws: between fragments") << "ws"
                                           << "/gateway?frames=3&video=fragment" << 0 << readTimeout;
    QTest::newRow("ws: between fragments, pings answered")
        << "ws"
        << "/gateway?frames=3&video=fragment" << 300 << PlainWebSocket::keepAliveFailureText();
    QTest::newRow("wss: frame begun, not a byte more") << "wss"
                                                       << "/gateway?frames=3&video=hold" << 0 << readTimeout;
    QTest::newRow("wss: between fragments") << "wss"
                                            << "/gateway?frames=3&video=fragment" << 0 << readTimeout;
    QTest::newRow("ws: frame resumes after 2 s")
        << "ws"
        << "/gateway?frames=3&video=pause&pauseMs=2000" << 0 << QString();
}

void TestWebSocket::stalledReadIsFailure()
{
    QFETCH(QString, scheme);
    QFETCH(QString, peer);
    QFETCH(int, keepAliveMs);
    QFETCH(QString, failure);
    Events ev;
    int pictures = 0;
    PlainWebSocket socket;
    ev.attach(socket);
    socket.onBinary = [&](const QByteArray &) { ++pictures; };
    socket.onOpen = [&] {
        ev.log << QStringLiteral("open");
        socket.send(QString::fromUtf8(MediaProtocol::connectMessage(QStringLiteral("t"))));
        socket.send(QStringLiteral(
            R"({"action":"screen/stream","body":{"w":64,"h":64,"bps":200000,"fps":30,"gop":100000}})"));
        if (keepAliveMs > 0)
            socket.startKeepAlive(keepAliveMs / 1000.0);
    };
    socket.connect(QUrl(hostile(peer, scheme)));
    QTRY_VERIFY(pictures >= 3);
    if (failure.isEmpty()) {
        // The rest of the frame, and pictures after it.
        QTRY_VERIFY_WITH_TIMEOUT(pictures >= 10, 8000);
        QVERIFY(socket.isOpen());
        QCOMPARE(ev.count(QStringLiteral("failure")), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(ev.log.size() > 2, 12000);
    QTest::qWait(200); // exactly one report
    QCOMPARE(ev.log.mid(2), QStringList{QStringLiteral("failure")});
    QCOMPARE(ev.failure, failure);
    QVERIFY(!socket.isOpen());
}

// What tells a close Qt's WebSocket layer began from a close frame the peer sent: Qt's own words
// for a failed read, or a code no close frame carries.
void TestWebSocket::ownLayerCloses_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("own");
    QTest::newRow("read time-out") << 1001 << "Timeout when reading data from socket." << true;
    QTest::newRow("read error") << 1001 << "Error occurred while reading from the network: Connection reset"
                                << true;
    QTest::newRow("read error, reason cut short")
        << 1001 << "Error occurred while reading from the network: " << true;
    QTest::newRow("1006, whatever the words")
        << 1006 << "Something went wrong during reading from the network." << true;
    QTest::newRow("peer: bare 1001") << 1001 << QString() << false;
    QTest::newRow("peer: 1001 superseded") << 1001 << "superseded" << false;
    QTest::newRow("peer: 1000 with Qt's words") << 1000 << "Timeout when reading data from socket." << false;
    QTest::newRow("peer: 1001, the words inside a longer text")
        << 1001 << "gateway: Timeout when reading data from socket." << false;
}

void TestWebSocket::ownLayerCloses()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(bool, own);
    QCOMPARE(PlainWebSocket::isOwnLayerClose(code, reason), own);
}

QTEST_GUILESS_MAIN(TestWebSocket)
#include "tst_websocket.moc"

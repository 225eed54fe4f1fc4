/*
 * Accepts media sockets on a plain and a TLS server and keeps what their connections share: the
 * switches for coming faults, the recorded touches and the counters. accept() wraps each socket in
 * a MediaConnection, which calls back to report touches and to ask whether a fault is due. The
 * control endpoints fill the switches and the take functions use them up, with key 0 standing for
 * every phone. listen() has to succeed before the addresses are known, and reset() clears the
 * shared state while the servers keep listening.
 */
#include "media/MediaGateway.h"

#include "core/SimContext.h"
#include "media/H264Encoder.h"
#include "media/MediaConnection.h"
#include "media/MediaTokens.h"
#include "thumbs/PhoneScreen.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
// The brackets keep the colons of an IPv6 address apart from the port: "::1" becomes "[::1]".
QString hostText(const QHostAddress &host)
{
    return host.protocol() == QAbstractSocket::IPv6Protocol
               ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
               : host.toString();
}

} // namespace

MediaGateway::MediaGateway(SimContext &context) : QObject(context.owner), m_world(context.world)
{
    m_ws = new QWebSocketServer(QStringLiteral("zelqora-sim media"), QWebSocketServer::NonSecureMode, this);
    m_wss = new QWebSocketServer(QStringLiteral("zelqora-sim media"), QWebSocketServer::SecureMode, this);
    m_wss->setSslConfiguration(context.tls);
    connect(m_ws, &QWebSocketServer::newConnection, this, [this] { accept(m_ws, false); });
    connect(m_wss, &QWebSocketServer::newConnection, this, [this] { accept(m_wss, true); });
    installControl(context);
    warmUp();
}

void MediaGateway::warmUp()
{
    // The first picture of the first stream should not pay for loading fonts and the encoder.
    H264Encoder encoder;
    QString error;
    // A failure here is passed over, as a real stream opens its own encoder and reports its own
    // error.
    if (encoder.open(QSize(64, 64), 200000, 30, 100, &error))
        encoder.encode(
            PhoneScreen::render(0, QStringLiteral("warm-up"), QSize(64, 64), QDateTime::currentDateTime()),
            true);
}

MediaGateway::~MediaGateway()
{
    // The tokens are kept outside this object, so they would otherwise outlive it.
    MediaTokens::clear();
}

bool MediaGateway::listen(const QHostAddress &host, QJsonObject &ready, QString *error)
{
    // Port 0 lets the system choose, so the real number can be read only after listening. The
    // addresses are published once both servers are up, never just one of the pair.
    if (!m_ws->listen(host, 0)) {
        *error = QStringLiteral("media gateway (ws) cannot listen: ") + m_ws->errorString();
        return false;
    }
    if (!m_wss->listen(host, 0)) {
        *error = QStringLiteral("media gateway (wss) cannot listen: ") + m_wss->errorString();
        return false;
    }
    const QString ws = QStringLiteral("ws://%1:%2/media").arg(hostText(host)).arg(m_ws->serverPort());
    const QString wss = QStringLiteral("wss://%1:%2/media").arg(hostText(host)).arg(m_wss->serverPort());
    MediaTokens::setAddresses(ws, wss);
    ready.insert(QStringLiteral("mediaWs"), ws);
    ready.insert(QStringLiteral("mediaWss"), wss);
    return true;
}

void MediaGateway::accept(QWebSocketServer *server, bool secure)
{
    // One signal may stand for several waiting sockets, so the queue is drained until it returns
    // null.
    while (QWebSocket *socket = server->nextPendingConnection()) {
        ++m_connects;
        auto *conn = new MediaConnection(socket, this, secure);
        m_connections.append(conn);
        // finished() is emitted by the connection itself, so it must not be deleted on the spot;
        // deleteLater() waits until its own code has returned.
        connect(conn, &MediaConnection::finished, this, [this](MediaConnection *c) {
            m_connections.removeAll(c);
            c->deleteLater();
        });
    }
}

void MediaGateway::reset()
{
    // Tokens die with the reset; so do the sockets they opened.
    MediaTokens::clear();
    for (const auto &c : std::as_const(m_connections)) {
        if (c)
            c->drop();
    }
    m_pending.clear();
    m_touches.clear();
    m_connects = 0;
    m_refused = 0;
    m_ack = {};
}

QString MediaGateway::deviceName(qint64 deviceId) const
{
    for (const Device &d : m_world.devices) {
        if (d.id == deviceId)
            return d.name;
    }
    return {};
}

void MediaGateway::noteTouch(const Touch &touch)
{
    m_touches.append(touch);
}

QList<MediaGateway::Touch> MediaGateway::recentTouches(qint64 deviceId, int count) const
{
    QList<Touch> out;
    // Walks back from the newest touch and prepends, so the result is oldest first. With touches
    // A, B, C and a count of 2 it is B, C; the drawing code relies on the newest being last.
    for (qsizetype i = m_touches.size() - 1; i >= 0 && out.size() < count; --i) {
        if (m_touches[i].deviceId == deviceId)
            out.prepend(m_touches[i]);
    }
    return out;
}

bool MediaGateway::takeIgnoreWash(qint64 deviceId)
{
    // The phone's own switch is used before the one for all phones.
    for (const qint64 key : {deviceId, qint64(0)}) {
        auto it = m_pending.find(key);
        if (it == m_pending.end() || it->ignoreWash == 0)
            continue;
        // A count of 2 ignores two repeats and then runs out. A negative value is not counted down
        // and so stays in force.
        if (it->ignoreWash > 0)
            --it->ignoreWash;
        return true;
    }
    return false;
}

MediaGateway::Damage MediaGateway::takeDamage(qint64 deviceId)
{
    for (const qint64 key : {deviceId, qint64(0)}) {
        auto it = m_pending.find(key);
        if (it == m_pending.end())
            continue;
        // Corruption goes first: with one of each pending, the first unit is scrambled, the second
        // cut short, and the third falls through to key 0.
        if (it->corrupt > 0) {
            --it->corrupt;
            return Damage::Corrupt;
        }
        if (it->truncate > 0) {
            --it->truncate;
            return Damage::Truncate;
        }
    }
    return Damage::None;
}

QList<MediaConnection *> MediaGateway::connectionsOf(qint64 deviceId) const
{
    QList<MediaConnection *> out;
    for (const auto &c : m_connections) {
        // Sockets that have not authenticated still have device 0, so they are found only when all
        // are asked for.
        if (c && (deviceId == 0 || c->deviceId() == deviceId))
            out.append(c);
    }
    return out;
}

/*
 * Carries one accepted WebSocket through its life: a connect message first, then touches or H.264
 * pictures of a drawn phone screen. onText() settles the token before it acts on other messages,
 * and a stream request opens the encoder and starts the timer. Timer ticks, stream requests and
 * resize() all meet in produce(), which draws, encodes, and then either holds the units during a
 * stall or hands them to sendAccessUnit(). The gateway supplies the pending faults and the recent
 * touches, and it learns of the socket's end through finished().
 */
#include "media/MediaConnection.h"

#include "media/MediaGateway.h"
#include "media/MediaTokens.h"
#include "thumbs/PhoneScreen.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {
// stall() and produce() both read this clock, so a stall's deadline and the time it is compared
// with share one scale.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString jsonText(const QJsonObject &obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

// A number sent as text ("30") or with a fraction (30.5) counts as missing and gives the fallback.
int intMember(const QJsonObject &obj, const char *name, int fallback)
{
    const QJsonValue v = obj.value(QLatin1String(name));
    return v.isDouble() ? v.toInt(fallback) : fallback;
}
} // namespace

MediaConnection::MediaConnection(QWebSocket *socket, MediaGateway *gateway, bool secure)
    : QObject(gateway), m_socket(socket), m_gateway(gateway), m_secure(secure)
{
    // The socket is reparented so that it is destroyed together with this object, which itself
    // belongs to the gateway.
    m_socket->setParent(this);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MediaConnection::tick);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &MediaConnection::onText);
    // Both a clean close and an abort end up here. The timer stops before finished() goes out,
    // because the gateway answers that signal by scheduling this object for deletion.
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        m_timer.stop();
        emit finished(this);
    });
}

MediaConnection::~MediaConnection() = default;

// The picture counts are of units sent, so units held back by a stall show up only once they go
// out.
QJsonObject MediaConnection::state() const
{
    const char *role = m_role == Role::Video ? "video" : m_role == Role::Control ? "control" : "pending";
    return QJsonObject{
        {QStringLiteral("deviceId"), m_deviceId},
        {QStringLiteral("role"), QLatin1String(role)},
        {QStringLiteral("secure"), m_secure},
        {QStringLiteral("streamRequests"), m_streamRequests},
        {QStringLiteral("washesIgnored"), m_washesIgnored},
        {QStringLiteral("frames"), m_frames},
        {QStringLiteral("keyFrames"), m_keyFrames},
        {QStringLiteral("damaged"), m_damaged},
        {QStringLiteral("w"), m_size.width()},
        {QStringLiteral("h"), m_size.height()},
        {QStringLiteral("bps"), m_bps},
        {QStringLiteral("fps"), m_fps},
        {QStringLiteral("gop"), m_gop},
    };
}

void MediaConnection::refuse(const QString &why)
{
    m_gateway->noteRefused();
    std::fprintf(stderr, "zelqora-sim: media socket refused: %s\n", qPrintable(why));
    m_socket->sendTextMessage(
        jsonText({{QStringLiteral("action"), QStringLiteral("error")},
                  {QStringLiteral("body"), QJsonObject{{QStringLiteral("message"), why}}}}));
    drop(); // never a clean close: that would read as a takeover
}

void MediaConnection::onText(const QString &text)
{
    // Text that is not a JSON object parses to an empty one. Its action is then empty, so before
    // authentication it is refused and afterwards it is ignored.
    const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString action = msg.value(QStringLiteral("action")).toString();
    const QJsonObject body = msg.value(QStringLiteral("body")).toObject();
    if (!m_authenticated) {
        if (action != QLatin1String("websocket/connect")) {
            refuse(QStringLiteral("connect message expected"));
            return;
        }
        const std::optional<qint64> device =
            MediaTokens::deviceFor(body.value(QStringLiteral("token")).toString());
        if (!device) {
            refuse(QStringLiteral("media token refused"));
            return;
        }
        m_authenticated = true;
        m_deviceId = *device;
        const MediaGateway::AckSwitch ack = m_gateway->ackSwitch();
        if (ack.refuse) {
            refuse(QStringLiteral("connect refused"));
            return;
        }
        // An absent text means the standard reply, while a present but empty one means no reply at
        // all. The socket counts as authenticated in either case.
        const QString reply = ack.text.value_or(
            jsonText({{QStringLiteral("action"), QStringLiteral("websocket/connect")},
                      {QStringLiteral("body"), QJsonObject{{QStringLiteral("ok"), true}}}}));
        if (reply.isEmpty())
            return;
        // Later messages are handled while the reply is still waiting, since m_authenticated is
        // already set. The timer is bound to this object, so nothing is sent if the connection is
        // deleted first.
        if (ack.delayMs > 0)
            QTimer::singleShot(ack.delayMs, this, [this, reply] { m_socket->sendTextMessage(reply); });
        else
            m_socket->sendTextMessage(reply);
        return;
    }
    if (action == QLatin1String("screen/stream")) {
        onStreamRequest(body);
    } else if (action.startsWith(QLatin1String("touch/"))) {
        // Only a socket without a role becomes a control socket; touches that arrive on a video
        // socket leave it a video socket.
        if (m_role == Role::Pending)
            m_role = Role::Control;
        m_gateway->noteTouch(MediaGateway::Touch{
            m_deviceId, action, intMember(body, "x", 0), intMember(body, "y", 0), intMember(body, "finger", 0),
            text, qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count())});
    }
}

void MediaConnection::onStreamRequest(const QJsonObject &body)
{
    m_role = Role::Video;
    ++m_streamRequests;
    // The first stream request on a socket is never ignored, and the count is tested first so that
    // it does not use up a waiting switch. An ignored repeat leaves the settings, the encoder and
    // the timer as they were.
    if (m_streamRequests > 1 && m_gateway->takeIgnoreWash(m_deviceId)) {
        ++m_washesIgnored;
        return;
    }
    const QSize size(std::max(16, intMember(body, "w", 750)), std::max(16, intMember(body, "h", 1334)));
    const int bps = intMember(body, "bps", 1800000);
    // The lower bound of 1 also protects the division that sets the timer: 30 fps gives 33 ms, 60
    // fps gives 16 ms.
    const int fps = std::clamp(intMember(body, "fps", 30), 1, 60);
    const int gop = std::max(1, intMember(body, "gop", 100000));
    // A repeated request with the same settings keeps the encoder and just gets a fresh key frame.
    // This must be compared before the members below take the new values.
    const bool changed =
        !m_encoder.isOpen() || size != m_size || bps != m_bps || fps != m_fps || gop != m_gop;
    m_size = size;
    m_bps = bps;
    m_fps = fps;
    m_gop = gop;
    if (changed && !openEncoder())
        return;
    m_timer.start(1000 / m_fps);
    produce(true); // every stream request is answered with a key frame and its parameter sets
}

bool MediaConnection::openEncoder()
{
    QString error;
    if (!m_encoder.open(m_size, m_bps, m_fps, m_gop, &error)) {
        sendError(error);
        return false;
    }
    return true;
}

void MediaConnection::tick()
{
    produce(false);
}

QImage MediaConnection::screen()
{
    // The screen itself changes once a second (its clock); only the overlay is drawn per frame.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 second = now.toSecsSinceEpoch();
    if (m_base.size() != m_size || second != m_baseSecond) {
        m_base = PhoneScreen::render(m_deviceId, m_gateway->deviceName(m_deviceId), m_size, now);
        m_baseSecond = second;
    }
    // The overlay is painted on a deep copy. Drawing on m_base itself would leave old bars and
    // touches in the cached picture until the next second.
    QImage image = m_base.copy();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A bar that moves every frame, so consecutive pictures always differ.
    p.fillRect(QRect((m_frames * 7) % std::max(1, m_size.width()), m_size.height() - 12, 40, 8), Qt::white);
    // The latest touches, newest brightest, in the stream's own pixels.
    const QList<MediaGateway::Touch> touches = m_gateway->recentTouches(m_deviceId, 5);
    for (qsizetype i = 0; i < touches.size(); ++i) {
        const auto &t = touches[i];
        // The list runs from oldest to newest. With five touches the alphas are 95, 135, 175, 215
        // and 255, so raising the limit of five far enough would take them below zero.
        const int alpha = 255 - int(touches.size() - 1 - i) * 40;
        p.setPen(QPen(QColor(255, 255, 255, alpha), 3));
        p.setBrush(t.action == QLatin1String("touch/up") ? QColor(255, 80, 80, alpha / 2)
                                                         : QColor(80, 200, 255, alpha / 2));
        p.drawEllipse(QPoint(t.x, t.y), 22, 22);
    }
    return image;
}

void MediaConnection::produce(bool key)
{
    if (!m_encoder.isOpen())
        return;
    const bool stalled = nowMs() < m_stallUntilMs;
    // A key frame passes this test even without burst, so a stream request or resize() during a
    // stall is still encoded. Its units are held and go out afterwards.
    if (stalled && !m_burst && !key)
        return; // nothing is made while the phone stalls
    // One call may yield no unit or several; they all carry the key flag of the call that made
    // them.
    const QList<QByteArray> units = m_encoder.encode(screen(), key);
    for (const QByteArray &au : units) {
        if (stalled)
            m_held.append({au, key});
        else
            sendAccessUnit(au, key);
    }
}

void MediaConnection::sendAccessUnit(QByteArray au, bool key)
{
    // Held units leave before the new one, which keeps the decoding order. The list is emptied by
    // the exchange before the recursive calls, so those find nothing held and do not recurse
    // further. No timer releases the units: they wait for the first unit sent after the stall.
    if (!m_held.isEmpty()) {
        const auto held = std::exchange(m_held, {});
        for (const auto &[unit, wasKey] : held)
            sendAccessUnit(unit, wasKey);
    }
    // Asked once per unit, so a held unit takes its damage when it is sent, not when it was
    // encoded.
    switch (m_gateway->takeDamage(m_deviceId)) {
    case MediaGateway::Damage::Corrupt: {
        // Keep the head (start codes, slice header) and scramble the rest.
        quint32 seed = 2166136261u;
        // A unit of 900 bytes keeps its first 300. The seed is fixed and the arithmetic wraps at
        // 32 bits, so the same unit is always scrambled the same way.
        for (qsizetype i = au.size() / 3; i < au.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            au[i] = char(seed >> 24);
        }
        ++m_damaged;
        break;
    }
    case MediaGateway::Damage::Truncate:
        // 1000 bytes become 400. At least 8 are kept, and a unit already shorter than that stays
        // whole.
        au.truncate(std::max<qsizetype>(8, au.size() * 4 / 10));
        ++m_damaged;
        break;
    case MediaGateway::Damage::None:
        break;
    }
    m_socket->sendBinaryMessage(au);
    ++m_frames;
    if (key)
        ++m_keyFrames;
}

void MediaConnection::sendError(const QString &text)
{
    m_socket->sendTextMessage(
        jsonText({{QStringLiteral("action"), QStringLiteral("error")},
                  {QStringLiteral("body"), QJsonObject{{QStringLiteral("message"), text}}}}));
}

void MediaConnection::supersede()
{
    // Stopped first so that no further picture is queued behind the close.
    m_timer.stop();
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("superseded"));
}

void MediaConnection::drop()
{
    m_timer.stop();
    // abort() discards what is still buffered, so the flush gives an error text from refuse() its
    // chance to leave.
    m_socket->flush();
    m_socket->abort();
}

void MediaConnection::resize(QSize size)
{
    if (m_role != Role::Video)
        return;
    // The new size replaces the one the client asked for. If the client then repeats its old
    // request, the sizes differ and the encoder is opened again at the old size.
    m_size = QSize(std::max(16, size.width()), std::max(16, size.height()));
    if (openEncoder())
        produce(true);
}

void MediaConnection::stall(int ms, bool burst)
{
    // A new stall replaces the running one and does not add to it. Zero or a negative value sets
    // the deadline to now, which ends the stall.
    m_stallUntilMs = nowMs() + std::max(0, ms);
    m_burst = burst;
}

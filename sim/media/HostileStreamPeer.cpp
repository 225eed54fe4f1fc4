/*
 * Plays the server side of a WebSocket after the handshake, writing frames by hand so that they
 * can be broken off midway. take() cuts client bytes into frames and onFrame() answers pings and
 * closes, while onText() acknowledges a connect or starts the video. From then on the timer drives
 * tick(), which sends encoded pictures until the Mode's count is reached and then lets
 * afterPictures() begin the chosen failure. m_muted ends traffic both ways, and m_inFrame marks a
 * frame left open on the wire, during which send() writes nothing.
 */
#include "media/HostileStreamPeer.h"

#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <algorithm>

namespace {
// Client messages are connect, stream and touch texts; anything far larger is no client of ours.
constexpr qint64 kMaxClientFrame = 1 << 20;

// A missing member or one that is not a number gives the fallback, and so does a number that is
// not whole, such as 30.5.
int intMember(const QJsonObject &obj, const char *name, int fallback)
{
    const QJsonValue v = obj.value(QLatin1String(name));
    return v.isDouble() ? v.toInt(fallback) : fallback;
}
} // namespace

QByteArray hostileQueryValue(const QByteArray &target, const QByteArray &name)
{
    const qsizetype q = target.indexOf('?');
    if (q < 0)
        return {};
    for (const QByteArray &pair : target.mid(q + 1).split('&')) {
        // The '=' belongs to the comparison, so that "control" does not match "controlMuteMs=5".
        // The first match wins, and its value is returned without percent-decoding.
        if (pair.startsWith(QByteArray(name + '=')))
            return pair.mid(name.size() + 1);
    }
    return {};
}

QByteArray hostileFrameHead(quint8 first, qint64 length)
{
    QByteArray head;
    head.append(char(first));
    // Up to 125 the length fits in the byte itself; 126 announces two length bytes and 127 eight,
    // high byte first. A length of 300 is written as 126, 1, 44. The mask bit stays 0, as it must
    // in frames from a server.
    if (length < 126) {
        head.append(char(length));
    } else if (length < 65536) {
        head.append(char(126));
        head.append(char(length >> 8)).append(char(length & 0xFF));
    } else {
        head.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            head.append(char((length >> shift) & 0xFF));
    }
    return head;
}

HostileStreamPeer::Mode HostileStreamPeer::Mode::fromTarget(const QByteArray &target)
{
    Mode mode;
    const QByteArray video = hostileQueryValue(target, "video");
    static const QList<std::pair<QByteArray, Video>> kVideo{{"stall", Video::Stall},
                                                            {"mute", Video::Mute},
                                                            {"hold", Video::Hold},
                                                            {"pause", Video::Pause},
                                                            {"fragment", Video::Fragment}};
    for (const auto &[name, value] : kVideo) {
        if (video == name)
            mode.video = value;
    }
    mode.controlMute = hostileQueryValue(target, "control") == "mute";
    mode.controlHold = hostileQueryValue(target, "control") == "hold";
    mode.videoDeaf = hostileQueryValue(target, "videoPings") == "ignore";
    // ok is true only for a readable number, so a missing or garbled value keeps the Mode's
    // default. Readable values are raised to their minimum: frames=0 becomes 1.
    bool ok = false;
    if (const int n = hostileQueryValue(target, "frames").toInt(&ok); ok)
        mode.frames = std::max(1, n);
    if (const qint64 n = hostileQueryValue(target, "bytes").toLongLong(&ok); ok)
        mode.stallBytes = std::max<qint64>(1, n);
    if (const int n = hostileQueryValue(target, "everyMs").toInt(&ok); ok)
        mode.everyMs = std::max(1, n);
    if (const int n = hostileQueryValue(target, "pauseMs").toInt(&ok); ok)
        mode.pauseMs = std::max(0, n);
    if (const int n = hostileQueryValue(target, "controlMuteMs").toInt(&ok); ok)
        mode.controlMuteMs = std::max(0, n);
    return mode;
}

// The socket becomes the QObject parent, so the peer is deleted along with it.
HostileStreamPeer::HostileStreamPeer(QTcpSocket *socket, Mode mode)
    : QObject(socket), m_socket(socket), m_mode(mode)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HostileStreamPeer::tick);
}

void HostileStreamPeer::take(const QByteArray &bytes)
{
    if (m_muted)
        return; // a half-open peer: what the client sends goes nowhere
    m_in += bytes;
    // One read may bring part of a frame or several frames. Complete ones are taken off the front
    // of m_in; a partial one stays and is parsed again from its start when more bytes arrive.
    // m_muted is tested each time because a close frame can set it in onFrame().
    while (m_in.size() >= 2 && !m_muted) {
        const auto at = [this](qsizetype i) { return quint8(m_in.at(i)); };
        const quint8 opcode = at(0) & 0x0F;
        const bool masked = at(1) & 0x80;
        qint64 length = at(1) & 0x7F;
        qsizetype pos = 2;
        if (length == 126) {
            if (m_in.size() < 4)
                return;
            length = (qint64(at(2)) << 8) | at(3);
            pos = 4;
        } else if (length == 127) {
            if (m_in.size() < 10)
                return;
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | at(i);
            pos = 10;
        }
        // An eight-byte length with its top bit set comes out negative. Both cases end the
        // connection without waiting for the payload.
        if (length < 0 || length > kMaxClientFrame) {
            m_socket->abort();
            return;
        }
        const qsizetype maskAt = pos;
        if (masked)
            pos += 4;
        if (m_in.size() < pos + length)
            return;
        QByteArray payload = m_in.mid(pos, length);
        if (masked) {
            // The four mask bytes repeat along the payload: byte 5 is combined with mask byte 1.
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload.at(i) ^ m_in.at(maskAt + i % 4));
        }
        m_in.remove(0, pos + length);
        onFrame(opcode, payload);
    }
}

// controlMute works only on a socket that was acknowledged and has not asked for video, once
// controlMuteMs has passed since the acknowledgement; videoDeaf concerns video sockets alone.
bool HostileStreamPeer::answersPings() const
{
    // A frame already begun cannot be interrupted: the pong would wait behind it for ever.
    const bool controlMuted =
        m_mode.controlMute && m_acked && !m_video && m_sinceAck.elapsed() >= m_mode.controlMuteMs;
    return !m_muted && !m_inFrame && !controlMuted && !(m_mode.videoDeaf && m_video);
}

void HostileStreamPeer::onFrame(quint8 opcode, const QByteArray &payload)
{
    switch (opcode) {
    case 0x1:
        onText(payload);
        break;
    case 0x8:
        // If neither branch applies, the close goes unanswered, as it does during a Stall frame or
        // on a deaf video socket.
        if (m_inFrame && (m_mode.video == Mode::Video::Hold || m_mode.controlHold)) {
            // No close frame can pass the unfinished one: the connection itself is the answer.
            m_timer.stop();
            m_muted = true;
            m_socket->disconnectFromHost();
        } else if (answersPings()) {
            // The first two bytes of a close payload are the status code, echoed here without the
            // reason text. This must come before m_muted is set, since send() is silent
            // afterwards.
            send(0x8, payload.left(2));
            m_timer.stop();
            m_muted = true; // nothing more either way
            m_socket->disconnectFromHost();
        }
        break;
    case 0x9:
        // A pong has to return the ping's payload unchanged.
        if (answersPings())
            send(0xA, payload);
        break;
    default:
        break;
    }
}

void HostileStreamPeer::onText(const QByteArray &text)
{
    const QJsonObject msg = QJsonDocument::fromJson(text).object();
    const QString action = msg.value(QLatin1String("action")).toString();
    if (action == QLatin1String("websocket/connect") && !m_acked) {
        send(0x1, R"({"action":"websocket/connect","body":{"ok":true}})");
        m_acked = true;
        m_sinceAck.start();
        if (m_mode.controlHold) {
            QTimer::singleShot(1000, this, [this] {
                // Checked after the delay, because the socket may have asked for video or closed
                // in that second.
                if (m_video || m_muted || m_inFrame || m_socket->state() != QAbstractSocket::ConnectedState)
                    return;
                const QByteArray text(R"({"action":"notice","body":{"text":"never finished"}})");
                // The head announces the whole text but only half follows, so the client keeps
                // waiting for the rest.
                m_socket->write(hostileFrameHead(0x81, text.size()) + text.left(text.size() / 2));
                m_inFrame = true;
            });
        }
    } else if (action == QLatin1String("screen/stream") && !m_video) {
        startStream(text);
    }
}

void HostileStreamPeer::startStream(const QByteArray &text)
{
    // Set before the encoder is opened, so a second stream request is ignored even if opening
    // fails.
    m_video = true;
    const QJsonObject body = QJsonDocument::fromJson(text).object().value(QLatin1String("body")).toObject();
    const QSize size(intMember(body, "w", 750), intMember(body, "h", 1334));
    const int fps = std::clamp(intMember(body, "fps", 30), 1, 60);
    QString error;
    if (!m_encoder.open(size, intMember(body, "bps", 1800000), fps, intMember(body, "gop", 100000), &error)) {
        send(0x1, QJsonDocument(
                      QJsonObject{{QStringLiteral("action"), QStringLiteral("error")},
                                  {QStringLiteral("body"), QJsonObject{{QStringLiteral("message"), error}}}})
                      .toJson(QJsonDocument::Compact));
        return;
    }
    // With fps between 1 and 60 the interval lies between 1000 and 16 ms; 30 gives 33 ms. The
    // direct tick() sends the first picture without waiting for the timer.
    m_timer.start(1000 / fps);
    tick();
}

QList<QByteArray> HostileStreamPeer::picture(bool key)
{
    QImage image(m_encoder.size(), QImage::Format_RGB32);
    // The hue moves 6 degrees with each picture, so neighbours differ, and returns to its start
    // after 60 pictures.
    image.fill(QColor::fromHsv((m_sent * 6) % 360, 160, 200));
    return m_encoder.encode(image, key);
}

void HostileStreamPeer::tick()
{
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_timer.stop();
        return;
    }
    // After a Pause m_resumed lifts the limit on pictures. Only the first picture is forced to be
    // a key picture.
    if (m_sent < m_mode.frames || m_resumed) {
        const QList<QByteArray> units = picture(m_sent == 0);
        ++m_sent;
        for (const QByteArray &unit : units)
            send(0x2, unit);
        return;
    }
    if (!m_afterPictures) {
        // A turn of its own, so the last picture is on its way before anything breaks.
        m_afterPictures = true;
        afterPictures();
        return;
    }
    if (!m_inFrame) {
        m_timer.stop();
        return;
    }
    // Only Stall keeps the timer running this far. Each turn adds one byte of the announced
    // payload, and the last one completes the frame, so pongs can pass again. With stallBytes 10
    // and everyMs 2000 that takes 20 seconds.
    m_socket->write(QByteArray(1, '\0'));
    if (++m_stallSent >= m_mode.stallBytes) {
        m_inFrame = false;
        m_timer.stop();
    }
}

void HostileStreamPeer::afterPictures()
{
    using Video = Mode::Video;
    switch (m_mode.video) {
    case Video::Still:
        m_timer.stop();
        break;
    case Video::Mute:
        m_timer.stop();
        m_muted = true;
        break;
    case Video::Stall:
        m_socket->write(hostileFrameHead(0x82, m_mode.stallBytes));
        m_inFrame = true;
        m_timer.setInterval(m_mode.everyMs);
        break;
    case Video::Hold:
    case Video::Pause:
    case Video::Fragment: {
        m_timer.stop();
        QByteArray unit = picture(false).join();
        // Both halves need at least one byte, even if the encoder returned nothing.
        if (unit.size() < 2)
            unit += QByteArray(2, '\0');
        const qsizetype half = unit.size() / 2;
        // m_inFrame stays false here: this frame is complete in itself, and control frames may
        // pass between the fragments of a message.
        if (m_mode.video == Video::Fragment) {
            // Binary, not final: a continuation frame should follow and never does.
            m_socket->write(hostileFrameHead(0x02, half) + unit.left(half));
            break;
        }
        m_socket->write(hostileFrameHead(0x82, unit.size()) + unit.left(half));
        m_inFrame = true;
        if (m_mode.video == Video::Pause) {
            // The rest fills the announced length, so the client gets a whole message, only late.
            // start() without an argument reuses the interval from startStream(), and tick() goes
            // on with pictures.
            QTimer::singleShot(m_mode.pauseMs, this, [this, rest = unit.mid(half)] {
                if (m_muted || m_socket->state() != QAbstractSocket::ConnectedState)
                    return;
                m_socket->write(rest);
                m_inFrame = false;
                m_resumed = true;
                m_timer.start();
            });
        }
        break;
    }
    }
}

void HostileStreamPeer::send(quint8 opcode, const QByteArray &payload)
{
    // A message that comes while a frame is open is dropped, not queued, because the client would
    // read its bytes as part of that frame's payload.
    if (m_muted || m_inFrame)
        return;
    // 0x80 marks the frame as final, so a text with opcode 1 starts with 0x81.
    m_socket->write(hostileFrameHead(quint8(0x80 | opcode), payload.size()) + payload);
}

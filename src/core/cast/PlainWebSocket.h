#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QTimer;
class QWebSocket;

// The one WebSocket client, for ws and wss alike. It lives on the thread that creates it; its
// callbacks run there. Every connection attempt is a generation: events of a replaced or
// closed generation never reach the owner, so closing or reconnecting produces no callback.
// Exactly one of onFailure and onClose ends a generation that ends by itself.
class PlainWebSocket : public QObject
{
    Q_OBJECT
public:
    explicit PlainWebSocket(QObject *parent = nullptr);
    ~PlainWebSocket() override; // same as invalidate()

    // Set before connect() and left alone afterwards.
    std::function<void()> onOpen;
    std::function<void(const QString &text)> onText;
    std::function<void(const QByteArray &data)> onBinary;
    std::function<void(const QString &error)> onFailure;
    // Only a close frame received from the peer. clean: on ws any close frame; on wss close code
    // 1000/1001; on both a reason containing "superseded" or "replaced" (any case). A dropped
    // connection, and a close that Qt's own WebSocket layer began (its read time-out, a read
    // error, a broken frame), are failures, never a close.
    std::function<void(bool clean, const std::optional<QString> &reason)> onClose;

    // Largest message (and frame) accepted from the peer; a larger one ends the generation as a
    // failure before it is buffered whole. Set before connect().
    static constexpr qint64 kDefaultMaxMessageBytes = 1 << 20;
    // Read from the network ahead of the owner, past one largest message.
    static constexpr qint64 kReadAheadBytes = 64 << 10;
    void setMaxIncomingMessageBytes(qint64 bytes) { m_maxMessageBytes = bytes; }

    // Starts a new generation (tearing down the old connection silently) and opens url.
    void connect(const QUrl &url);
    bool isOpen() const; // any thread
    // Queues one text message; false only when the socket is not open. Any thread.
    bool send(const QString &text);
    enum class Deadline
    {
        Always,        // from the first ping
        OncePongHeard, // only once the peer has answered a ping on this connection
    };
    // Replaces any running keep-alive timer by one that pings every intervalSeconds. A ping that
    // hears nothing back by the time the next one is due fails the generation: a peer that went
    // away without closing, or stalls in the middle of a message (which holds its pong back too),
    // is given up within two intervals of its last sign of life. Signs of life are whole messages,
    // and pongs while no message is half received (a peer that answers pings between the
    // fragments of a message it never finishes is stalled all the same); bytes of an unfinished
    // message are not. With OncePongHeard a peer that never answers pings is never given up by
    // the deadline: pings are asked of some peers on one socket only. The first ping goes out at
    // once on an open socket, or as the socket opens (before onOpen): a peer that answers pings
    // is held to the deadline from that answer on, not an interval later, by which time a
    // message it stopped sending half-way would hold the pong back. The deadline itself still
    // starts with the first timed ping. Call on the socket's thread.
    void startKeepAlive(double intervalSeconds, Deadline deadline = Deadline::Always);
    // The failure a keep-alive deadline ends a generation with.
    static QString keepAliveFailureText(); // "媒体网关无响应（心跳超时）"
    // The failure when Qt's WebSocket layer gave up on a frame that stopped arriving (about 5 s
    // without a byte in the middle of one).
    static QString readTimeoutFailureText(); // "媒体网关无响应（读取超时）"
    // Whether a close with this code and reason was begun by Qt's own WebSocket layer rather than
    // received from the peer: Qt gives its closes of a failed read its own words, and 1006 never
    // comes in a close frame (Qt turns it into a protocol error).
    static bool isOwnLayerClose(int code, const QString &reason);
    // One ping, if open; sets no deadline of its own.
    void sendPing();
    // Ends the current generation without any callback.
    void close(const std::optional<QString> &reason = std::nullopt);
    // Final teardown; the socket is never connected again.
    void invalidate();

private:
    enum class Scheme
    {
        Plain,
        Secure
    };
    void markOpen(qint64 gen);
    void fail(qint64 gen, const QString &error);
    void peerClosed(qint64 gen);
    void stopKeepAlive();
    void keepAliveTick(qint64 gen);
    bool isCurrent(qint64 gen) const;
    enum class Retire
    {
        Graceful,
        Abort
    };
    void retire(QWebSocket *ws, Retire how, const std::optional<QString> &reason);

    mutable QMutex m_lock; // guards the fields down to m_ws
    qint64 m_gen = 0;
    bool m_opened = false;
    bool m_closed = false;
    bool m_invalidated = false;
    QPointer<QWebSocket> m_ws;

    // Touched only on the socket's own thread.
    Scheme m_scheme = Scheme::Plain;
    qint64 m_maxMessageBytes = kDefaultMaxMessageBytes;
    bool m_peerClosing = false; // the current generation entered the closing state: the peer's close
                                // frame arrived, or Qt began a close of its own
    QTimer *m_pingTimer = nullptr;
    Deadline m_deadline = Deadline::Always;
    bool m_pingOutstanding = false; // the keep-alive's last ping awaits a sign of life
    bool m_heardSincePing = false;
    bool m_pongHeard = false;  // the current generation has answered a ping
    bool m_midMessage = false; // a fragment of a message came, its last one not yet
};

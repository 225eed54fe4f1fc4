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
    // clean: on ws any close frame; on wss close code 1000/1001; on both a reason containing
    // "superseded" or "replaced" (any case). A dropped connection is a failure, not a close.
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
    // Replaces any running keep-alive timer by one that pings every intervalSeconds. A ping that
    // hears nothing back by the time the next one is due fails the generation: a peer that went
    // away without closing, or stalls in the middle of a message (which holds its pong back too),
    // is given up within two intervals of its last sign of life. Signs of life are pongs and whole
    // messages; bytes of an unfinished message are not. Call on the socket's thread.
    void startKeepAlive(double intervalSeconds);
    // The failure a keep-alive deadline ends a generation with.
    static QString keepAliveFailureText(); // "媒体网关无响应（心跳超时）"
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
    bool m_peerClosing = false; // the peer's close frame arrived for the current generation
    QTimer *m_pingTimer = nullptr;
    bool m_pingOutstanding = false; // the keep-alive's last ping awaits a sign of life
    bool m_heardSincePing = false;
};

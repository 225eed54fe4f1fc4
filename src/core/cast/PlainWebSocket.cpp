#include "PlainWebSocket.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <iterator>

namespace {
// A closing socket gets this long to finish its close handshake before it is dropped.
constexpr int kRetireGraceMs = 2000;

bool reasonMeansTakeover(const QString &reason)
{
    return reason.contains(QLatin1String("superseded"), Qt::CaseInsensitive) ||
           reason.contains(QLatin1String("replaced"), Qt::CaseInsensitive);
}

// The words Qt's WebSocket layer closes a connection with when a read fails, its read time-out
// first. Matched in English and in the translation in force ("%1" stands for any text).
struct OwnCloseText
{
    const char *context;
    const char *source;
};
constexpr OwnCloseText kOwnReadFailures[] = {
    {"QWebSocketDataProcessor", "Timeout when reading data from socket."},
    {"QWebSocketFrame", "Error occurred while reading from the network: %1"},
    {"QWebSocketFrame", "Error occurred while reading header from the network: %1"},
    {"QWebSocketFrame", "Error while reading from the network: %1."},
    {"QWebSocketFrame", "Something went wrong during reading from the network."},
    {"QWebSocketFrame", "Some serious error occurred while reading from the network."},
};

bool matchesPattern(const QString &text, const QString &pattern)
{
    const qsizetype at = pattern.indexOf(QLatin1String("%1"));
    if (at < 0)
        return text == pattern;
    return text.size() >= pattern.size() - 2 && text.startsWith(pattern.left(at)) &&
           text.endsWith(pattern.mid(at + 2));
}

constexpr int kReadTimeout = 0; // its index in kOwnReadFailures

// Index into kOwnReadFailures, or -1.
int ownReadFailure(const QString &reason)
{
    for (int i = 0; i < int(std::size(kOwnReadFailures)); ++i) {
        const OwnCloseText &t = kOwnReadFailures[i];
        if (matchesPattern(reason, QLatin1String(t.source)) ||
            matchesPattern(reason, QCoreApplication::translate(t.context, t.source)))
            return i;
    }
    return -1;
}

bool isProtocolError(int code)
{
    return code == QWebSocketProtocol::CloseCodeProtocolError || code == QWebSocketProtocol::CloseCodeDatatypeNotSupported
           || code == QWebSocketProtocol::CloseCodeWrongDatatype || code == QWebSocketProtocol::CloseCodeTooMuchData;
}
} // namespace

PlainWebSocket::PlainWebSocket(QObject *parent) : QObject(parent) {}

PlainWebSocket::~PlainWebSocket()
{
    invalidate();
}

bool PlainWebSocket::isCurrent(qint64 gen) const
{
    QMutexLocker lock(&m_lock);
    return gen == m_gen && !m_closed;
}

void PlainWebSocket::connect(const QUrl &url)
{
    QPointer<QWebSocket> old;
    qint64 gen = 0;
    {
        QMutexLocker lock(&m_lock);
        if (m_invalidated)
            return;
        gen = ++m_gen;
        m_closed = false;
        m_opened = false;
        old = m_ws;
        m_ws = nullptr;
    }
    stopKeepAlive();
    if (old)
        retire(old, Retire::Graceful, std::nullopt);

    m_scheme = url.scheme().toLower() == QLatin1String("wss") ? Scheme::Secure : Scheme::Plain;
    m_peerClosing = false;
    m_pongHeard = false;
    m_midMessage = false;
    auto *ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Checked from each frame's header, so an oversized message is refused before it is read.
    ws->setMaxAllowedIncomingMessageSize(quint64(m_maxMessageBytes));
    ws->setMaxAllowedIncomingFrameSize(quint64(m_maxMessageBytes));
    // A reader slower than the peer would otherwise find ever more read ahead of it (up to the
    // system's TCP window): past one whole frame, reading pauses and TCP holds the peer back.
    ws->setReadBufferSize(m_maxMessageBytes + kReadAheadBytes);
    {
        QMutexLocker lock(&m_lock);
        m_ws = ws;
    }
    QObject::connect(ws, &QWebSocket::connected, this, [this, gen] { markOpen(gen); });
    // Qt hands over a message, and a pong, only once it has arrived whole: a peer that stalls
    // inside a frame shows no life here, however many of its bytes trickle in.
    QObject::connect(ws, &QWebSocket::textMessageReceived, this, [this, gen](const QString &text) {
        if (!isCurrent(gen))
            return;
        m_heardSincePing = true;
        if (m_scheme == Scheme::Plain && text.isEmpty())
            return;
        if (onText)
            onText(text);
    });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, this, [this, gen](const QByteArray &data) {
        if (!isCurrent(gen))
            return;
        m_heardSincePing = true;
        if (m_scheme == Scheme::Plain && data.isEmpty())
            return;
        if (onBinary)
            onBinary(data);
    });
    // A message's fragments arrive as frames before the message itself.
    const auto onFrame = [this, gen](bool isLastFrame) {
        if (isCurrent(gen))
            m_midMessage = !isLastFrame;
    };
    QObject::connect(ws, &QWebSocket::textFrameReceived, this,
                     [onFrame](const QString &, bool isLastFrame) { onFrame(isLastFrame); });
    QObject::connect(ws, &QWebSocket::binaryFrameReceived, this,
                     [onFrame](const QByteArray &, bool isLastFrame) { onFrame(isLastFrame); });
    QObject::connect(ws, &QWebSocket::pong, this, [this, gen] {
        if (!isCurrent(gen))
            return;
        m_pongHeard = true;
        if (!m_midMessage)
            m_heardSincePing = true;
    });
    QObject::connect(ws, &QWebSocket::stateChanged, this, [this, gen](QAbstractSocket::SocketState st) {
        // Qt enters the closing state on the peer's close frame before the connection goes
        // down, and also on a close it begins itself (told apart by its words, in peerClosed);
        // an abrupt drop reports its error first.
        if (st == QAbstractSocket::ClosingState && isCurrent(gen))
            m_peerClosing = true;
    });
    QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, gen, ws](QAbstractSocket::SocketError) {
                         if (m_peerClosing)
                             return; // the close handshake finishes through disconnected
                         fail(gen, ws->errorString());
                     });
    QObject::connect(ws, &QWebSocket::disconnected, this, [this, gen] { peerClosed(gen); });
    ws->open(url);
}

bool PlainWebSocket::isOpen() const
{
    QMutexLocker lock(&m_lock);
    return m_opened && !m_closed && !m_invalidated && m_ws;
}

bool PlainWebSocket::send(const QString &text)
{
    qint64 gen = 0;
    QPointer<QWebSocket> ws;
    {
        QMutexLocker lock(&m_lock);
        if (!m_opened || m_closed || m_invalidated || !m_ws)
            return false;
        gen = m_gen;
        ws = m_ws;
    }
    if (QThread::currentThread() == thread()) {
        ws->sendTextMessage(text);
        return true;
    }
    QMetaObject::invokeMethod(
        this,
        [this, gen, text] {
            QPointer<QWebSocket> ws;
            {
                QMutexLocker lock(&m_lock);
                if (gen != m_gen || m_closed || !m_ws)
                    return;
                ws = m_ws;
            }
            ws->sendTextMessage(text);
        },
        Qt::QueuedConnection);
    return true;
}

void PlainWebSocket::startKeepAlive(double intervalSeconds, Deadline deadline)
{
    stopKeepAlive();
    m_deadline = deadline;
    qint64 gen = 0;
    {
        QMutexLocker lock(&m_lock);
        gen = m_gen;
    }
    m_pingTimer = new QTimer(this);
    m_pingTimer->setInterval(std::max(1, int(intervalSeconds * 1000.0)));
    QObject::connect(m_pingTimer, &QTimer::timeout, this, [this, gen] { keepAliveTick(gen); });
    m_pingTimer->start();
    sendPing(); // a socket still opening gets it in markOpen
}

void PlainWebSocket::stopKeepAlive()
{
    m_pingOutstanding = false;
    m_heardSincePing = false;
    if (!m_pingTimer)
        return;
    m_pingTimer->stop();
    m_pingTimer->deleteLater();
    m_pingTimer = nullptr;
}

void PlainWebSocket::keepAliveTick(qint64 gen)
{
    if (!isCurrent(gen))
        return;
    const bool deadlineHolds = m_deadline == Deadline::Always || m_pongHeard;
    if (m_pingOutstanding && !m_heardSincePing && deadlineHolds) {
        // The video socket's owner shows this text as the window's status until the reconnect's.
        fail(gen, keepAliveFailureText());
        return;
    }
    m_heardSincePing = false;
    // A socket still opening has nothing to answer yet: its deadline starts with its first ping.
    m_pingOutstanding = isOpen();
    sendPing();
}

QString PlainWebSocket::keepAliveFailureText()
{
    return QStringLiteral("媒体网关无响应（心跳超时）");
}

QString PlainWebSocket::readTimeoutFailureText()
{
    return QStringLiteral("媒体网关无响应（读取超时）");
}

bool PlainWebSocket::isOwnLayerClose(int code, const QString &reason)
{
    return code == QWebSocketProtocol::CloseCodeAbnormalDisconnection ||
           (code == QWebSocketProtocol::CloseCodeGoingAway && ownReadFailure(reason) >= 0);
}

void PlainWebSocket::sendPing()
{
    QPointer<QWebSocket> ws;
    {
        QMutexLocker lock(&m_lock);
        if (!m_opened || m_closed || m_invalidated)
            return;
        ws = m_ws;
    }
    if (ws)
        ws->ping();
}

void PlainWebSocket::markOpen(qint64 gen)
{
    {
        QMutexLocker lock(&m_lock);
        if (gen != m_gen || m_opened || m_closed)
            return;
        m_opened = true;
    }
    // A keep-alive started while opening (connect() drops an older one) pings before the owner's
    // first messages go out.
    if (m_pingTimer)
        sendPing();
    if (onOpen)
        onOpen();
}

void PlainWebSocket::fail(qint64 gen, const QString &error)
{
    stopKeepAlive();
    QPointer<QWebSocket> ws;
    {
        QMutexLocker lock(&m_lock);
        if (gen != m_gen || m_closed)
            return;
        m_closed = true;
        m_opened = false;
        ws = m_ws;
        m_ws = nullptr;
    }
    if (ws)
        retire(ws, Retire::Abort, std::nullopt);
    if (onFailure)
        onFailure(error); // may destroy this: nothing below
}

void PlainWebSocket::peerClosed(qint64 gen)
{
    stopKeepAlive();
    QPointer<QWebSocket> ws;
    {
        QMutexLocker lock(&m_lock);
        if (gen != m_gen || m_closed)
            return;
        m_closed = true;
        m_opened = false;
        ws = m_ws;
        m_ws = nullptr;
    }
    if (!ws)
        return;
    const bool closeFrame = m_peerClosing;
    const int code = int(ws->closeCode());
    const QString reasonText = ws->closeReason();
    const QString errorText = ws->errorString();
    retire(ws, Retire::Abort, std::nullopt);
    if (!closeFrame) {
        // The connection went away without a close frame: that is a drop, never a takeover.
        if (onFailure)
            onFailure(errorText.isEmpty() ? QStringLiteral("connection lost") : errorText);
        return;
    }
    if (isOwnLayerClose(code, reasonText)) {
        // Qt began this close itself, on a read that failed or stalled: nothing came from the
        // peer, so it is a failure like a drop, never a takeover.
        if (onFailure)
            onFailure(ownReadFailure(reasonText) == kReadTimeout
                          ? readTimeoutFailureText()
                          : QStringLiteral("媒体网关连接中断（读取出错）"));
        return;
    }
    if (isProtocolError(code)) {
        // Qt closes the connection itself with these codes when the peer breaks the protocol
        // (bad frame, invalid UTF-8 text, a message over the limit): a fault, never a takeover.
        if (onFailure)
            onFailure(reasonText.isEmpty() ? QStringLiteral("WebSocket protocol error (%1)").arg(code) : reasonText);
        return;
    }
    const std::optional<QString> reason = reasonText.isEmpty() ? std::nullopt : std::optional(reasonText);
    bool clean = m_scheme == Scheme::Plain || code == QWebSocketProtocol::CloseCodeNormal ||
                 code == QWebSocketProtocol::CloseCodeGoingAway;
    if (!clean)
        clean = reasonMeansTakeover(reasonText);
    if (onClose)
        onClose(clean, reason);
}

void PlainWebSocket::close(const std::optional<QString> &reason)
{
    stopKeepAlive();
    QPointer<QWebSocket> ws;
    {
        QMutexLocker lock(&m_lock);
        ++m_gen;
        m_closed = true;
        m_opened = false;
        ws = m_ws;
        m_ws = nullptr;
    }
    if (ws)
        retire(ws, Retire::Graceful, reason);
}

void PlainWebSocket::invalidate()
{
    close(std::nullopt);
    QMutexLocker lock(&m_lock);
    m_invalidated = true;
}

void PlainWebSocket::retire(QWebSocket *ws, Retire how, const std::optional<QString> &reason)
{
    QObject::disconnect(ws, nullptr, this, nullptr);
    // A failed or peer-closed connection gets no close handshake of its own: its transport is gone.
    if (how == Retire::Graceful && ws->state() == QAbstractSocket::ConnectedState) {
        ws->close(QWebSocketProtocol::CloseCodeGoingAway, reason.value_or(QString()));
        QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
        QTimer::singleShot(kRetireGraceMs, ws, &QObject::deleteLater);
    } else {
        if (ws->state() != QAbstractSocket::UnconnectedState)
            ws->abort();
        ws->deleteLater();
    }
}

/*
 * Keeps one HTTP or HTTPS connection reading an MJPEG stream while the worker is active and has an
 * address. Socket bytes go through the parser, and each accepted picture leaves as a frame signal.
 * Errors, refusals, closed streams and stalls all end in failAndRetry(), which drops the
 * connection and arms the retry timer; that timer leads back to restart(). Socket callbacks carry
 * the generation they were made under, and dropConnection() raises it, so one failure reported by
 * several signals is handled once.
 */
#include "thumbs/MjpegLoaderWorker.h"

#include "thumbs/MjpegThumbLoader.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kReadBytes = 65536;
constexpr int kWatchdogMs = 3000;
// Applied before the delay scale, so a scale below 1 can still give shorter waits.
constexpr int kFloorMs = 200;

QThread *g_thread = nullptr;

void stopThread()
{
    if (!g_thread)
        return;
    // Let work already posted (loader deletions above all) run before the thread ends.
    QObject anchor;
    anchor.moveToThread(g_thread);
    // Posted events run in order, so when this empty call returns, those queued earlier have run.
    QMetaObject::invokeMethod(&anchor, [] {}, Qt::BlockingQueuedConnection);
    g_thread->quit();
    g_thread->wait();
    delete g_thread;
    g_thread = nullptr;
}
} // namespace

QThread *MjpegLoaderWorker::thread()
{
    if (!g_thread) {
        g_thread = new QThread;
        g_thread->setObjectName(QStringLiteral("cn.quandrel.qv.mac.mjpeg-thumb"));
        g_thread->start();
        qAddPostRoutine(stopThread);
    }
    return g_thread;
}

MjpegLoaderWorker::MjpegLoaderWorker(double delayScale, double watchdogScale,
                                     std::shared_ptr<MjpegConnectionCounts> connections)
    : m_scale(delayScale), m_watchdogScale(watchdogScale), m_connections(connections), m_retry(new QTimer(this)), m_watchdog(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_watchdog->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (wanted())
            restart();
    });
    connect(m_watchdog, &QTimer::timeout, this, &MjpegLoaderWorker::onWatchdog);
    m_readBuf.resize(kReadBytes);
}

int MjpegLoaderWorker::scaled(int ms) const
{
    return qMax(0, int(ms * m_scale));
}

void MjpegLoaderWorker::setUrl(const std::optional<QUrl> &url)
{
    m_url = url;
    // A new address starts with fresh back-off. restart() leaves both counters alone, which lets
    // the waits grow over repeated failures.
    m_parser.authFails = 0;
    m_parser.stallRestarts = 0;
    if (wanted())
        restart();
    if (!url)
        stop();
}

void MjpegLoaderWorker::setActive(bool on)
{
    m_active = on;
    if (on && m_url)
        restart();
    if (!on)
        stop();
}

void MjpegLoaderWorker::stop()
{
    m_retry->stop();
    m_watchdog->stop();
    dropConnection();
    m_parser.fullReset();
}

void MjpegLoaderWorker::dropConnection()
{
    ++m_gen; // whatever the old connection still delivers is ignored
    if (!m_conn)
        return;
    QTcpSocket *old = m_conn;
    m_conn = nullptr;
    old->disconnect(this);
    old->abort();
    // Deferred, because this can run inside one of the socket's own signals.
    old->deleteLater();
}

void MjpegLoaderWorker::restart()
{
    stop();
    if (!wanted())
        return;
    const QUrl url = *m_url;
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty())
        return;
    const bool tls = url.scheme() == QLatin1String("https");
    const int port = url.port(tls ? 443 : 80);
    if (port < 1 || port > 65535)
        return; // cannot be connected: stay idle rather than fail
    // Always encoded: a decoded "%0D%0A" would inject header lines.
    QByteArray pathQuery = url.path(QUrl::FullyEncoded).toUtf8();
    if (url.hasQuery())
        pathQuery += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    if (pathQuery.isEmpty())
        pathQuery = "/";
    m_request = "GET " + pathQuery + " HTTP/1.1\r\nHost: " + host.toUtf8()
                + "\r\nConnection: keep-alive\r\nAccept: */*\r\nUser-Agent: VaVod-IZIZE/1\r\n\r\n";

    // Read after stop() has raised the generation, so the callbacks below match this socket alone.
    const quint64 gen = m_gen;
    QTcpSocket *socket;
    if (tls) {
        auto *ssl = new QSslSocket(this);
        ssl->setPeerVerifyName(host);
        // The request must wait for the finished handshake, not just for the TCP connection.
        connect(ssl, &QSslSocket::encrypted, this, [this, gen] { onReady(gen); });
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, [this, gen] { onReady(gen); });
    }
    socket->setReadBufferSize(0);
    connect(socket, &QTcpSocket::readyRead, this, [this, gen] { onReadable(gen); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, gen](QAbstractSocket::SocketError error) {
        if (gen != m_gen)
            return;
        // The last bytes may still be unread when the server closes, so they are parsed first. If
        // that already failed or replaced the connection, the generation has changed and no second
        // retry is set.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onReadable(gen);
            if (gen == m_gen)
                failAndRetry(600); // end of stream
            return;
        }
        failAndRetry(800);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, gen] {
        if (gen != m_gen)
            return;
        onReadable(gen);
        if (gen == m_gen)
            failAndRetry(600);
    });
    // Closed when the socket is, whoever closes it (a replacement aborts it before the next one
    // is made); this connection outlives the cut of the socket's other signals.
    m_connections->opened();
    connect(socket, &QAbstractSocket::stateChanged, socket,
            [counts = m_connections, open = true](QAbstractSocket::SocketState state) mutable {
                // Failed connects and later closes both end in this state; the flag counts each
                // socket closed once.
                if (open && state == QAbstractSocket::UnconnectedState) {
                    open = false;
                    counts->closed();
                }
            });
    // Set before connecting, so a failure reported during the connect call finds the socket to
    // drop.
    m_conn = socket;
    if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(host, quint16(port));
    else
        socket->connectToHost(host, quint16(port));
}

void MjpegLoaderWorker::onReady(quint64 gen)
{
    if (gen != m_gen || !m_conn)
        return;
    if (m_conn->write(m_request) != m_request.size()) {
        failAndRetry(800);
        return;
    }
    armWatchdog();
}

void MjpegLoaderWorker::onReadable(quint64 gen)
{
    // Rechecked on each pass, since handling a batch may drop or replace the connection.
    while (gen == m_gen && m_conn && m_conn->bytesAvailable() > 0) {
        const qint64 n = m_conn->read(m_readBuf.data(), kReadBytes);
        if (n <= 0)
            return;
        const int outcome = m_parser.onBytes(QByteArrayView(m_readBuf.constData(), n), [this](MjpegFrame &&f) {
            emit frame(f.bytes, f.image);
        });
        if (outcome == -401 || outcome == -403) {
            // The parser has already counted this refusal: the first waits 5 s, the second 10 s,
            // and from the sixth on 30 s. An accepted picture sets the count back to 0.
            failAndRetry(qMin(5000 * qMax(1, m_parser.authFails), 30000));
            return;
        }
        if (outcome == -429) {
            // Shares its count with 401 and 403 but climbs faster: 8, 16, 24, then 30 s.
            failAndRetry(qMin(8000 * qMax(1, m_parser.authFails), 30000));
            return;
        }
        if (outcome < 0) {
            failAndRetry(1200);
            return;
        }
        // Bytes alone do not extend the deadline; a stream that delivers no accepted picture in
        // time is restarted.
        if (outcome > 0)
            armWatchdog();
    }
}

void MjpegLoaderWorker::failAndRetry(int delayMs)
{
    m_watchdog->stop();
    dropConnection();
    m_parser.parseReset();
    if (wanted())
        scheduleRestart(delayMs);
}

void MjpegLoaderWorker::scheduleRestart(int delayMs)
{
    const int delay = qMax(delayMs, kFloorMs);
    m_retry->start(scaled(delay));
    // Reports the delay before scaling, not the time the timer really runs.
    emit retryScheduled(delay);
}

void MjpegLoaderWorker::armWatchdog()
{
    m_watchdog->start(qMax(1, int(kWatchdogMs * m_watchdogScale)));
}

void MjpegLoaderWorker::onWatchdog()
{
    if (!wanted())
        return;
    ++m_parser.stallRestarts;
    // Each stall in a row adds 400 ms: 400, 800, 1200, up to 8000 from the twentieth on. An
    // accepted picture or a new address starts the count over.
    failAndRetry(qMin(m_parser.stallRestarts * 400, 8000));
}

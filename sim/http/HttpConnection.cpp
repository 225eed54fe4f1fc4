/*
 * Serves one HTTP client: bytes gather in a buffer, a complete request is cut off its front and
 * handed to the handler with a responder, and the written reply frees the connection for the next
 * request. m_busy holds parsing back while a request is being answered, and m_closing stops it for
 * good. Parsing resumes on new data or through a queued call after a reply. Teardown meets in
 * finishSocket(), which emits closed() once and defers deletion to the event loop.
 */
#include "http/HttpConnection.h"

#include <QTcpSocket>
#include <QUrl>

namespace {
QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpReply::reasonPhrase(status) + "\r\n";
}

void splitTarget(HttpRequest &req)
{
    // The query is cut off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?x=1" gives path "/a?b" and query x=1.
    const qsizetype q = req.target.indexOf('?');
    const QByteArray rawPath = q < 0 ? req.target : req.target.left(q);
    req.path = QUrl::fromPercentEncoding(rawPath);
    if (q >= 0)
        req.query = HttpRequest::parseUrlEncoded(QByteArrayView(req.target).sliced(q + 1));
}
} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, HttpHandler handler, QObject *parent)
    : QObject(parent), m_socket(socket), m_handler(std::move(handler))
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        m_buffer += m_socket->readAll();
        processBuffer();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finishSocket);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            finishSocket();
    });
    // Bytes that arrived before readyRead was connected may raise no further signal, so they are
    // fetched here. Parsing is queued to keep the handler from running inside the constructor.
    m_buffer += m_socket->readAll();
    scheduleProcess();
}

bool HttpConnection::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void HttpConnection::writeReply(const HttpReply &reply, bool keepAlive)
{
    if (!isOpen())
        return;
    const bool keep = keepAlive && !m_closing;
    QByteArray head = statusLine(reply.status);
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &h : reply.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(head + reply.body);
    // Lets the queued processBuffer() go on to a request that is already waiting in the buffer.
    m_busy = false;
    if (!keep) {
        closeAfterWrite();
        return;
    }
    scheduleProcess();
}

// Sends no Content-Length, so the client reads until the connection closes. m_busy is left set;
// the body follows through writeRaw().
bool HttpConnection::writeStreamHead(int status, const QByteArray &contentType,
                                     const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (!isOpen())
        return false;
    m_closing = true; // the end of a stream is the end of the connection
    QByteArray head = statusLine(status);
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    for (const auto &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
    // True means the socket accepted all the bytes, not that they have reached the client.
    return m_socket->write(head) == head.size();
}

bool HttpConnection::writeRaw(const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    return m_socket->write(bytes) == bytes.size();
}

bool HttpConnection::beginRaw()
{
    if (!isOpen())
        return false;
    m_closing = true; // the reply is whatever gets written; its end closes the connection
    return true;
}

qint64 HttpConnection::pendingBytes() const
{
    return m_socket->bytesToWrite();
}

void HttpConnection::closeAfterWrite()
{
    m_closing = true;
    m_busy = false;
    // disconnectFromHost() first sends what is still pending; the disconnected signal then leads
    // to finishSocket().
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost();
}

void HttpConnection::abortNow()
{
    m_closing = true;
    m_busy = false;
    m_socket->abort();
    // abort() drops unsent data and may already have come here through the disconnected signal.
    // The direct call covers a socket that was no longer connected, and m_finished prevents a
    // second closed().
    finishSocket();
}

void HttpConnection::finishSocket()
{
    m_closing = true;
    if (!m_finished) {
        m_finished = true;
        emit closed();
    }
    deleteLater();
}

void HttpConnection::scheduleProcess()
{
    // Never re-enter the handler from inside a reply: continue from the event loop.
    if (m_processQueued)
        return;
    m_processQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before parsing, because a handler that replies at once calls scheduleProcess()
        // again; with the flag still set, the next buffered request would stall.
        m_processQueued = false;
        processBuffer();
    }, Qt::QueuedConnection);
}

void HttpConnection::fail(int status, const QByteArray &why)
{
    m_closing = true;
    m_busy = true;
    writeReply(HttpReply::text(why + '\n', status), false);
}

// Takes at most one request per call. The buffer stays whole until head and body are complete, so
// the head is parsed again whenever more of the body arrives.
void HttpConnection::processBuffer()
{
    if (m_busy || m_closing || !isOpen())
        return;
    const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (m_buffer.size() > MaxHeaderBytes)
            fail(431, "request head too large");
        return;
    }
    HttpRequest req;
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        fail(400, "bad request line");
        return;
    }
    req.method = QString::fromLatin1(requestLine[0]);
    req.target = requestLine[1];
    const bool http10 = requestLine[2] == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(400, "bad header line");
            return;
        }
        req.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (!req.header("Transfer-Encoding").isEmpty()) {
        fail(411, "chunked request bodies are not supported");
        return;
    }
    qint64 length = 0;
    if (req.hasHeader("Content-Length")) {
        bool ok = false;
        length = req.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0) {
            fail(400, "bad Content-Length");
            return;
        }
        if (length > MaxBodyBytes) {
            fail(413, "body too large");
            return;
        }
    }
    // The 4 is the empty line after the head: with headEnd at 100 and a length of 20, 124 bytes
    // are needed.
    if (m_buffer.size() < headEnd + 4 + length) {
        // This branch can run many times for one body, so the flag limits the interim reply to one
        // per request.
        if (!m_continueSent && req.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
            m_continueSent = true;
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return; // wait for the rest of the body
    }
    req.rawHead = m_buffer.left(headEnd + 4);
    req.body = m_buffer.mid(headEnd + 4, length);
    m_buffer.remove(0, headEnd + 4 + length);
    m_continueSent = false;
    splitTarget(req);
    req.parseBody();
    req.peer = m_socket->peerAddress();

    const QByteArray connection = req.header("Connection").toLower();
    const bool keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");
    // Set before the handler runs: it may reply at once, and writeReply() clears the flag. Setting
    // it afterwards would leave the connection blocked.
    m_busy = true;
    auto responder = std::make_shared<HttpResponder>(this, keepAlive);
    m_handler(req, responder);
}

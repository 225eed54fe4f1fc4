/*
 * Accepts plain or TLS sockets and wraps each in an HttpConnection that is given the shared
 * handler. Every listen() builds the underlying server anew, and port() and errorString() read
 * from it, giving 0 and an empty string before the first listen().
 */
#include "http/HttpServer.h"

#include "http/HttpConnection.h"

#include <QSslServer>
#include <QTcpSocket>

HttpServer::HttpServer(HttpHandler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler)) {}

bool HttpServer::listen(const QHostAddress &address, quint16 port, const std::optional<QSslConfiguration> &tls)
{
    delete m_server;
    m_tls = tls.has_value();
    if (m_tls) {
        auto *ssl = new QSslServer(this);
        ssl->setSslConfiguration(*tls);
        ssl->setHandshakeTimeout(10000);
        m_server = ssl;
    } else {
        m_server = new QTcpServer(this);
    }
    m_server->setMaxPendingConnections(1000);
    // With TLS a connection becomes pending only once its handshake has completed.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpServer::takePending);
    return m_server->listen(address, port);
}

quint16 HttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString HttpServer::errorString() const
{
    return m_server ? m_server->errorString() : QString();
}

void HttpServer::takePending()
{
    // One signal may stand for several waiting sockets, so the queue is drained until it returns
    // null.
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        new HttpConnection(socket, m_handler, this);
}

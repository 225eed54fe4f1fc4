#pragma once

#include "http/HttpResponder.h"

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>

#include <optional>

class QTcpServer;

// A small HTTP/1.1 server, plain or over TLS, that hands every request to one handler.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpServer(HttpHandler handler, QObject *parent = nullptr);

    // Listens on address:port (0 = a free port chosen by the system); TLS when `tls` is given.
    bool listen(const QHostAddress &address, quint16 port, const std::optional<QSslConfiguration> &tls = {});
    quint16 port() const;
    QString errorString() const;
    bool isTls() const { return m_tls; }

private:
    void takePending();

    HttpHandler m_handler;
    QTcpServer *m_server = nullptr;
    bool m_tls = false;
};

#pragma once

#include "http/HttpServer.h"
#include "thumbs/ThumbState.h"

#include <QHostAddress>
#include <QObject>

class World;

// The thumbnail gateway: plain HTTP on loopback, signed addresses only.
//   GET /phone-snapshot/<sbid>?scale=S&exp=E&sig=G  a still JPEG at S percent of the full screen
//   GET /stream/<sbid>?scale=S&exp=E&sig=G          the live MJPEG thumbnail (same signature)
class ThumbGateway : public QObject
{
    Q_OBJECT
public:
    ThumbGateway(ThumbState &state, World &world, QObject *parent = nullptr);
    bool listen(const QHostAddress &host);
    // A second listener with TLS, serving the same routes.
    bool listenTls(const QHostAddress &host, const QSslConfiguration &tls);
    quint16 port() const { return m_server->port(); }
    quint16 tlsPort() const { return m_tlsServer ? m_tlsServer->port() : 0; }
    QString errorString() const { return m_server->errorString(); }

private:
    void handle(const HttpRequest &request, const ResponderPtr &responder);

    ThumbState &m_state;
    World &m_world;
    HttpServer *m_server;
    HttpServer *m_tlsServer = nullptr;
};

#pragma once

#include "http/HttpResponder.h"

#include <QObject>

class QTcpSocket;

// One client connection: reads requests one after the other (keep-alive), hands each to the handler
// and writes its answer. The next request is read only after the current one is answered, so
// replies keep their order even when one is delayed. Deletes itself when the client goes away.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpHandler handler, QObject *parent = nullptr);

    bool isOpen() const;
    void writeReply(const HttpReply &reply, bool keepAlive);
    bool writeStreamHead(int status, const QByteArray &contentType,
                         const QList<QPair<QByteArray, QByteArray>> &headers);
    bool writeRaw(const QByteArray &bytes);
    bool beginRaw();
    qint64 pendingBytes() const;
    void closeAfterWrite();
    void abortNow();

    static constexpr qsizetype MaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype MaxBodyBytes = 64 * 1024 * 1024;

signals:
    // The socket is gone (the client closed it, or the stand-in did); the object itself follows
    // later, with the event loop.
    void closed();

private:
    void processBuffer();
    void scheduleProcess();
    void fail(int status, const QByteArray &why);
    void finishSocket();

    QTcpSocket *m_socket;
    HttpHandler m_handler;
    QByteArray m_buffer;
    bool m_busy = false;    // a request is being answered
    bool m_closing = false; // no further requests on this connection
    bool m_processQueued = false;
    bool m_continueSent = false;
    bool m_finished = false; // closed() was emitted
};

#pragma once

#include "http/HttpReply.h"
#include "http/HttpRequest.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class HttpConnection;

// The answer side of one request. A handler may answer at once, later (delay), as an open-ended
// stream, or by dropping the connection. Keep the shared pointer to answer asynchronously; a responder
// released without any answer replies 500 so that no client waits forever.
class HttpResponder : public std::enable_shared_from_this<HttpResponder>
{
public:
    HttpResponder(HttpConnection *connection, bool keepAlive);
    ~HttpResponder();
    HttpResponder(const HttpResponder &) = delete;
    HttpResponder &operator=(const HttpResponder &) = delete;

    bool isConnected() const;  // the client is still there
    bool isAnswered() const;   // an answer was given or scheduled

    void send(const HttpReply &reply);
    // Makes a later send() wait this long (a fault switch that slows the real answer down).
    void setAnswerDelay(int delayMs) { m_answerDelayMs = delayMs; }
    void sendAfter(int delayMs, const HttpReply &reply); // a timer, never a sleep
    void drop();                                          // abrupt close, no reply at all
    void dropAfter(int delayMs);

    // Streaming: a status line and headers without Content-Length, then raw bytes as they come;
    // end() closes the connection (the end of the body).
    bool beginStream(int status, const QByteArray &contentType,
                     const QList<QPair<QByteArray, QByteArray>> &headers = {});
    // Raw: the handler writes the status line and headers itself (replies that must go out
    // exactly as built, malformed ones included).
    bool beginRawStream();
    bool write(const QByteArray &bytes);
    qint64 pendingBytes() const; // written but not yet on the wire, for pacing
    void end();

    // Called once when the request is finished with: answered, dropped, ended or abandoned.
    void setOnFinished(std::function<void()> onFinished) { m_onFinished = std::move(onFinished); }

    // Destroyed when the client goes away: the context object for timers and connections that
    // feed this reply.
    QObject *context() const;

private:
    enum class State { Fresh, Scheduled, Streaming, Done };
    void deliver(const HttpReply &reply);
    void dropNow();
    void finished();

    QPointer<HttpConnection> m_connection;
    bool m_keepAlive;
    State m_state = State::Fresh;
    int m_answerDelayMs = 0;
    std::function<void()> m_onFinished;
};

using ResponderPtr = std::shared_ptr<HttpResponder>;
using HttpHandler = std::function<void(const HttpRequest &, const ResponderPtr &)>;

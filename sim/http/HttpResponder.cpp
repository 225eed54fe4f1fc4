/*
 * Carries one reply from a handler to its connection, guarded by a state that leaves Fresh with
 * the first answer and ends at Done, by way of Scheduled for a delayed answer or Streaming for an
 * open-ended one. Once the state has left Fresh, a further send() has no effect. A delayed answer
 * keeps the responder alive through the shared pointer in its timer, while the connection is only
 * watched through a QPointer that turns null when it is destroyed.
 */
#include "http/HttpResponder.h"

#include "http/HttpConnection.h"

#include <QTimer>

#include <utility>

HttpResponder::HttpResponder(HttpConnection *connection, bool keepAlive)
    : m_connection(connection), m_keepAlive(keepAlive)
{
}

HttpResponder::~HttpResponder()
{
    // A Scheduled responder whose timer died with the connection also ends up here; it gets no 500
    // and only reports that it is finished.
    if (m_state == State::Fresh && m_connection) {
        HttpReply reply = HttpReply::text("handler gave no reply\n", 500);
        m_connection->writeReply(reply, false);
    }
    finished();
}

void HttpResponder::finished()
{
    // The member is emptied before the call, so the callback runs at most once although deliver()
    // and the destructor both come through here.
    if (auto f = std::exchange(m_onFinished, {}))
        f();
}

bool HttpResponder::isConnected() const
{
    return m_connection && m_connection->isOpen();
}

bool HttpResponder::isAnswered() const
{
    return m_state != State::Fresh;
}

void HttpResponder::send(const HttpReply &reply)
{
    if (m_state != State::Fresh)
        return;
    if (m_answerDelayMs > 0)
        sendAfter(m_answerDelayMs, reply);
    else
        deliver(reply);
}

void HttpResponder::sendAfter(int delayMs, const HttpReply &reply)
{
    if (m_state != State::Fresh)
        return;
    // Without a connection the timer would have no context object, so the request is finished at
    // once.
    if (delayMs <= 0 || !m_connection) {
        deliver(reply);
        return;
    }
    // Set before the wait begins, so that a second send() or a drop() in the meantime is refused.
    m_state = State::Scheduled;
    // The connection is the timer's context: a client that hangs up cancels the pending answer.
    QTimer::singleShot(delayMs, m_connection.data(), [self = shared_from_this(), reply] { self->deliver(reply); });
}

void HttpResponder::drop()
{
    if (m_state != State::Fresh && m_state != State::Streaming)
        return;
    dropNow();
}

void HttpResponder::dropAfter(int delayMs)
{
    if (m_state != State::Fresh)
        return;
    if (delayMs <= 0 || !m_connection) {
        dropNow();
        return;
    }
    m_state = State::Scheduled;
    QTimer::singleShot(delayMs, m_connection.data(), [self = shared_from_this()] { self->dropNow(); });
}

bool HttpResponder::beginStream(int status, const QByteArray &contentType,
                                const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (m_state != State::Fresh || !m_connection)
        return false;
    m_state = State::Streaming;
    return m_connection->writeStreamHead(status, contentType, headers);
}

bool HttpResponder::beginRawStream()
{
    if (m_state != State::Fresh || !m_connection)
        return false;
    m_state = State::Streaming;
    return m_connection->beginRaw();
}

bool HttpResponder::write(const QByteArray &bytes)
{
    if (m_state != State::Streaming || !m_connection)
        return false;
    return m_connection->writeRaw(bytes);
}

qint64 HttpResponder::pendingBytes() const
{
    return m_connection ? m_connection->pendingBytes() : 0;
}

void HttpResponder::end()
{
    if (m_state != State::Streaming)
        return;
    m_state = State::Done;
    if (m_connection)
        m_connection->closeAfterWrite();
    finished();
}

QObject *HttpResponder::context() const
{
    return m_connection.data();
}

void HttpResponder::deliver(const HttpReply &reply)
{
    m_state = State::Done;
    if (m_connection)
        m_connection->writeReply(reply, m_keepAlive);
    finished();
}

void HttpResponder::dropNow()
{
    m_state = State::Done;
    if (m_connection)
        m_connection->abortNow();
    finished();
}

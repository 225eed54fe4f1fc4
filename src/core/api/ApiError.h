#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every error the client raises; text() is the one line the user sees.
class QvError : public std::exception
{
public:
    explicit QvError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// The business server's refusals and unreadable replies.
class ApiError : public QvError
{
public:
    enum class Kind { Message, Http, BadJSON };

    static ApiError message(const QString &text) { return ApiError(Kind::Message, text, 0); }
    static ApiError http(int status)
    {
        return ApiError(Kind::Http, QStringLiteral("HTTP ") + QString::number(status), status);
    }
    static ApiError badJSON() { return ApiError(Kind::BadJSON, QStringLiteral("响应不是 JSON"), 0); }
    // A refusal whose envelope carries the "not signed in" code 401: the request's ticket is dead
    // at the server. Shown like any message.
    static ApiError notSignedIn(const QString &text)
    {
        ApiError e(Kind::Message, text, 0);
        e.m_notSignedIn = true;
        return e;
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    bool isNotSignedIn() const { return m_notSignedIn; }

private:
    ApiError(Kind kind, const QString &text, int status) : QvError(text), m_kind(kind), m_status(status) {}
    Kind m_kind;
    int m_status;
    bool m_notSignedIn = false;
};

// A failure of the HTTP stack (connection, time-out, TLS, cancellation) with Qt's own text.
class TransportError : public QvError
{
public:
    TransportError(int networkError, const QString &text) : QvError(text), m_code(networkError) {}
    int networkError() const { return m_code; }
    bool isCancelled() const;

private:
    int m_code;
};

// A body the JSON reader could not parse, with the reader's own text.
class JsonError : public QvError
{
public:
    using QvError::QvError;
};

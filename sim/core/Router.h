#pragma once

#include "http/HttpResponder.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

// Exact-path routes. The business router's paths are relative to "/backend" without a leading "/"
// ("client/login"); the control router's are absolute ("/_sim/log").
class Router
{
public:
    using JsonHandler = std::function<QJsonObject(const HttpRequest &)>;
    enum class Match { Handled, WrongMethod, Missing };

    // `method` "" accepts any method. A second route for the same method and path replaces the first
    // (with a warning on stderr, as two modules fighting over a path is a mistake).
    void handle(const QString &method, const QString &path, HttpHandler handler);
    // JSON endpoints answered at once with HTTP 200; a handler that returns unknownPathJson()
    // is answered as a path nobody serves.
    void get(const QString &path, JsonHandler handler);
    void post(const QString &path, JsonHandler handler);
    void any(const QString &path, JsonHandler handler);

    Match dispatch(const HttpRequest &request, const QString &path, const ResponderPtr &responder) const;
    bool contains(const QString &path) const { return m_routes.contains(path); }

    static HttpHandler fromJson(JsonHandler handler);

    // The answer to a path the server does not serve: 404 with
    // {"ok":false,"code":404,"msg":"接口不存在"}.
    static HttpReply unknownPath();
    static QJsonObject unknownPathJson();

private:
    struct Route
    {
        QString method;
        HttpHandler handler;
    };
    QHash<QString, QList<Route>> m_routes;
};

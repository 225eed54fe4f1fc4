/*
 * Maps exact paths to short lists of handlers, one for each method, and passes a request to the
 * one that fits. JSON handlers are wrapped by fromJson() into the general handler form, so
 * dispatch() knows a single kind. It sends nothing itself for a missing path or wrong method: the
 * caller answers according to the returned Match.
 */
#include "core/Router.h"

#include <cstdio>

void Router::handle(const QString &method, const QString &path, HttpHandler handler)
{
    QList<Route> &routes = m_routes[path];
    for (Route &r : routes) {
        if (r.method == method) {
            std::fprintf(stderr, "zelqora-sim: route %s %s registered twice; the later one wins\n",
                         qPrintable(method.isEmpty() ? QStringLiteral("*") : method), qPrintable(path));
            r.handler = std::move(handler);
            return;
        }
    }
    routes.append({method, std::move(handler)});
}

void Router::get(const QString &path, JsonHandler handler)
{
    handle(QStringLiteral("GET"), path, fromJson(std::move(handler)));
}

void Router::post(const QString &path, JsonHandler handler)
{
    handle(QStringLiteral("POST"), path, fromJson(std::move(handler)));
}

void Router::any(const QString &path, JsonHandler handler)
{
    // The empty method is the mark dispatch() takes as "accepts whatever no exact route claimed".
    handle(QString(), path, fromJson(std::move(handler)));
}

Router::Match Router::dispatch(const HttpRequest &request, const QString &path,
                               const ResponderPtr &responder) const
{
    const auto it = m_routes.constFind(path);
    if (it == m_routes.constEnd())
        return Match::Missing;
    // Remembered rather than called at once, so a route naming the method wins even when it was
    // registered after the catch-all.
    const Route *fallback = nullptr;
    for (const Route &r : *it) {
        if (r.method == request.method) {
            r.handler(request, responder);
            return Match::Handled;
        }
        if (r.method.isEmpty())
            fallback = &r;
    }
    if (!fallback)
        return Match::WrongMethod;
    fallback->handler(request, responder);
    return Match::Handled;
}

HttpHandler Router::fromJson(JsonHandler handler)
{
    return [handler = std::move(handler)](const HttpRequest &request, const ResponderPtr &responder) {
        const QJsonObject answer = handler(request);
        // Compared by content, so a handler refuses a path by returning this exact object; other
        // answers go out with 200.
        responder->send(answer == unknownPathJson() ? unknownPath() : HttpReply::json(answer));
    };
}

QJsonObject Router::unknownPathJson()
{
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("code"), 404},
            {QStringLiteral("msg"), QStringLiteral("接口不存在")}};
}

HttpReply Router::unknownPath()
{
    return HttpReply::json(unknownPathJson(), 404);
}

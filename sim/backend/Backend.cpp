/*
 * Builds the JSON envelopes the business endpoints answer with and decides whose request is being
 * served. A handler wrapped by signedIn runs after three steps: requestToken extracts one agreed
 * token, authenticate asks World for its account, and the family and right are then checked. The
 * first step that fails sets the reply, and the handler isn't called.
 */
#include "backend/Backend.h"

namespace Backend {

QJsonObject ok(const QJsonValue &data)
{
    QJsonObject o{{QStringLiteral("ok"), true}};
    // Undefined means that no data was given, so the key is left out. A JSON null is a value and
    // is sent as "data":null.
    if (!data.isUndefined())
        o.insert(QStringLiteral("data"), data);
    return o;
}

QJsonObject fail(const QString &msg)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("msg"), msg}};
}

QJsonObject refused()
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("code"), 401}, {QStringLiteral("msg"), QStringLiteral("登录已失效")}};
}

QJsonObject forbidden()
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("code"), 403}, {QStringLiteral("msg"), QStringLiteral("无权限")}};
}

QString requestToken(const HttpRequest &request)
{
    if (!request.hasHeader("token"))
        return {};
    const QString token = QString::fromUtf8(request.header("token"));
    if (token.isEmpty())
        return {};
    // Every credential the request carries must name the same session: a request that mixes tokens
    // is refused rather than judged by whichever copy happens to be read.
    if (request.hasHeader("Authorization")
        && QString::fromUtf8(request.header("Authorization")) != QStringLiteral("Bearer ") + token)
        return {};
    // Looks at every field, so a repeated "token" with a different value is caught too.
    for (const auto &field : request.fields) {
        if (field.first == QLatin1String("token") && field.second != token)
            return {};
    }
    return token;
}

Account *authenticate(const HttpRequest &request, World &world)
{
    return world.accountForToken(requestToken(request));
}

Router::JsonHandler signedIn(World &world, Family family, SignedInHandler handler, const QString &right)
{
    // The world is held by reference and must outlive the route; the family, handler and right are
    // stored in the closure.
    return [&world, family, handler = std::move(handler), right](const HttpRequest &request) {
        Account *account = authenticate(request, world);
        if (!account)
            return refused();
        // Comes before the right is checked, so an account of the other family gets the
        // unknown-path reply and never a 403.
        if ((family == Family::Customer && account->role != AccountRole::Customer)
            || (family == Family::Staff && account->role != AccountRole::Staff))
            return Router::unknownPathJson();
        if (!right.isEmpty() && !account->rights.contains(right))
            return forbidden();
        return handler(request, *account);
    };
}

} // namespace Backend

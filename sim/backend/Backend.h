#pragma once

#include "core/Router.h"
#include "world/World.h"

#include <QJsonObject>
#include <QJsonValue>

// Shared pieces of the business endpoints: reply envelopes and the credential check.
namespace Backend {

enum class Family { Customer, Staff, Any };

QJsonObject ok(const QJsonValue &data = QJsonValue(QJsonValue::Undefined)); // {"ok":true[,"data":…]}
QJsonObject fail(const QString &msg);                                       // {"ok":false,"msg":…}
QJsonObject refused();   // {"ok":false,"code":401,"msg":"登录已失效"}: no live session
QJsonObject forbidden(); // {"ok":false,"code":403,"msg":"无权限"}: signed in, but without the right

// The session token of a signed-in request. The header "token" must be present; "Authorization"
// ("Bearer <token>") and the form field "token", when present, must carry the same token. Empty when
// the credentials are missing or disagree.
QString requestToken(const HttpRequest &request);
// The account of a live session named by the request's credentials, or nullptr.
Account *authenticate(const HttpRequest &request, World &world);

// The account reference is valid for the duration of the call only.
using SignedInHandler = std::function<QJsonObject(const HttpRequest &, Account &)>;

// Wraps a handler so that it runs only for a live session of the given family and, when `right` is
// given, only for accounts holding it. Each family has a server of its own, which does not serve the
// other family's paths: a live session of the other family is answered as an unknown path
// (Router::unknownPath), a missing, unknown or ended one is refused.
Router::JsonHandler signedIn(World &world, Family family, SignedInHandler handler, const QString &right = {});

} // namespace Backend

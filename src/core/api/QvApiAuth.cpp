/*
 * Signs users in and out, tests whether a stored ticket still holds, and reads the rights and
 * profile tied to it. Both logins turn a reply into a Ticket carrying role, cleaned address, token
 * and user name, which the other calls here take as input. The check keeps "refused by the server"
 * apart from "could not find out", so an outage does not look like a bad ticket. checkTicket and
 * restoreOk are narrower views of checkTicketWithText. Logout and userFlags swallow request
 * errors, while staffHasDeviceOps lets them through.
 */
#include "QvApi.h"

#include "async/Async.h"

#include "ApiJSON.h"

#include <QJsonArray>

namespace {
const QByteArray kPost = QByteArrayLiteral("POST");

QString ticketCheckPath(Role role)
{
    return role == Role::staff ? QStringLiteral("auth.json") : QStringLiteral("checklogin.json");
}
} // namespace

QCoro::Task<Ticket> QvApi::loginPersonal(QString apiBase, QString username, QString password)
{
    // (String literals stay out of co_await expressions: GCC 12 miscompiles them there.)
    const QString path = QStringLiteral("client/login");
    const Fields fields{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
    const QJsonObject reply = co_await formRequest(kPost, apiBase, path, fields, std::nullopt);
    const QString token = ApiJSON::tokenFromLogin(reply);
    // apiBase was copied into the request, so it is still intact here. The typed username goes in
    // beside the reply for usernameFromLogin to work with.
    co_return Ticket{Role::personal, normalizedBase(apiBase), token, ApiJSON::usernameFromLogin(reply, username)};
}

QCoro::Task<Ticket> QvApi::loginStaff(QString apiBase, QString username, QString password)
{
    const QString path = QStringLiteral("admin/login");
    // The staff login sends the same name as both "account" and "username"; the personal login
    // sends "username" alone.
    const Fields fields{{QStringLiteral("account"), username},
                        {QStringLiteral("username"), username},
                        {QStringLiteral("password"), password}};
    const QJsonObject reply = co_await formRequest(kPost, apiBase, path, fields, std::nullopt);
    const QString token = ApiJSON::tokenFromLogin(reply);
    co_return Ticket{Role::staff, normalizedBase(apiBase), token, ApiJSON::usernameFromLogin(reply, username)};
}

QCoro::Task<TicketCheck> QvApi::checkTicket(Ticket ticket)
{
    const TicketCheckResult result = co_await checkTicketWithText(std::move(ticket));
    co_return result.check;
}

// Works in three stages: send the request, set server errors aside, then judge the body. It uses
// transfer instead of formRequest because the verdict depends on the raw HTTP status as well as
// the body.
QCoro::Task<TicketCheckResult> QvApi::checkTicketWithText(Ticket ticket)
{
    RawReply raw;
    // Handlers are tried from top to bottom, so ApiError has to stay ahead of the broader ones;
    // otherwise a refused address would be reported as Unreachable.
    try {
        // A form request whose reply is judged here, with its status in view.
        QNetworkRequest request = makeRequest(url(ticket.apiBase, ticketCheckPath(ticket.role)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        applyAuth(request, ticket.token);
        QByteArray body = formBody({}, ticket.token);
        raw = co_await transfer(std::move(request), kPost, std::move(body));
    } catch (const ApiError &e) {
        // An address that can never work.
        co_return TicketCheckResult{TicketCheck::Refused, e.text()};
    } catch (const QvError &e) {
        // Transport failures and time-outs: the ticket is still unchecked.
        co_return TicketCheckResult{TicketCheck::Unreachable, e.text()};
    } catch (...) {
        co_return TicketCheckResult{TicketCheck::Unreachable, Async::errorText(std::current_exception())};
    }

    // This test must come before the body is judged. A 503 whose body holds a refusal message
    // would otherwise end as Refused; here it stays Unreachable and only the message is taken
    // over.
    if (raw.status >= 500) {
        // An outage or maintenance says nothing about the ticket, whatever its body says: keep
        // the ticket and show the server's words when it gave any.
        QString text = ApiError::http(raw.status).text();
        // judge is called just for the message it may throw. Its return value is dropped, and any
        // other failure leaves the generic HTTP text in place.
        try {
            (void)judge(raw.status, raw.body);
        } catch (const ApiError &e) {
            if (e.kind() == ApiError::Kind::Message && !e.text().isEmpty())
                text = e.text();
        } catch (...) {
        }
        co_return TicketCheckResult{TicketCheck::Unreachable, text};
    }
    QJsonObject reply;
    try {
        reply = judge(raw.status, raw.body);
    } catch (const ApiError &e) {
        // A refusal in the envelope is the server's word on the ticket; a body that is no JSON
        // object says nothing about it.
        co_return TicketCheckResult{
            e.kind() == ApiError::Kind::Message ? TicketCheck::Refused : TicketCheck::Unreachable, e.text()};
    } catch (const QvError &e) {
        co_return TicketCheckResult{TicketCheck::Unreachable, e.text()};
    }
    // judge returning normally is not yet a yes: the envelope is tested once more, and a reply
    // that fails it is Refused with an empty text, so callers need wording of their own for that
    // case.
    co_return TicketCheckResult{ApiJSON::envelopeOk(reply) ? TicketCheck::Valid : TicketCheck::Refused, {}};
}

QCoro::Task<bool> QvApi::restoreOk(Ticket ticket)
{
    // co_await binds tighter than ==, so the awaited result is compared. False covers Refused and
    // Unreachable alike; use checkTicket where the difference matters, such as before discarding a
    // ticket.
    co_return co_await checkTicket(std::move(ticket)) == TicketCheck::Valid;
}

// Asks the same path that ticketCheckPath gives for staff and looks for one right in data.auths. A
// reply without that array means no; a failed request throws instead of answering false.
QCoro::Task<bool> QvApi::staffHasDeviceOps(Ticket ticket)
{
    const QString path = QStringLiteral("auth.json");
    const QJsonObject reply = co_await formRequest(kPost, ticket.apiBase, path, {}, ticket.token);
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (!data.isObject())
        co_return false;
    const QJsonValue auths = data.toObject().value(QLatin1String("auths"));
    if (!auths.isArray())
        co_return false;
    for (const QJsonValue &right : auths.toArray()) {
        // The match is exact and case-sensitive, so a longer right that merely starts with this
        // text does not count. Entries that are not strings are passed over.
        if (right.isString() && right.toString() == QLatin1String("deviceops.view"))
            co_return true;
    }
    co_return false;
}

QCoro::Task<> QvApi::logout(Ticket ticket)
{
    const QString path = ticket.role == Role::staff ? QStringLiteral("admin/logout") : QStringLiteral("userlogout");
    try {
        co_await formRequest(kPost, ticket.apiBase, path, {}, ticket.token);
    } catch (...) {
        // Signing out locally goes on whatever the server says.
    }
}

QCoro::Task<UserFlags> QvApi::userFlags(Ticket ticket)
{
    const QString path = QStringLiteral("checklogin.json");
    QJsonObject reply;
    try {
        reply = co_await formRequest(kPost, ticket.apiBase, path, {}, ticket.token);
    } catch (...) {
        // An empty reply has no data object, so a failed request takes the same exit as a
        // malformed one and returns default flags.
        reply = {};
    }
    UserFlags flags;
    const QJsonValue dataValue = reply.value(QLatin1String("data"));
    if (!dataValue.isObject())
        co_return flags;
    const QJsonObject data = dataValue.toObject();
    auto value = [&data](const char *key) { return data.value(QLatin1String(key)); };

    // Buying stays allowed unless the server sends a value that reads as false.
    flags.canBuyDevice = ApiJSON::asBool(value("canBuyDevice")).value_or(true);
    flags.canBuyCode = ApiJSON::asBool(value("canBuyCode")).value_or(true);

    // Comparing the optional with true is false both for "no value" and for false, so the second
    // spelling is tried in either case and one true is enough.
    bool master = ApiJSON::asBool(value("isMasterAgent")) == true;
    if (!master)
        master = ApiJSON::asBool(value("IsMasterAgent")).value_or(false);
    // Here the second spelling is read only if the first gives no number, so an fLevel of 1 wins
    // over an FLevel of 3.
    std::optional<qint64> level = ApiJSON::asInt(value("fLevel"));
    if (!level)
        level = ApiJSON::asInt(value("FLevel"));
    // A missing level counts as 1, which is no agent; level 2 or more is one, as is any master
    // agent whatever the level.
    flags.isAgent = master || level.value_or(1) > 1;

    flags.nick = ApiJSON::asString(value("nickname")).value_or(QString());
    flags.mobile = ApiJSON::asString(value("mobile")).value_or(QString());
    if (const std::optional<QString> avatar = ApiJSON::asString(value("avatarUrl")))
        flags.avatarUrl = *avatar;
    else
        flags.avatarUrl = ApiJSON::asString(value("avatar_url")).value_or(QString());
    co_return flags;
}

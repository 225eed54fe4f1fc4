/*
 * Starts and stops a device's video stream and sends the home key. A start either yields a socket
 * address with its token or throws an ApiError with text for the user, and for personal tickets it
 * also updates the privacy hold that isPrivacyHeld reports.
 */
#include "QvApi.h"

#include "ApiJSON.h"
#include "CtrlPaths.h"
#include "LabHosts.h"

namespace {
// A msg that is missing or not a string comes back empty, so callers test isEmpty and put their
// own wording in its place.
QString nonEmptyMsg(const QJsonObject &reply)
{
    const QJsonValue msg = reply.value(QLatin1String("msg"));
    return msg.isString() ? msg.toString() : QString();
}
} // namespace

// The address is read only from "data". The result always has both an address and a token; lacking
// either, the method throws.
StreamOpen QvApi::streamOpenFrom(const QJsonObject &reply)
{
    const QJsonObject data = reply.value(QLatin1String("data")).toObject();
    const QJsonValue wsValue = data.value(QLatin1String("ws"));
    const QString ws = wsValue.isString() ? wsValue.toString() : QString();
    QString token;
    if (const QJsonValue t = data.value(QLatin1String("token")); t.isString())
        token = t.toString();
    // An empty token inside "data" counts as missing as well, and the one at the top level of the
    // reply is tried next.
    if (token.isEmpty()) {
        if (const QJsonValue t = reply.value(QLatin1String("token")); t.isString())
            token = t.toString();
    }
    if (const std::optional<QString> refusal = LabHosts::rejectInsecureMediaWS(ws))
        throw ApiError::message(*refusal);
    // The check above forgives blanks and capitals; the socket would not.
    const bool exactScheme = ws.startsWith(QLatin1String("ws://")) || ws.startsWith(QLatin1String("wss://"));
    if (exactScheme && !token.isEmpty())
        return StreamOpen{ws, token};
    const QString msg = nonEmptyMsg(reply);
    throw ApiError::message(msg.isEmpty() ? QStringLiteral("开流无地址") : msg);
}

QCoro::Task<StreamOpen> QvApi::startStream(Ticket ticket, qint64 deviceId, CancelToken cancel)
{
    // The client may be destroyed while the request is pending, so self is tested before the hold
    // is touched.
    QPointer<QvApi> self(this);
    const Fields fields{{QStringLiteral("id"), QString::number(deviceId)},
                        {QStringLiteral("player"), QStringLiteral("h264")}};
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase,
                                                   QStringLiteral("websocket/start"), fields, ticket.token,
                                                   std::move(cancel));
    const bool personal = ticket.role == Role::personal;
    if (ApiJSON::envelopeOk(reply)) {
        // An accepted start lifts a maintenance hold even if the address proves unusable.
        if (personal && self)
            self->markPrivacyHold(deviceId, false);
        co_return streamOpenFrom(reply);
    }
    QString msg = nonEmptyMsg(reply);
    if (msg.isEmpty())
        msg = QStringLiteral("开流失败");
    // Only a refusal whose text speaks of maintenance sets the hold; other refusals leave it as it
    // was.
    if (personal && deviceId >= 1 && msg.contains(QStringLiteral("维护")) && self)
        self->markPrivacyHold(deviceId, true);
    throw ApiError::message(msg);
}

// The reply is not examined either, so a normal return does not prove that the stream has ended.
QCoro::Task<> QvApi::stopStream(Ticket ticket, qint64 deviceId, CancelToken cancel)
{
    const Fields fields{{QStringLiteral("id"), QString::number(deviceId)}};
    try {
        co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase, QStringLiteral("websocket/stop"), fields,
                             ticket.token, std::move(cancel));
    } catch (const std::exception &) {
        // Ending a stream is best effort: whatever the server says, the caller carries on.
    }
}

// Unlike stopStream this catches nothing, so a failure in deviceForm reaches the caller.
QCoro::Task<> QvApi::home(Ticket ticket, qint64 deviceId, CancelToken cancel)
{
    const Fields fields{{QStringLiteral("id"), QString::number(deviceId)}};
    co_await deviceForm(ticket, CtrlPaths::resolve(QStringLiteral("home"), ticket.role), fields, std::move(cancel));
}

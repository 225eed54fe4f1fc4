/*
 * Builds the client's JSON requests through one shared envelope and sorts the gateway's replies
 * into error, acknowledgement or ignored. streamRequest() writes its values unchanged, so limits
 * apply only if the caller ran clampParams() first.
 */
#include "MediaProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace MediaProtocol {

namespace {
int evenAtLeast16(int v)
{
    // 751 becomes 750, 17 becomes 16, and -3 becomes -2 and then 16.
    return std::max(16, v / 2 * 2); // division truncates toward zero, also for negatives
}

QByteArray message(const QString &action, const QJsonObject &body)
{
    const QJsonObject obj{{QStringLiteral("action"), action}, {QStringLiteral("body"), body}};
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}
} // namespace

StreamParams clampParams(int w, int h, int bps, int fps, int gop)
{
    return StreamParams{evenAtLeast16(w), evenAtLeast16(h), bps, std::clamp(fps, 1, 60), std::max(gop, 1)};
}

QByteArray connectMessage(const QString &token)
{
    return message(QStringLiteral("websocket/connect"), QJsonObject{{QStringLiteral("token"), token}});
}

QByteArray streamRequest(const StreamParams &p)
{
    return message(QStringLiteral("screen/stream"), QJsonObject{{QStringLiteral("w"), p.w},
                                                                {QStringLiteral("h"), p.h},
                                                                {QStringLiteral("bps"), p.bps},
                                                                {QStringLiteral("fps"), p.fps},
                                                                {QStringLiteral("gop"), p.gop}});
}

GatewayText readGatewayText(const QString &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject obj = doc.object();
    const QJsonValue actionV = obj.value(QStringLiteral("action"));
    // An action that is not a string reads as empty and so matches none of the names below.
    const QString action = actionV.isString() ? actionV.toString() : QString();
    const QJsonValue bodyV = obj.value(QStringLiteral("body"));
    const QJsonValue errorV = obj.value(QStringLiteral("error"));

    // This action always yields an error: the text comes from body.message, then the top-level
    // error, then a fixed phrase.
    if (action == QLatin1String("error")) {
        const QJsonValue msg = bodyV.toObject().value(QStringLiteral("message"));
        if (bodyV.isObject() && msg.isString())
            return {GatewayText::Kind::Error, msg.toString()}; // used as it is, even when empty
        if (errorV.isString())
            return {GatewayText::Kind::Error, errorV.toString()};
        return {GatewayText::Kind::Error, QStringLiteral("media_ws error")};
    }
    // Tested before the acknowledgement, so a websocket/connect reply with a non-empty error
    // string counts as an error. An empty string does not.
    if (errorV.isString() && !errorV.toString().isEmpty())
        return {GatewayText::Kind::Error, errorV.toString()};
    // Either sign is enough, but ok must be the JSON value true; 1 or "true" does not match.
    if (action == QLatin1String("websocket/connect") ||
        (bodyV.isObject() && bodyV.toObject().value(QStringLiteral("ok")) == QJsonValue(true)))
        return {GatewayText::Kind::Ack, {}};
    return {};
}

} // namespace MediaProtocol

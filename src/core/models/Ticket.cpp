/*
 * Turns a ticket into compact JSON and back, the form in which it is kept as a secret. Writing
 * does no checks; reading does them in layers, with fromJsonBytes() testing the syntax and
 * fromJson() the keys, the role and the token.
 */
#include "Ticket.h"

#include <QJsonDocument>

QJsonObject Ticket::toJson() const
{
    return QJsonObject{{QStringLiteral("role"), roleText(role)},
                       {QStringLiteral("apiBase"), apiBase},
                       {QStringLiteral("token"), token},
                       {QStringLiteral("username"), username}};
}

QByteArray Ticket::toJsonBytes() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<Ticket> Ticket::fromJson(const QJsonObject &object)
{
    const QJsonValue role = object.value(QLatin1String("role"));
    const QJsonValue apiBase = object.value(QLatin1String("apiBase"));
    const QJsonValue token = object.value(QLatin1String("token"));
    const QJsonValue username = object.value(QLatin1String("username"));
    // A missing key yields an undefined value, which is not a string either, so absence and wrong
    // type are refused alike. Extra keys are ignored.
    if (!role.isString() || !apiBase.isString() || !token.isString() || !username.isString())
        return std::nullopt;
    const std::optional<Role> r = roleFromText(role.toString());
    if (!r || !isHeaderSafe(token.toString()))
        return std::nullopt;
    return Ticket{*r, apiBase.toString(), token.toString(), username.toString()};
}

std::optional<Ticket> Ticket::fromJsonBytes(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON whose top level is an array is refused too.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}

bool Ticket::isHeaderSafe(const QString &value)
{
    for (const QChar c : value) {
        // A tab (0x09) fails as well; a space (0x20) and anything above 0x7F pass.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

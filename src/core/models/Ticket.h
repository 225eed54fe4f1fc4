#pragma once

#include "Role.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The signed-in credential. Built only by the sign-in operations.
struct Ticket
{
    Role role = Role::personal;
    QString apiBase;  // trimmed of white space and "/" at both ends
    QString token;    // never empty
    QString username; // account name to show

    bool operator==(const Ticket &) const = default;

    // The stored form: exactly the four keys, each a JSON string.
    QJsonObject toJson() const;
    QByteArray toJsonBytes() const;
    // All four keys must be strings, the role a known text and the token fit for a header line
    // (no control characters); anything else is unreadable.
    static std::optional<Ticket> fromJson(const QJsonObject &object);
    static std::optional<Ticket> fromJsonBytes(const QByteArray &bytes);

    // True when value can travel in an HTTP header: no CR, LF or other control character.
    static bool isHeaderSafe(const QString &value);
};

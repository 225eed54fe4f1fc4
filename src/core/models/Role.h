#pragma once

#include <QString>
#include <optional>

// Which endpoint family and built-in server address an account uses.
enum class Role { personal, staff };

inline QString roleText(Role role)
{
    return role == Role::staff ? QStringLiteral("staff") : QStringLiteral("personal");
}

// Only the two exact texts name a role.
inline std::optional<Role> roleFromText(const QString &text)
{
    if (text == QLatin1String("personal"))
        return Role::personal;
    if (text == QLatin1String("staff"))
        return Role::staff;
    return std::nullopt;
}

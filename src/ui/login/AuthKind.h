#pragma once

#include <QString>

// The two kinds of the register/reset overlay.
enum class AuthKind
{
    register_, // raw value "register" ("register" is a C++ keyword)
    forgot
};

namespace AuthKinds {

inline QString raw(AuthKind kind)
{
    return kind == AuthKind::register_ ? QStringLiteral("register") : QStringLiteral("forgot");
}
inline QString title(AuthKind kind)
{
    return kind == AuthKind::register_ ? QStringLiteral("注册账号") : QStringLiteral("找回密码");
}
inline QString passwordPlaceholder(AuthKind kind)
{
    return kind == AuthKind::register_ ? QStringLiteral("设置密码") : QStringLiteral("新密码");
}
inline QString submitLabel(AuthKind kind)
{
    return kind == AuthKind::register_ ? QStringLiteral("提交注册") : QStringLiteral("重置密码");
}
// The purpose word of the overlay's code request: the reset asks with "forget", not "forgot".
inline QString smsPurpose(AuthKind kind)
{
    return kind == AuthKind::register_ ? QStringLiteral("register") : QStringLiteral("forget");
}

} // namespace AuthKinds

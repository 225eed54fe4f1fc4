/*
 * Builds the account texts and the dropdown's row list from values passed in, keeping no state.
 * The title prefers the nickname and falls back to the masked mobile; the subtitle takes whatever
 * the title left over, so the two lines don't show the mobile twice. The keys set on the rows are
 * what ShellView::accountAction later compares against.
 */
#include "AccountText.h"

#include <QChar>

namespace {
constexpr qsizetype kMobileLength = 11;
}

std::optional<QString> AccountText::maskedMobile(const QString &mobile)
{
    // Counted in code points, so a numeric character outside the basic plane is one character.
    const QList<uint> chars = mobile.trimmed().toUcs4();
    // The length test comes first, so first() is never reached on an empty list.
    if (chars.size() != kMobileLength || chars.first() != uint('1'))
        return std::nullopt;
    for (const uint c : chars) {
        if (!QChar::isNumber(char32_t(c)))
            return std::nullopt;
    }
    const QList<uint> head = chars.mid(0, 3);
    // Starts at 11 - 4 = 7, so 13812348000 keeps 138 and 8000 and its middle four characters are
    // replaced by the stars.
    const QList<uint> tail = chars.mid(kMobileLength - 4);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(head.constData()), head.size()) +
           QStringLiteral("****") +
           QString::fromUcs4(reinterpret_cast<const char32_t *>(tail.constData()), tail.size());
}

QString AccountText::title(const UserFlags &flags)
{
    const QString nick = flags.nick.trimmed();
    if (!nick.isEmpty())
        return nick;
    if (const std::optional<QString> masked = maskedMobile(flags.mobile))
        return *masked;
    return QStringLiteral("账号");
}

QString AccountText::subtitle(const UserFlags &flags, std::optional<Role> role)
{
    // Without a nickname the mobile is already the title, so the subtitle goes straight to the
    // role.
    if (!flags.nick.trimmed().isEmpty()) {
        if (const std::optional<QString> masked = maskedMobile(flags.mobile))
            return *masked;
    }
    // An empty optional compares unequal to Role::staff, so no special case is needed for a
    // missing ticket.
    return role == Role::staff ? QStringLiteral("运维") : QStringLiteral("个人");
}

QList<AccountMenuEntry> accountMenuEntries(bool avatarBusy)
{
    auto row = [](const QString &title, const char *symbol, const char *key) {
        AccountMenuEntry e;
        e.title = title;
        e.systemImage = QString::fromLatin1(symbol);
        e.key = QString::fromLatin1(key);
        return e;
    };
    AccountMenuEntry avatar =
        row(avatarBusy ? QStringLiteral("上传中…") : QStringLiteral("更换头像"), "camera", "avatar");
    avatar.enabled = !avatarBusy;
    AccountMenuEntry logout = row(QStringLiteral("退出登录"), "rectangle.portrait.and.arrow.right", "logout");
    logout.danger = true;
    // Sets the first member, divider, by position; it must stay first in AccountMenuEntry for this
    // to hold.
    const AccountMenuEntry divider{true};
    return {
        avatar,
        row(QStringLiteral("修改昵称"), "pencil", "nickname"),
        row(QStringLiteral("修改密码"), "key", "password"),
        divider,
        row(QStringLiteral("外观设置"), "paintpalette", "settings"),
        row(QStringLiteral("用户协议"), "arrow.up.right.square", "terms"),
        row(QStringLiteral("隐私政策"), "arrow.up.right.square", "privacy"),
        row(QStringLiteral("平铺控机窗口"), "rectangle.split.2x1", "tile"),
        divider,
        logout,
    };
}

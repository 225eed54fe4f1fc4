/*
 * Judges what was typed into the consent sheet, using functions that keep no state and depend only
 * on their arguments. The two refusal functions return a message or an empty string; ready()
 * reduces them to a yes or no, and confirm() turns them into a Verdict with either the message or
 * the values to submit. Both skip the hours for a transfer, whatever text is passed.
 */
#include "ConsentRules.h"

#include <limits>

namespace ConsentRules {

std::optional<qint64> parseHours(const QString &text)
{
    qsizetype i = 0;
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        i = 1;
    if (i == text.size())
        return std::nullopt;
    // toLongLong() ignores blanks around a number, so "7 " has to be refused here, before the
    // conversion.
    for (qsizetype k = i; k < text.size(); ++k) {
        const char16_t c = text.at(k).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // The characters are checked above; the conversion only has to catch overflow.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<int> grantHours(qint64 hours)
{
    // The range is tested before narrowing: 4294967297 cast to a 32-bit int would otherwise become
    // 1.
    if (hours < 1 || hours > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(hours);
}

QString userRefusal(const QString &user)
{
    return user.trimmed().isEmpty() ? userMissingText : QString();
}

QString hoursRefusal(const QString &hours)
{
    // Unparsable text counts as 0 here, so "abc", "0" and "-3" share one refusal.
    return parseHours(hours).value_or(0) < 1 ? hoursMissingText : QString();
}

bool ready(bool transfer, const QString &user, bool agree, const QString &hours)
{
    if (!userRefusal(user).isEmpty())
        return false;
    if (!agree)
        return false;
    return transfer || hoursRefusal(hours).isEmpty();
}

Verdict confirm(bool transfer, const QString &user, bool agree, const QString &hours)
{
    Verdict v;
    v.user = user.trimmed();
    v.error = userRefusal(user);
    if (!v.error.isEmpty())
        return v;
    // Hours are checked before the tick, so a grant lacking both reports the hours first.
    if (!transfer) {
        v.error = hoursRefusal(hours);
        if (!v.error.isEmpty())
            return v;
    }
    if (!agree) {
        v.error = QStringLiteral("请先勾选并同意《Zelqora用户协议》");
        return v;
    }
    v.hours = transfer ? 0 : parseHours(hours).value_or(0);
    return v;
}

QStringList tips(bool transfer)
{
    if (transfer)
        return {
            QStringLiteral("移机是永久转让。完成后这些云机从你的列表消失，不能自行要回。"),
            QStringLiteral("对方须已在本平台注册。如果其中还有授给别人的，要先收回再移。体验卡不能移机。"),
            QStringLiteral("因此产生的纠纷和损失，由你本人承担。Zelqora不承担该损失。")};
    return {
        QStringLiteral("对方可以远程控制这些云机，也可能看到里面的登录状态和文件。"),
        QStringLiteral("授权在你填写的小时数内有效，你随时可以收回，但不能超过这台云机自己的到期日。"),
        QStringLiteral("因此造成的数据丢失、账号被盗、游戏掉档等损失，由你本人承担。Zelqora不承担该损失。")};
}

} // namespace ConsentRules

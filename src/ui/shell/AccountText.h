#pragma once

#include "models/Role.h"
#include "models/UserFlags.h"

#include <QList>
#include <QString>
#include <optional>

// What the account button and the dropdown's header say about the signed-in account, and the
// dropdown's rows. Pure functions of the profile, so the menu can be checked without drawing it.
namespace AccountText {

// An 11-character mobile number starting with "1" whose characters are all numeric (any
// Unicode numeric character counts) as "138****8000"; anything else is none.
std::optional<QString> maskedMobile(const QString &mobile);
// The nickname when there is one, else the masked mobile, else "账号".
QString title(const UserFlags &flags);
// The masked mobile under a nickname, else the role: "运维" for staff, "个人" otherwise (also
// without a ticket).
QString subtitle(const UserFlags &flags, std::optional<Role> role);

} // namespace AccountText

// One entry of the account dropdown below its header: a row, or a divider between groups.
struct AccountMenuEntry
{
    bool divider = false;
    QString title;
    QString systemImage;
    QString key; // handed to the shell's accountAction
    bool danger = false;
    bool enabled = true;

    bool operator==(const AccountMenuEntry &) const = default;
};

// The rows in order; while an avatar upload runs its row reads "上传中…" and is disabled.
QList<AccountMenuEntry> accountMenuEntries(bool avatarBusy);

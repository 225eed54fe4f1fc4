#pragma once

#include "DevicesPageTypes.h"
#include "models/Role.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The command row of the devices page as plain values: which chips it shows, which are enabled
// and highlighted, with their tooltips. Rendered by DevicesCommandRow; tested as a table.
struct CommandChip
{
    QString key; // identity, see CommandRowKeys
    QString title;
    bool shown = false;
    bool enabled = false;
    bool on = false;
    QString tooltip;
};

struct CommandRowInput
{
    std::optional<Role> role;
    bool viewingInbox = false;
    StaffScope staffScope = StaffScope::leased;
    int selectedCount = 0;
    int ownedCount = 0; // phones of the selection not shared to the account
    bool selectedAllIdle = false;
    bool allSelected = false;
    bool syncOn = false;
    bool multiPop = false;
    // Operations now running, by chip key: their chips stay disabled until each ends.
    QSet<QString> running;
};

struct CommandRowChips
{
    QString counter; // "已选 <n> 台"
    QString counterTooltip;
    QList<CommandChip> chips; // every chip in row order, shown or not

    const CommandChip *chip(const QString &key) const;
    QStringList shownTitles() const;
};

namespace CommandRowKeys {
inline const QString all = QStringLiteral("all");
inline const QString auth = QStringLiteral("auth");
inline const QString move = QStringLiteral("move");
inline const QString buySwitch = QStringLiteral("buySwitch");
inline const QString staffSwitch = QStringLiteral("staffSwitch");
inline const QString sync = QStringLiteral("sync");
inline const QString multi = QStringLiteral("multi");
inline const QString home = QStringLiteral("home");
inline const QString tasks = QStringLiteral("two_home");
inline const QString install = QStringLiteral("install");
inline const QString reboot = QStringLiteral("reboot");
inline const QString reconnect = QStringLiteral("reconnect");
inline const QString init = QStringLiteral("init");
inline const QString network = QStringLiteral("network");
inline const QString markNew = QStringLiteral("ops10");
inline const QString recycle = QStringLiteral("ops20");
inline const QString repair = QStringLiteral("ops30");
inline const QString sell = QStringLiteral("ops40");
inline const QString moveGroup = QStringLiteral("opsMove");
} // namespace CommandRowKeys

CommandRowChips commandRowChips(const CommandRowInput &in);

#pragma once

#include "models/DeviceItem.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QMenu;
class QWidget;

// The texts and menus of the rails' rows as plain values, rendered to a QMenu separately.
namespace DevicesRailMenus {

enum class Pick
{
    open,
    toggleWall,
    toggleBatch,
    copyId,
    authBack,
    auth,
    move,
    buySwitch,
    newGroup,
    renameGroup,
    deleteGroup
};

struct Entry
{
    QString section; // "" above every section
    QString title;
    QString icon;
    Pick pick = Pick::open;
    bool destructive = false;
    bool operator==(const Entry &) const = default;
};

// A phone's title in the rail: its trimmed name, with the model or else the room in brackets
// when that adds something.
QString deviceTitleString(const DeviceItem &device);

// A folder header's menu (none: the all-phones block): "新建分组", and "改名", "删除" for ids ≥ 1.
QList<Entry> folderMenuEntries(std::optional<qint64> folderId);

// A phone row's menu: the everyday section, then "归属" for personal accounts.
QList<Entry> ownershipMenuEntries(const DeviceItem &device, bool isPersonal, bool onWall, bool selected);

// Renders entries with visible section titles; each pick calls fire once. Deleted when closed.
QMenu *render(const QList<Entry> &entries, std::function<void(Pick)> fire, QWidget *parent);

} // namespace DevicesRailMenus

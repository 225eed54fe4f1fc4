#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

// Every command a user can give one phone from a card or a table row. The raw value is the case
// name; it is the action's identity.
enum class DeviceCardAction {
    cast,
    home,
    tasks,
    reboot,
    reconnect,
    copy,
    select,
    snap,
    network,
    install,
    run,
    uninstall,
    remark,
    renew,
    auth,
    authBack,
    move,
    opsSell,
    opsRepair,
    opsGroup,
};
Q_DECLARE_METATYPE(DeviceCardAction)

namespace DeviceCardActions {
// The 20 cases in declaration order.
QList<DeviceCardAction> all();
QString rawValue(DeviceCardAction action);
// Exact, case-sensitive lookup of a raw value.
std::optional<DeviceCardAction> fromRawValue(const QString &raw);
QString title(DeviceCardAction action);
// Symbol name in the bundled icon set (QvIcons).
QString systemImage(DeviceCardAction action);
} // namespace DeviceCardActions

// Which card the menu belongs to. The home page has no staff operations, so home cards leave the
// work-group section out.
enum class DeviceCardStyle { home, wall };

// One button of the device menu; `section` is empty for the entry above every section.
struct DeviceMenuEntry
{
    QString section;
    QString title;
    QString icon;
    DeviceCardAction action = DeviceCardAction::cast;
    bool destructive = false;

    bool operator==(const DeviceMenuEntry &) const = default;
};

namespace DeviceContextMenuLayout {

using Fire = std::function<void(DeviceCardAction)>;

// The per-device menu as a plain list, top to bottom. staffIdle: a staff account and an idle phone.
QList<DeviceMenuEntry> wallMenu(bool isStaff, bool isShared, const QString &authPeer, bool staffIdle,
                                DeviceCardStyle style = DeviceCardStyle::wall);

// Renders entries as a menu with titled sections; each pick calls fire once with its action.
// The menu is parented to `parent` (deleted with it) and deletes itself when it closes if
// `deleteOnClose`.
QMenu *renderMenu(const QList<DeviceMenuEntry> &entries, Fire fire, QWidget *parent, bool deleteOnClose = true);

} // namespace DeviceContextMenuLayout

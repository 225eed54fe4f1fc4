/*
 * Describes the commands for a phone in one table and builds the phone's context menu from it. The
 * lookups turn an action into its raw name, title or symbol, and a raw name back into its action.
 * wallMenu() decides which entries an account sees, as a flat list in which each entry carries its
 * section name. renderMenu() then turns such a list into a QMenu and reports each pick through a
 * callback.
 */
#include "cards/DeviceCardAction.h"

#include "common/MenuSections.h"

#include <QAction>
#include <QMenu>

#include <array>

namespace {
struct ActionInfo
{
    DeviceCardAction action;
    const char *raw;
    const char *title;
    const char *symbol;
};

// Titles are UTF-8 literals; QString::fromUtf8 keeps them exact.
constexpr std::array<ActionInfo, 20> kActions{{
    {DeviceCardAction::cast, "cast", "弹出独立窗口", "rectangle.on.rectangle"},
    {DeviceCardAction::home, "home", "主页", "house"},
    {DeviceCardAction::tasks, "tasks", "多任务", "square.grid.2x2"},
    {DeviceCardAction::reboot, "reboot", "重启", "arrow.clockwise"},
    {DeviceCardAction::reconnect, "reconnect", "重连", "arrow.triangle.2.circlepath"},
    {DeviceCardAction::copy, "copy", "复制设备号", "doc.on.doc"},
    {DeviceCardAction::select, "select", "勾选/取消", "checkmark.square"},
    {DeviceCardAction::snap, "snap", "截一张", "camera"},
    {DeviceCardAction::network, "network", "网络", "wifi"},
    {DeviceCardAction::install, "install", "安装应用", "square.and.arrow.down"},
    {DeviceCardAction::run, "run", "启动应用", "play.fill"},
    {DeviceCardAction::uninstall, "uninstall", "卸载应用", "trash"},
    {DeviceCardAction::remark, "remark", "修改设备名", "square.and.pencil"},
    {DeviceCardAction::renew, "renew", "去续费", "creditcard"},
    {DeviceCardAction::auth, "auth", "授权给他人", "key"},
    {DeviceCardAction::authBack, "authBack", "收回授权", "key"},
    {DeviceCardAction::move, "move", "移机转让", "arrow.right.square"},
    {DeviceCardAction::opsSell, "opsSell", "上架可售", "checkmark.circle"},
    {DeviceCardAction::opsRepair, "opsRepair", "标维修", "wrench"},
    {DeviceCardAction::opsGroup, "opsGroup", "移动分组", "folder"},
}};

const ActionInfo &info(DeviceCardAction a)
{
    // The enum value is the row number, so kActions must keep its rows in the order the enum
    // declares them: authBack is value 15 and sits in row 15. A case inserted in the enum without
    // a row at the same place would shift the titles and symbols of those after it.
    return kActions[size_t(a)];
}

DeviceMenuEntry button(const QString &section, DeviceCardAction a)
{
    // Only these two are drawn as destructive; the grantee's hand-back is added separately.
    const bool destructive = a == DeviceCardAction::reboot || a == DeviceCardAction::uninstall;
    return {section, DeviceCardActions::title(a), DeviceCardActions::systemImage(a), a, destructive};
}
} // namespace

QList<DeviceCardAction> DeviceCardActions::all()
{
    QList<DeviceCardAction> out;
    for (const ActionInfo &i : kActions)
        out.append(i.action);
    return out;
}

QString DeviceCardActions::rawValue(DeviceCardAction action)
{
    return QString::fromLatin1(info(action).raw);
}

std::optional<DeviceCardAction> DeviceCardActions::fromRawValue(const QString &raw)
{
    for (const ActionInfo &i : kActions) {
        if (raw == QLatin1String(i.raw))
            return i.action;
    }
    return std::nullopt;
}

QString DeviceCardActions::title(DeviceCardAction action)
{
    return QString::fromUtf8(info(action).title);
}

QString DeviceCardActions::systemImage(DeviceCardAction action)
{
    return QString::fromLatin1(info(action).symbol);
}

QList<DeviceMenuEntry> DeviceContextMenuLayout::wallMenu(bool isStaff, bool isShared, const QString &authPeer,
                                                         bool staffIdle, DeviceCardStyle style)
{
    using A = DeviceCardAction;
    // Sections are appended in display order. A staff account with an idle phone on the wall gets
    // 1 + 5 + 3 + 3 + 3 + 1 = 16 entries; an owner who has granted the phone to nobody gets 1 + 4
    // + 3 + 3 + 4 = 15.
    QList<DeviceMenuEntry> out;
    out.append(button(QString(), A::cast));
    const QString control = QStringLiteral("控制");
    for (A a : {A::home, A::tasks, A::reconnect, A::reboot})
        out.append(button(control, a));
    if (isStaff)
        out.append(button(control, A::network));
    const QString quick = QStringLiteral("快捷");
    for (A a : {A::select, A::copy, A::snap})
        out.append(button(quick, a));
    const QString apps = QStringLiteral("应用");
    for (A a : {A::install, A::run, A::uninstall})
        out.append(button(apps, a));
    if (isStaff && staffIdle && style == DeviceCardStyle::wall) {
        const QString group = QStringLiteral("分组");
        for (A a : {A::opsSell, A::opsRepair, A::opsGroup})
            out.append(button(group, a));
    }
    const QString last = isStaff ? QStringLiteral("运维") : QStringLiteral("归属");
    out.append(button(last, A::remark));
    // Staff get only the rename entry here; renewing, granting and transferring belong to
    // customers.
    if (isStaff)
        return out;
    out.append(button(last, A::renew));
    if (isShared) {
        // Built by hand because the title differs from the table's and button() would not mark
        // authBack as destructive. A grantee's menu ends here, without granting or transferring.
        out.append({last, QStringLiteral("退回授权"), QStringLiteral("key"), A::authBack, true});
        return out;
    }
    out.append(button(last, A::auth));
    // The owner's side of the same action: it names the peer, is not destructive, and appears only
    // while a peer is set.
    if (!authPeer.isEmpty())
        out.append({last, QStringLiteral("收回对 ") + authPeer + QStringLiteral(" 的授权"), QStringLiteral("key"),
                    A::authBack, false});
    out.append(button(last, A::move));
    return out;
}

QMenu *DeviceContextMenuLayout::renderMenu(const QList<DeviceMenuEntry> &entries, Fire fire, QWidget *parent,
                                           bool deleteOnClose)
{
    auto *menu = new QMenu(parent);
    if (deleteOnClose)
        menu->setAttribute(Qt::WA_DeleteOnClose);
    // Starts empty, so leading entries without a section get no title. A title is added whenever
    // the section changes, so the entries of one section must be adjacent or its title would
    // appear twice.
    QString section;
    for (const DeviceMenuEntry &e : entries) {
        if (e.section != section) {
            section = e.section;
            MenuSections::addTitle(menu, section);
        }
        QAction *act = MenuSections::addEntry(menu, e.icon, e.title, e.destructive);
        act->setData(DeviceCardActions::rawValue(e.action));
        if (e.destructive) {
            QFont f = act->font();
            f.setBold(true);
            act->setFont(f);
        }
        // The action is copied because `e` refers to the caller's list, which may be gone when the
        // entry is picked. The menu is the connection's context, and an empty callback makes a
        // pick do nothing.
        const DeviceCardAction a = e.action;
        QObject::connect(act, &QAction::triggered, menu, [fire, a] {
            if (fire)
                fire(a);
        });
    }
    return menu;
}

/*
 * Turns a device or a folder id and a few flags into plain lists of menu entries, and such a list
 * into a QMenu. Nothing here changes a device or folder: the chosen entry only hands its Pick to
 * the callback given to render, and the caller carries it out. Entries appear in list order.
 */
#include "DevicesRailMenus.h"

#include "common/MenuSections.h"

#include <QMenu>

using namespace Qt::StringLiterals;

namespace {

bool isPlaceholder(const QString &s)
{
    return s == u"常用"_s || s == u"—"_s || s == u"-"_s;
}

} // namespace

QString DevicesRailMenus::deviceTitleString(const DeviceItem &device)
{
    const QString base = device.name.trimmed();
    const QString model = device.catalogue.trimmed();
    // The model goes first unless the name already contains it: name "A1" with model "X5" gives
    // "A1 (X5)", while "X5-01" passes on to the room.
    if (!model.isEmpty() && !isPlaceholder(model) && !base.contains(model))
        return base + u" ("_s + model + u")"_s;
    const QString room = device.subtitle.trimmed();
    if (room.isEmpty() || isPlaceholder(room) || room == base || base.contains(room))
        return base;
    return base + u" ("_s + room + u")"_s;
}

QList<DevicesRailMenus::Entry> DevicesRailMenus::folderMenuEntries(std::optional<qint64> folderId)
{
    QList<Entry> out{{QString(), u"新建分组"_s, u"folder"_s, Pick::newGroup, false}};
    if (folderId && *folderId >= 1) {
        out << Entry{QString(), u"改名"_s, u"square.and.pencil"_s, Pick::renameGroup, false};
        out << Entry{QString(), u"删除"_s, u"trash"_s, Pick::deleteGroup, false};
    }
    return out;
}

QList<DevicesRailMenus::Entry>
DevicesRailMenus::ownershipMenuEntries(const DeviceItem &device, bool isPersonal, bool onWall, bool selected)
{
    QList<Entry> out;
    out << Entry{QString(), u"打开云机"_s, u"rectangle.on.rectangle"_s, Pick::open, false};
    out << Entry{QString(), onWall ? u"取消上墙"_s : u"上墙显示"_s, u"eye"_s, Pick::toggleWall, false};
    if (isPersonal && onWall)
        out << Entry{QString(), selected ? u"取消批量选中"_s : u"批量选中"_s, u"checkmark.square"_s,
                     Pick::toggleBatch, false};
    out << Entry{QString(), u"复制设备号"_s, u"doc.on.doc"_s, Pick::copyId, false};
    if (!isPersonal)
        return out;
    const QString owner = u"归属"_s;
    // A shared device can only be given back, so the menu ends here, before the entries that hand
    // it on.
    if (device.isShared) {
        out << Entry{owner, u"退回授权"_s, u"key"_s, Pick::authBack, true};
        return out;
    }
    out << Entry{owner, u"授权给他人"_s, u"key"_s, Pick::auth, false};
    if (!device.authPeer.isEmpty())
        out << Entry{owner, u"收回对 "_s + device.authPeer + u" 的授权"_s, u"key"_s, Pick::authBack, false};
    out << Entry{owner, u"移机转让"_s, u"arrow.right.square"_s, Pick::move, false};
    out << Entry{owner, u"购买换机"_s, u"arrow.triangle.swap"_s, Pick::buySwitch, false};
    return out;
}

QMenu *DevicesRailMenus::render(const QList<Entry> &entries, std::function<void(Pick)> fire, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Starts empty, so entries with an empty section get no title. Entries of one section must
    // stand together, or its title would be added again.
    QString section;
    for (const Entry &e : entries) {
        if (e.section != section) {
            section = e.section;
            MenuSections::addTitle(menu, section);
        }
        QAction *act = MenuSections::addEntry(menu, e.icon, e.title, e.destructive);
        // Each action keeps its own copy of fire, as the entries are picked after this function
        // has returned.
        const Pick pick = e.pick;
        QObject::connect(act, &QAction::triggered, menu, [fire, pick] {
            if (fire)
                fire(pick);
        });
    }
    return menu;
}

// The devices page's command side: the command row for a customer, for staff in the idle scope
// and for staff looking at the inbox; the multi-window popover; the page's alerts.

#include "GalleryRegistry.h"
#include "views/SheetFrame.h"

#include "DeviceFixtures.h"
#include "chrome/DuneBackdrop.h"
#include "devices/DevicesAlertSheets.h"
#include "devices/DevicesCommandRow.h"
#include "devices/DevicesPageCommands.h"
#include "devices/DevicesPageModel.h"
#include "devices/MultiWindowPopover.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A page record with fixture phones, living as long as the view that shows it.
DevicesPageCommands *pageFor(QWidget *owner, Role role, int selected, bool idleScope, bool inbox)
{
    // Static, so the calls share one scratch directory that lasts until the program ends. Each
    // call opens its own QSettings on the same gallery.conf, and QSettings objects on one file in
    // one process see each other's changes, so a value stored by one page is visible to the next.
    static QTemporaryDir dir;
    auto *settings = new QSettings(dir.filePath(u"gallery.conf"_s), QSettings::IniFormat, owner);
    auto *model = new DevicesPageModel(nullptr, nullptr, settings, owner);
    const QList<DeviceItem> phones = DeviceFixtures::phones(role, 40, 11);
    model->setSourceRole(role);
    model->setSourceDevices(phones);
    if (role == Role::staff)
        model->setSourceOpsGroups(DeviceFixtures::opsGroups());
    QSet<qint64> ids;
    // Picks ids in fixture order until enough are found. In the idle scope leased phones are
    // passed over: asking for 2 from leased, idle, leased, idle gives the second and the fourth.
    // If fewer phones qualify, the selection is simply smaller.
    for (const DeviceItem &d : phones) {
        if (int(ids.size()) >= selected)
            break;
        if (!idleScope || d.leaseIdle)
            ids.insert(d.id);
    }
    model->setSelected(ids);
    // The inbox flag counts only within the idle scope; with idleScope false it has no effect.
    if (idleScope) {
        model->setStaffScope(StaffScope::idle);
        if (inbox)
            model->setFocusOpsGroupId(1);
    }
    return new DevicesPageCommands(model, nullptr, nullptr, nullptr, nullptr, owner);
}

// Each row gets a page record of its own, so the three selections and scopes don't mix. The
// backdrop is the owner passed to every record, and it is also the parent of the rows.
QWidget *commandRows(AppContext &ctx, const QvPalette &)
{
    auto *back = new DuneBackdrop(ctx.theme);
    auto *col = new QVBoxLayout(back);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(18);
    col->addWidget(new DevicesCommandRow(pageFor(back, Role::personal, 3, false, false), ctx.theme, back));
    col->addWidget(new DevicesCommandRow(pageFor(back, Role::staff, 2, true, false), ctx.theme, back));
    col->addWidget(new DevicesCommandRow(pageFor(back, Role::staff, 1, true, true), ctx.theme, back));
    col->addStretch(1);
    return back;
}

QWidget *popover(AppContext &ctx, const QvPalette &)
{
    auto *back = new DuneBackdrop(ctx.theme);
    auto *col = new QVBoxLayout(back);
    col->setContentsMargins(24, 24, 24, 24);
    DevicesPageCommands *commands = pageFor(back, Role::personal, 4, false, false);
    auto *pop = new MultiWindowPopover(commands, ctx.theme, back);
    // Qt::Widget clears any window type, so the layout below can place the popover as an ordinary
    // child. A window of its own would not be painted as part of the backdrop.
    pop->setWindowFlags(Qt::Widget); // drawn inside the picture
    // The open state goes into the model before refresh(), so whatever refresh() reads there is
    // already current.
    commands->model()->setMultiPop(true);
    pop->refresh();
    // The alignment keeps the popover at its own size in the top left corner; without it the
    // layout would be free to stretch it over the cell.
    col->addWidget(pop, 0, Qt::AlignLeft | Qt::AlignTop);
    col->addStretch(1);
    return back;
}

// All handlers are empty lambdas, so the buttons can be pressed without starting anything on a
// phone.
QWidget *alerts(AppContext &ctx, const QvPalette &)
{
    auto *init = new DevicesConfirmSheet(
        ctx.theme, u"初始化"_s, u"对 3,12,45 执行初始化？只打空闲测试机。"_s, u"确定"_s, u"取消"_s, true,
        [] {}, [] {});
    auto *sell = new DevicesConfirmSheet(
        ctx.theme, u"上架可售"_s,
        u"已选 3 台将上架可售，进各自机型的默认库存池对外出售。请先确认检查已做完（数据已清、该装的已装）。"_s,
        u"确认上架"_s, u"再想想"_s, false, [] {}, [] {});
    auto *work = new NewWorkGroupSheet(
        ctx.theme, QString(), [](const QString &) {}, [] {}, [] {});
    return sheetsOnWindow(ctx, {init, sell, work});
}

// The add() calls run while file-level objects are initialised, so nobody has to call into this
// file. That order is not fixed between source files, so a view here must not count on another
// file's views being registered first.
const bool registered[] = {
    GalleryRegistry::add(u"devices-command-rows"_s, commandRows, {1180, 200}),
    GalleryRegistry::add(u"devices-multi-window-popover"_s, popover, {300, 260}),
    GalleryRegistry::add(u"devices-alerts"_s, alerts, {1240, 260}),
};

} // namespace

// The devices page with fixture phones: a customer's wall, an empty wall, landscape cards, the
// staff table, an account without phones; the personal rail and the staff rail in both scopes.

#include "GalleryRegistry.h"

#include "DeviceFixtures.h"
#include "chrome/DuneBackdrop.h"
#include "devices/DevicesPageModel.h"
#include "devices/DevicesPageView.h"
#include "devices/FolderRail.h"
#include "devices/RailModel.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Carries two plain pointers and owns neither object: page is a child of back and goes away with
// it. The view functions adjust the page through its model, then hand only back to the gallery.
struct Built
{
    QWidget *back;
    DevicesPageView *page;
};

// A page over fixture phones, fed straight into its record (no server).
Built pageFor(AppContext &ctx, Role role, int phones)
{
    // One scratch directory for all pages of this file, kept until the program ends, so the
    // settings file is shared between them.
    static QTemporaryDir dir;
    auto *back = new DuneBackdrop(ctx.theme);
    auto *settings = new QSettings(dir.filePath(u"gallery-devices.conf"_s), QSettings::IniFormat, back);
    // Written on every call and before the view is built, so the view finds the same sort order
    // even if an earlier page left another one in the shared file.
    settings->setValue(u"wall-sort"_s, u"name"_s);
    // A copy, because ctx is the caller's own object: clearing the session and the windows there
    // would also take them from the views built later.
    AppContext c = ctx;
    c.session = nullptr;
    c.windows = nullptr;
    auto *page = new DevicesPageView(c, back, DevicesPageView::Seams{settings, nullptr});
    const QList<DeviceItem> list = DeviceFixtures::phones(role, phones, 7);
    page->model()->setSourceRole(role);
    page->model()->setSourceDevices(list);
    if (role == Role::staff)
        page->model()->setSourceOpsGroups(DeviceFixtures::opsGroups());
    // The cast gives null when the rail is of another type, and the folders are then left out.
    // They are made from the same list as the page's phones, so both sides refer to the same
    // fixtures.
    if (auto *rail = qobject_cast<FolderRail *>(page->rail()))
        rail->railModel()->setGroups(DeviceFixtures::folders(list));
    auto *col = new QVBoxLayout(back);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(page);
    return {back, page};
}

// Stops on the size of the set and not on the number of entries read, so a repeated id counts
// once: n = 3 over ids 7, 7, 8, 9 reads all four and returns 7, 8, 9. A shorter list gives fewer
// ids, and n = 0 gives none.
QSet<qint64> firstIds(const QList<DeviceItem> &list, int n)
{
    QSet<qint64> ids;
    for (int i = 0; i < list.size() && ids.size() < n; ++i)
        ids.insert(list.at(i).id);
    return ids;
}

QWidget *personalWall(AppContext &ctx, const QvPalette &)
{
    Built b = pageFor(ctx, Role::personal, 40);
    DevicesPageModel *m = b.page->model();
    m->setOnWall(firstIds(m->devices(), 24));
    QSet<qint64> sel;
    const QList<DeviceItem> &rows = m->rows();
    // Takes every fourth row, so ten rows would give rows 0, 4 and 8. The ids are collected first
    // and set afterwards, which keeps the model unchanged while its rows are being walked.
    for (int i = 0; i < rows.size(); i += 4)
        sel.insert(rows.at(i).id);
    m->setSelected(sel);
    m->setBanner(u"重启已下发 · 6 台"_s);
    return b.back;
}

// Has the same phones as personalWall, but never calls setOnWall().
QWidget *emptyWall(AppContext &ctx, const QvPalette &)
{
    return pageFor(ctx, Role::personal, 40).back;
}

QWidget *landscapeLarge(AppContext &ctx, const QvPalette &)
{
    Built b = pageFor(ctx, Role::staff, 30);
    b.page->model()->setLandscape(true);
    b.page->model()->setCellSize(CellSize::lg);
    return b.back;
}

QWidget *staffTable(AppContext &ctx, const QvPalette &)
{
    Built b = pageFor(ctx, Role::staff, 60);
    DevicesPageModel *m = b.page->model();
    m->setShowTable(true);
    // Counts from rows() and not from devices(), so the selected phones are the first three in the
    // order of the rows.
    m->setSelected(firstIds(m->rows(), 3));
    return b.back;
}

// Zero phones take the same path as any other number; the folders are then made from an empty
// list.
QWidget *noPhones(AppContext &ctx, const QvPalette &)
{
    return pageFor(ctx, Role::personal, 0).back;
}

QWidget *personalRail(AppContext &ctx, const QvPalette &)
{
    Built b = pageFor(ctx, Role::personal, 40);
    DevicesPageModel *m = b.page->model();
    auto *rail = qobject_cast<FolderRail *>(b.page->rail());
    const QList<DeviceGroup> groups = rail->railModel()->groups();
    // One folder open, partly on the wall; both grant blocks open.
    if (groups.size() > 1) {
        // Index 1 is the second folder, hence the size check above. The wall gets at most two of
        // its phones, so the folder shows as partly on the wall only if the fixture puts three or
        // more into it.
        const qint64 id = groups.at(1).id;
        m->toggleGroupOpen(id);
        m->setOnWall(firstIds(m->devicesInGroup(id), 2));
    }
    // These calls flip a state and don't set it, so each runs once on the fresh page; a second
    // call would close the block again.
    m->toggleAuthOpen(AuthLens::granted);
    m->toggleAuthOpen(AuthLens::received);
    return b.back;
}

// Draws one of two rails: the idle scope, or the path down through the first holder to that
// holder's first folder. Without holders the rail stays as built, and a holder without folders is
// still tapped.
QWidget *staffRail(AppContext &ctx, const QvPalette &, bool idle)
{
    Built b = pageFor(ctx, Role::staff, 80);
    DevicesPageModel *m = b.page->model();
    if (idle) {
        m->tapStaffScope(StaffScope::idle);
    } else if (!m->holders().isEmpty()) {
        // A copy of the name, so it stays valid for the folder lookup even if tapCustomer()
        // changes the list it came from.
        const QString holder = m->holders().first().name;
        m->tapCustomer(holder);
        const auto folders = m->folders(holder);
        if (!folders.isEmpty())
            m->tapCustomerFolder(folders.first().id);
    }
    return b.back;
}

// The registry calls a view with a context and a palette only. staffRail takes a third argument,
// so two small lambdas fix it to false or true and register the same function under two names.
const bool registered[] = {
    GalleryRegistry::add(u"devices-page-personal-wall"_s, personalWall, {1004, 684}),
    GalleryRegistry::add(u"devices-page-empty-wall"_s, emptyWall, {1004, 684}),
    GalleryRegistry::add(u"devices-page-landscape-lg"_s, landscapeLarge, {1004, 684}),
    GalleryRegistry::add(u"devices-page-staff-table"_s, staffTable, {1004, 684}),
    GalleryRegistry::add(u"devices-page-no-phones"_s, noPhones, {1004, 684}),
    GalleryRegistry::add(u"devices-rail-personal"_s, personalRail, {1004, 900}),
    GalleryRegistry::add(u"devices-rail-staff-leased"_s,
                         [](AppContext &c, const QvPalette &p) { return staffRail(c, p, false); },
                         {1004, 684}),
    GalleryRegistry::add(u"devices-rail-staff-idle"_s,
                         [](AppContext &c, const QvPalette &p) { return staffRail(c, p, true); },
                         {1004, 684}),
};

} // namespace

// The rails' rules without views: phone titles, the folder and ownership menus, tri-state checks,
// folder and grant block taps, the wall actions, the sort controls and the staff rail's taps.
#include "devices/DevicesPageModel.h"
#include "devices/DevicesRailMenus.h"
#include "models/OpsWorkGroup.h"
#include "shell/ShellNav.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace DevicesRailMenus;

namespace {

// The name follows the id, so phone(1) is called P1, which the search filter in wallSelectAll
// relies on. Fields not set here keep their DeviceItem defaults until a test changes them.
DeviceItem phone(qint64 id, qint64 folder = 0)
{
    DeviceItem d;
    d.id = id;
    d.name = u"P%1"_s.arg(id);
    d.folderId = folder;
    return d;
}

// The model holds plain pointers to nav and settings, so it is declared after them: members are
// destroyed in reverse order, and the model goes first while both still exist. dir comes before
// settings because the settings path is built from it.
struct Fixture
{
    QTemporaryDir dir;
    // An ini file in the temporary directory keeps saved values, such as the sort order, apart
    // from the user's own settings and from other fixtures.
    QSettings settings{dir.filePath(u"z.conf"_s), QSettings::IniFormat};
    ShellNav nav;
    std::unique_ptr<DevicesPageModel> m;

    explicit Fixture(Role role, const QList<DeviceItem> &list)
    {
        // The first argument is null, so a test gets its data only through the setSource calls.
        m = std::make_unique<DevicesPageModel>(nullptr, &nav, &settings);
        m->setSourceRole(role);
        m->setSourceDevices(list);
    }
};

// Flattens a menu so that one list comparison covers order, wording and section together. An entry
// titled 移机转让 in section 归属 becomes "归属/移机转让", while an entry without a section is its bare title.
QStringList titles(const QList<Entry> &entries)
{
    QStringList out;
    for (const Entry &e : entries)
        out << (e.section.isEmpty() ? e.title : e.section + u"/"_s + e.title);
    return out;
}

} // namespace

// QTest runs the private slots in order of declaration and feeds a test from the slot of the same
// name ending in _data, so a renamed test needs its data slot renamed with it.
class TestDevicesRails : public QObject
{
    Q_OBJECT
private slots:
    void titleString_data();
    void titleString();
    void ownershipMenu_data();
    void ownershipMenu();
    void ownershipMenuFlagsAndSymbols();
    void folderMenu_data();
    void folderMenu();
    void treeCheck_data();
    void treeCheck();
    void folderTitleAndArrow();
    void grantTitleAndArrow();
    void wallSelectAll();
    void wallInvert();
    void sortControls();
    void staffTaps();
    void staffCountsIgnoreGroupCount();
};

// The suffix in brackets is the model, or the room when the model is of no use. It is dropped when
// the name already contains it.
void TestDevicesRails::titleString_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("title");
    // 常用 does not count as a model here, so the room takes its place in the brackets.
    QTest::newRow("room when the model is 常用")
        << u"云机01"_s << u"常用"_s << u"上海A区"_s << u"云机01 (上海A区)"_s;
    QTest::newRow("model inside the name") << u"P50-01"_s << u"P50"_s << QString() << u"P50-01"_s;
    QTest::newRow("trimmed name with model") << u"  A \n"_s << u"X1"_s << QString() << u"A (X1)"_s;
    // The space before the bracket stays even with an empty name, so the expected title starts
    // with a blank.
    QTest::newRow("empty name with model") << QString() << u"X1"_s << QString() << u" (X1)"_s;
    QTest::newRow("nothing at all") << QString() << QString() << QString() << QString();
    QTest::newRow("model wins over room") << u"B"_s << u"X1"_s << u"上海"_s << u"B (X1)"_s;
    // Both dash forms count as blank: the long one as model and the short one as room leave the
    // name without a suffix.
    QTest::newRow("room dash") << u"B"_s << u"—"_s << u"-"_s << u"B"_s;
    QTest::newRow("room inside name") << u"上海01"_s << QString() << u"上海"_s << u"上海01"_s;
}

void TestDevicesRails::titleString()
{
    QFETCH(QString, name);
    QFETCH(QString, catalogue);
    QFETCH(QString, subtitle);
    QFETCH(QString, title);
    DeviceItem d = phone(1);
    d.name = name;
    d.catalogue = catalogue;
    d.subtitle = subtitle;
    QCOMPARE(deviceTitleString(d), title);
}

void TestDevicesRails::ownershipMenu_data()
{
    QTest::addColumn<bool>("personal");
    QTest::addColumn<bool>("onWall");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QStringList>("items");
    // The three ownership items at the end of the menu for a personal phone that is neither shared
    // nor granted. Rows with other ownership states spell out their own list.
    const QStringList own = {u"归属/授权给他人"_s, u"归属/移机转让"_s, u"归属/购买换机"_s};
    // The phone is on the wall and selected, yet staff get neither a batch selection item nor an
    // ownership section.
    QTest::newRow("staff, selected") << false << true << true << false << QString()
                                     << QStringList{u"打开云机"_s, u"取消上墙"_s, u"复制设备号"_s};
    // Off the wall there is no batch selection item either; it takes both a personal phone and a
    // place on the wall.
    QTest::newRow("personal off the wall")
        << true << false << false << false << QString()
        << (QStringList{u"打开云机"_s, u"上墙显示"_s, u"复制设备号"_s} + own);
    QTest::newRow("personal on the wall and selected")
        << true << true << true << false << QString()
        << (QStringList{u"打开云机"_s, u"取消上墙"_s, u"取消批量选中"_s, u"复制设备号"_s} + own);
    QTest::newRow("personal on the wall")
        << true << true << false << false << QString()
        << (QStringList{u"打开云机"_s, u"取消上墙"_s, u"批量选中"_s, u"复制设备号"_s} + own);
    // A phone received from someone else can only be handed back, so the items for giving away,
    // moving and buying are gone. The peer's name does not appear in the title.
    QTest::newRow("shared with a peer")
        << true << false << false << true << u"bob"_s
        << QStringList{u"打开云机"_s, u"上墙显示"_s, u"复制设备号"_s, u"归属/退回授权"_s};
    // An existing grant does not replace the offer to grant. The item that takes it back is
    // inserted between granting and transfer, and here the title does name the peer.
    QTest::newRow("own, granted to bob")
        << true << false << false << false << u"bob"_s << QStringList{u"打开云机"_s,
                                                                      u"上墙显示"_s,
                                                                      u"复制设备号"_s,
                                                                      u"归属/授权给他人"_s,
                                                                      u"归属/收回对 bob 的授权"_s,
                                                                      u"归属/移机转让"_s,
                                                                      u"归属/购买换机"_s};
}

void TestDevicesRails::ownershipMenu()
{
    QFETCH(bool, personal);
    QFETCH(bool, onWall);
    QFETCH(bool, selected);
    QFETCH(bool, shared);
    QFETCH(QString, peer);
    QFETCH(QStringList, items);
    DeviceItem d = phone(5);
    d.isShared = shared;
    d.authPeer = peer;
    QCOMPARE(titles(ownershipMenuEntries(d, personal, onWall, selected)), items);
}

void TestDevicesRails::ownershipMenuFlagsAndSymbols()
{
    DeviceItem shared = phone(5);
    shared.isShared = true;
    // Handing a received phone back is the last entry of its menu, which is why last() finds it.
    const auto give = ownershipMenuEntries(shared, true, false, false).last();
    QCOMPARE(give.pick, Pick::authBack);
    QVERIFY(give.destructive);
    QCOMPARE(give.icon, u"key"_s);
    DeviceItem granted = phone(6);
    granted.authPeer = u"bob"_s;
    for (const Entry &e : ownershipMenuEntries(granted, true, false, false))
        QVERIFY2(!e.destructive, qPrintable(e.title)); // taking a grant back is a plain item
    // Handing back and taking back share the pick authBack, so a handler has to tell them apart by
    // the phone and not by the pick. Index 4 follows open, wall, copy and grant at 0 to 3; an item
    // added before it shifts the number.
    const auto own = ownershipMenuEntries(granted, true, false, false);
    QCOMPARE(own.at(4).pick, Pick::authBack);
    QCOMPARE(own.last().icon, u"arrow.triangle.swap"_s);
    QCOMPARE(own.first().icon, u"rectangle.on.rectangle"_s);
}

// Folder id 0 is treated like no folder at all: new folders can be made from there, but renaming
// and deleting need a real id such as 5.
void TestDevicesRails::folderMenu_data()
{
    QTest::addColumn<std::optional<qint64>>("id");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("all") << std::optional<qint64>() << QStringList{u"新建分组"_s};
    QTest::newRow("0") << std::optional<qint64>(0) << QStringList{u"新建分组"_s};
    QTest::newRow("5") << std::optional<qint64>(5) << QStringList{u"新建分组"_s, u"改名"_s, u"删除"_s};
}

void TestDevicesRails::folderMenu()
{
    QFETCH(std::optional<qint64>, id);
    QFETCH(QStringList, items);
    QCOMPARE(titles(folderMenuEntries(id)), items);
}

// A group is on only when all its phones are checked and partial when just some are, so the two
// are never both true in these rows. Checked ids from outside the group, such as 9, change
// nothing, and an empty group is neither on nor partial.
void TestDevicesRails::treeCheck_data()
{
    QTest::addColumn<QList<qint64>>("group");
    QTest::addColumn<QList<qint64>>("checked");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("partial");
    QTest::newRow("all") << QList<qint64>{1, 2} << QList<qint64>{1, 2, 9} << true << false;
    QTest::newRow("some") << QList<qint64>{1, 2} << QList<qint64>{2} << false << true;
    QTest::newRow("none") << QList<qint64>{1, 2} << QList<qint64>{9} << false << false;
    QTest::newRow("empty group") << QList<qint64>{} << QList<qint64>{1} << false << false;
}

void TestDevicesRails::treeCheck()
{
    QFETCH(QList<qint64>, group);
    QFETCH(QList<qint64>, checked);
    QFETCH(bool, on);
    QFETCH(bool, partial);
    QList<DeviceItem> devices;
    for (qint64 id : group)
        devices << phone(id);
    const auto c = DevicesPageModel::treeCheck(devices, QSet<qint64>(checked.cbegin(), checked.cend()));
    QCOMPARE(c.on, on);
    QCOMPARE(c.partial, partial);
}

// A title tap moves the focus and opens the block, while the arrow only opens or closes it. The
// two are checked in turn to show that closing a block leaves the focus alone.
void TestDevicesRails::folderTitleAndArrow()
{
    Fixture f(Role::personal, {phone(1, 5), phone(2, 5), phone(3, 0)});
    DevicesPageModel *m = f.m.get();
    // With nothing tapped yet, the block without a folder id starts open and a real folder starts
    // closed.
    QVERIFY(m->isGroupOpen(std::nullopt));
    QVERIFY(!m->isGroupOpen(5));
    // The lens is set first so that the tap has something to clear; folder focus and grant lens do
    // not stay active together.
    m->setAuthLens(AuthLens::received);
    m->tapFolderTitle(5);
    QCOMPARE(m->authLens(), AuthLens::none);
    QCOMPARE(m->focusFolderId(), std::optional<qint64>(5));
    QVERIFY(m->isGroupOpen(5));
    m->tapFolderTitle(5); // never closes
    QVERIFY(m->isGroupOpen(5));
    m->toggleGroupOpen(5); // the arrow does
    QVERIFY(!m->isGroupOpen(5));
    QCOMPARE(m->focusFolderId(), std::optional<qint64>(5));
    m->tapFolderTitle(std::nullopt);
    QCOMPARE(m->focusFolderId(), std::nullopt);
    QVERIFY(m->isGroupOpen(std::nullopt));
}

void TestDevicesRails::grantTitleAndArrow()
{
    DeviceItem received = phone(1, 5);
    received.isShared = true;
    DeviceItem granted = phone(2, 5);
    granted.authPeer = u"alice"_s;
    Fixture f(Role::personal, {received, granted, phone(3)});
    DevicesPageModel *m = f.m.get();
    QVERIFY(!m->isAuthOpen(AuthLens::granted) && !m->isAuthOpen(AuthLens::received));
    // This is the reverse of the folder test: a focused folder has to give way when a grant title
    // is tapped.
    m->setFocusFolderId(5);
    m->tapAuthTitle(AuthLens::received);
    QCOMPARE(m->authLens(), AuthLens::received);
    QCOMPARE(m->focusFolderId(), std::nullopt);
    QVERIFY(m->isAuthOpen(AuthLens::received));
    m->tapAuthTitle(AuthLens::received);
    QVERIFY(m->isAuthOpen(AuthLens::received));
    m->toggleAuthOpen(AuthLens::received);
    QVERIFY(!m->isAuthOpen(AuthLens::received));
    QCOMPARE(m->authLens(), AuthLens::received); // the highlight stays
    // The grant block's check covers the listed phones only.
    f.nav.setDeviceFilter(u"zzz"_s);
    // "zzz" is not in the name P2, so the filtered list is empty although the unfiltered one still
    // holds that phone.
    QVERIFY(m->filteredAuthDevices(AuthLens::granted).isEmpty());
    QCOMPARE(m->grantedDevices().size(), 1);
    // Toggling the filtered list must leave the wall empty. Had the hidden phone been included, id
    // 2 would now be on it.
    m->toggleGroup(m->filteredAuthDevices(AuthLens::granted));
    QVERIFY(m->onWall().isEmpty());
}

// The action works as a switch: it puts all listed phones on the wall, and once they are all there
// the next call clears the wall and the selection. With no phones it only sets the banner.
void TestDevicesRails::wallSelectAll()
{
    Fixture none(Role::personal, {});
    none.m->wallSelectAll();
    QCOMPARE(none.m->banner(), u"暂无设备"_s);

    Fixture f(Role::personal, {phone(1), phone(2), phone(3)});
    DevicesPageModel *m = f.m.get();
    m->toggleGroupOpen(std::nullopt); // closed: "全选" opens it again
    // 77 belongs to no listed phone and is gone from the wall afterwards, because the set is
    // replaced by the listed ids. wallInvert treats such ids differently.
    m->setOnWall({1, 77});
    m->setSelected({1});
    f.nav.setDeviceFilter(u"P1"_s); // the actions ignore the search
    m->wallSelectAll();
    QCOMPARE(m->onWall(), (QSet<qint64>{1, 2, 3}));
    QCOMPARE(m->selected(), QSet<qint64>{1});
    QVERIFY(m->isGroupOpen(std::nullopt));
    QCOMPARE(m->banner(), u"已上墙 3 台"_s);
    m->wallSelectAll();
    QVERIFY(m->onWall().isEmpty());
    QVERIFY(m->selected().isEmpty());
    QCOMPARE(m->banner(), u"已取消全部上墙"_s);
}

void TestDevicesRails::wallInvert()
{
    Fixture none(Role::personal, {});
    none.m->wallInvert();
    QCOMPARE(none.m->banner(), u"暂无设备"_s);

    Fixture f(Role::personal, {phone(1), phone(2), phone(3)});
    DevicesPageModel *m = f.m.get();
    m->wallInvert();
    QCOMPARE(m->onWall(), (QSet<qint64>{1, 2, 3}));
    QCOMPARE(m->banner(), u"已上墙 3 台"_s);
    // Traced through: 1 leaves, 2 and 3 join, and 99 is not flipped, which gives 2, 3 and 99. The
    // banner's 3 is the size of that set, 99 included, since only two listed phones are on the
    // wall.
    m->setOnWall({1, 99});
    m->setSelected({1, 2});
    m->wallInvert();
    QCOMPARE(m->onWall(), (QSet<qint64>{2, 3, 99})); // unlisted ids stay
    QCOMPARE(m->selected(), QSet<qint64>{2});        // 1 left the wall; 2 joined and stays as it was
    QCOMPARE(m->banner(), u"已上墙 3 台"_s);
    // With all listed phones on the wall and no stray id, inverting leaves nothing, and the banner
    // reports an empty wall instead of a count of 0.
    m->setOnWall({1, 2, 3});
    m->wallInvert();
    QVERIFY(m->onWall().isEmpty());
    QCOMPARE(m->banner(), u"上墙已清空"_s);
}

void TestDevicesRails::sortControls()
{
    Fixture g(Role::personal, {phone(1)});
    // The unknown value is stored before the model is built anew, so the new model meets it and
    // falls back to sorting by name, ascending.
    g.settings.setValue(u"wall-sort"_s, u"bogus"_s);
    g.m = std::make_unique<DevicesPageModel>(nullptr, &g.nav, &g.settings);
    DevicesPageModel *m = g.m.get();
    QVERIFY(!m->sortByRemain()); // shows "名称"
    QVERIFY(!m->sortDesc());     // and "↑"
    // The stored value joins dimension and direction, with no suffix for ascending. The steps give
    // nameDesc, remainDesc, nameDesc and name, so changing the dimension keeps the direction.
    m->toggleSortDir();
    QCOMPARE(g.settings.value(u"wall-sort"_s).toString(), u"nameDesc"_s);
    m->setSortDim(u"remain"_s);
    QCOMPARE(g.settings.value(u"wall-sort"_s).toString(), u"remainDesc"_s);
    m->setSortDim(u"name"_s);
    QCOMPARE(g.settings.value(u"wall-sort"_s).toString(), u"nameDesc"_s);
    m->toggleSortDir();
    QCOMPARE(g.settings.value(u"wall-sort"_s).toString(), u"name"_s);
}

void TestDevicesRails::staffTaps()
{
    DeviceItem leased = phone(1, 5);
    leased.holder = u"carol"_s;
    DeviceItem idle = phone(2);
    idle.leaseIdle = true;
    idle.opsGroupId = 3;
    Fixture f(Role::staff, {leased, idle});
    DevicesPageModel *m = f.m.get();
    // The inbox, id 3, is listed second on purpose: it has to be found by its kind 0, not by its
    // position.
    m->setSourceOpsGroups({{7, u"待翻新"_s, 1, 0}, {3, u"收件箱"_s, 0, 0}});

    m->setSelected({1});
    m->tapCustomer(u"carol"_s);
    QCOMPARE(m->selected(), QSet<qint64>{1}); // customers keep the selection
    m->tapCustomerFolder(5);
    QCOMPARE(m->focusFolderId(), std::optional<qint64>(5));
    QCOMPARE(m->selected(), QSet<qint64>{1});
    m->tapCustomer(u"carol"_s); // again: still focused, folder focus cleared
    QCOMPARE(m->focusHolder(), std::optional<QString>(u"carol"_s));
    QCOMPARE(m->focusFolderId(), std::nullopt);

    m->tapStaffScope(StaffScope::idle);
    QVERIFY(m->selected().isEmpty());
    QCOMPARE(m->focusOpsGroupId(), std::optional<qint64>(3));       // the inbox
    QCOMPARE(m->focusHolder(), std::optional<QString>(u"carol"_s)); // kept for the way back
    // The selection is filled again before the tap, otherwise an already empty set would prove
    // nothing.
    m->setSelected({2});
    m->tapWorkGroup(7);
    QVERIFY(m->selected().isEmpty());
    // Leaving for the leased scope and coming back must keep group 7; the inbox is only the choice
    // when no group is focused.
    m->tapStaffScope(StaffScope::leased);
    m->tapStaffScope(StaffScope::idle); // a focused group stays focused
    QCOMPARE(m->focusOpsGroupId(), std::optional<qint64>(7));
    m->setSelected({1});
    m->tapStaffScope(StaffScope::idle); // the same scope again still empties the selection
    QVERIFY(m->selected().isEmpty());
    m->tapAllLeased();
    QCOMPARE(m->focusHolder(), std::nullopt);

    // Without a kind-0 group there is no inbox to focus.
    Fixture g(Role::staff, {leased, idle});
    g.m->setSourceOpsGroups({{7, u"待翻新"_s, 1, 0}});
    g.m->tapStaffScope(StaffScope::idle);
    QCOMPARE(g.m->focusOpsGroupId(), std::nullopt);

    // m still points to the first fixture's model. Opening the form must drop the name left from
    // last time.
    m->setNewWorkName(u"上一次"_s);
    m->tapNewWorkGroup();
    QVERIFY(m->newWorkOpen());
    QCOMPARE(m->newWorkName(), QString());
}

// The count comes from the phones, not from the 40 and 12 the groups report. Group 3 has one idle
// phone, since b is in it but not idle, and group 4 has none.
void TestDevicesRails::staffCountsIgnoreGroupCount()
{
    DeviceItem a = phone(1);
    a.leaseIdle = true;
    a.opsGroupId = 3;
    DeviceItem b = phone(2);
    b.opsGroupId = 3; // leased: not counted
    Fixture f(Role::staff, {a, b});
    f.m->setSourceOpsGroups({{3, u"收件箱"_s, 0, 40}, {4, u"上架"_s, 1, 12}});
    QCOMPARE(f.m->idleCount(3), 1);
    QCOMPARE(f.m->idleCount(4), 0);
}

QTEST_GUILESS_MAIN(TestDevicesRails)
#include "tst_devicesrails.moc"

// The devices page's views without a server: header and view row per role, table mode, the
// counters, the shell's selection, the empty states, the wall's geometry and marquee, the table.
#include "DeviceFixtures.h"
#include "cards/DevicePhoneCard.h"
#include "chrome/PlainButton.h"
#include "devices/ChipButton.h"
#include "devices/DeviceTableModel.h"
#include "devices/DeviceTableView.h"
#include "devices/DevicesCommandRow.h"
#include "devices/DevicesEmptyState.h"
#include "devices/DevicesPageHeader.h"
#include "devices/DevicesPageModel.h"
#include "devices/DevicesPageView.h"
#include "devices/DevicesWindowAccess.h"
#include "devices/FolderRail.h"
#include "devices/RailDelegate.h"
#include "devices/RailModel.h"
#include "devices/WallView.h"
#include "shell/ShellNav.h"
#include "theme/ThemeStore.h"
#include "windows/CastWindowManager.h"
#include "windows/CastWindowPort.h"
#include <QListView>
#include <QScrollArea>

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs the real devices page view over made-up phones and checks what its widgets show. A Page
// bundles temporary settings, a theme, a navigator and a silent window opener with the view, then
// feeds role and phones into the view's model. From there a test changes the model or sends mouse
// events to a widget and reads header, wall, table or rail back, polling where layout has to
// settle first. The shared window registry outlives a single test, so the test that sets it up
// also clears it.
DeviceItem phone(qint64 id, const QString &name = {})
{
    DeviceItem d;
    d.id = id;
    d.name = name.isEmpty() ? u"云机%1"_s.arg(id) : name;
    d.expire = QDate::currentDate().addDays(30).toString(Qt::ISODate);
    return d;
}

// Ids run from first to first + n - 1, so phones(30) holds 1 to 30 and index 4 is phone 5. Tests
// that edit an entry by index rely on that difference of one.
QList<DeviceItem> phones(int n, qint64 first = 1)
{
    QList<DeviceItem> out;
    for (int i = 0; i < n; ++i)
        out << phone(first + i);
    return out;
}

// Lets the page run without creating phone windows: open notes the id and the rest do nothing or
// report none. openCount stays 0 here, so the header figures that move in the registry test come
// from the CastWindowManager and not from this object.
struct FakeWindows : DevicesWindowAccess
{
    QList<qint64> opened;
    void open(const Ticket &, const DeviceItem &d, const QList<DeviceItem> &) override { opened << d.id; }
    void openGrid(CastGridRequest) override {}
    void closeAll() override {}
    QString toggleSync() override { return {}; }
    bool syncOn() const override { return false; }
    int openCount() const override { return 0; }
    void watch(QObject *, std::function<void()>) override {}
};

// A phone window that only remembers it was asked to close.
struct StubWindow : CastWindowPort
{
    explicit StubWindow(qint64 id) : id(id) {}
    qint64 deviceId() const override { return id; }
    DualCast *session() const override { return nullptr; }
    void setOnClose(std::function<void(qint64)> f) override { onClose = std::move(f); }
    void showWindow() override {}
    void bringToFront() override {}
    // The callback is taken out of the member before it runs, so a second close, even one made
    // from inside the callback, finds nothing to call. No member is read after the call, so the
    // callback may also dispose of this window.
    void closeWindow() override
    {
        if (onClose)
            std::exchange(onClose, nullptr)(id);
    }
    void applyShellSync(bool) override {}
    void placeCompact(int, QPointF) override {}
    void setFrame(const QRect &) override {}
    void dispose() override { delete this; }
    qint64 id;
    std::function<void(qint64)> onClose;
};

// One page over fixture phones; the role and list are fed straight into its record.
struct Page
{
    // Member order matters. The settings file lives in dir, the theme is built on the settings,
    // and the view is given pointers to members above it. Destruction runs in reverse, so the view
    // goes first and the directory last.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(u"z.conf"_s), QSettings::IniFormat};
    ThemeStore theme{&settings};
    ShellNav nav;
    FakeWindows windows;
    std::unique_ptr<DevicesPageView> view;

    // The navigator is still empty when the view is built here, so a test that needs a shell
    // selection beforehand has to make its view by hand. registry stays null except in the test on
    // open windows. The fixed size of 1000 × 700 decides how many columns the wall gets.
    explicit Page(std::optional<Role> role, const QList<DeviceItem> &list = phones(30),
                  CastWindowManager *registry = nullptr)
    {
        AppContext ctx;
        ctx.theme = &theme;
        ctx.nav = &nav;
        ctx.windows = registry;
        view = std::make_unique<DevicesPageView>(ctx, nullptr, DevicesPageView::Seams{&settings, &windows});
        model()->setSourceRole(role);
        model()->setSourceDevices(list);
        view->resize(1000, 700);
        view->show();
    }
    DevicesPageModel *model() const { return view->model(); }
    ChipButton *chip(const QString &t) const { return view->viewRow()->chip(t); }
    // A personal page shows the phones put on its wall and starts with none, so personal tests
    // that need cards or table rows call this first. Staff pages list their phones without it.
    void wallAll()
    {
        QSet<qint64> ids;
        for (const DeviceItem &d : model()->devices())
            ids.insert(d.id);
        model()->setOnWall(ids);
    }
};

// Sends a mouse event to w at its local position.
void send(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {})
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
}

// Where a part of a vertical scroll bar lies, in the bar's coordinates (as the bar itself asks its
// style).
QRect barPart(QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
}

// Each phone gets a holder of its own. Three digits make text order equal number order: 客户009
// comes before 客户010, and with n = 200 the last is 客户199. Beyond 1000 phones the padding no longer
// lines the names up.
QList<DeviceItem> customersPhones(int n)
{
    QList<DeviceItem> list;
    for (int i = 0; i < n; ++i) {
        DeviceItem d = phone(5000 + i);
        d.holder = u"客户%1"_s.arg(i, 3, 10, QLatin1Char('0'));
        list << d;
    }
    return list;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot named without it. Each test builds its view on a new temporary settings file,
// so no sort, size or view choice leaks into the next.
class TestDevicesViews : public QObject
{
    Q_OBJECT
private slots:
    void headerAndViewRowPerRole_data();
    void headerAndViewRowPerRole();
    void tableModeDropsWallControls();
    void openWindowsPillAndSyncLabel();
    void shellSelectionComesBackAndIsWrittenBack();
    void emptyStates_data();
    void emptyStates();
    void buyButtonNavigates();
    void wallColumnWidths_data();
    void wallColumnWidths();
    void wallKeepsCardsAroundViewportOnly();
    void wallReusesCardsAcrossChanges();
    void scrollBarsTakePressDragRelease_data();
    void scrollBarsTakePressDragRelease();
    void marquee_data();
    void marquee();
    void tableTextsColoursAndTint();
    void tableMenuExtras_data();
    void tableMenuExtras();
    void tableOpensPhone();
    void tableFollowsRowsWithoutReset();
    void newResultShowsFromTheTop_data();
    void newResultShowsFromTheTop();
    void railListsTenThousand();
    void staffRailScrollsToLastCustomer();
    void railFollowsThemeAndChecks();
};

void TestDevicesViews::headerAndViewRowPerRole_data()
{
    QTest::addColumn<bool>("personal");
    QTest::addColumn<int>("railWidth");
    QTest::newRow("personal") << true << 268;
    QTest::newRow("staff") << false << 168;
}

void TestDevicesViews::headerAndViewRowPerRole()
{
    QFETCH(bool, personal);
    QFETCH(int, railWidth);
    Page page(personal ? Role::personal : Role::staff);
    DevicesPageHeader *h = page.view->header();
    QCOMPARE(h->title()->text(), u"设备"_s);
    // The pill belongs to personal pages and must be hidden for staff. Its text is compared for
    // both roles, because the label exists and reads 0 even while hidden.
    QCOMPARE(h->onWallPill()->isVisibleTo(page.view.get()), personal);
    QCOMPARE(h->onWallPill()->text(), u"上墙 0"_s);
    QCOMPARE(h->selectedPill()->text(), u"已选 0"_s);
    QCOMPARE(page.view->railColumn()->width(), railWidth);
    QVERIFY(page.view->railColumn()->isVisible());
    QCOMPARE(page.view->viewRow()->caption()->text(), u"视图"_s);
    for (const QString &t : {u"画面"_s, u"明细"_s, u"竖"_s, u"横"_s, u"小"_s, u"中"_s, u"大"_s, u"刷新"_s})
        QVERIFY2(page.chip(t) && page.chip(t)->isVisible(), qPrintable(t));
    // The settings file is new, so the chips that are on here are the defaults: picture view,
    // upright, middle size.
    QVERIFY(page.chip(u"画面"_s)->isOn());
    QVERIFY(page.chip(u"竖"_s)->isOn());
    QVERIFY(page.chip(u"中"_s)->isOn());
    QVERIFY(!page.chip(u"刷新"_s)->isOn());
    if (personal) {
        page.model()->setOnWall({1, 2, 3});
        QCOMPARE(h->onWallPill()->text(), u"上墙 3"_s);
    }
}

// Orientation and size are clicked first because their chips vanish in table mode. Going back to
// the picture view must show 横 and 大 still on: the table hides these choices but does not reset
// them.
void TestDevicesViews::tableModeDropsWallControls()
{
    Page page(Role::personal);
    QTest::mouseClick(page.chip(u"横"_s), Qt::LeftButton);
    QTest::mouseClick(page.chip(u"大"_s), Qt::LeftButton);
    QTest::mouseClick(page.chip(u"明细"_s), Qt::LeftButton);
    QVERIFY(page.model()->showTable());
    QVERIFY(!page.view->railColumn()->isVisible());
    QVERIFY(!page.view->viewRow()->divider()->isVisible());
    for (const QString &t : {u"竖"_s, u"横"_s, u"小"_s, u"中"_s, u"大"_s})
        QVERIFY2(!page.chip(t)->isVisible(), qPrintable(t));
    for (const QString &t : {u"画面"_s, u"明细"_s, u"刷新"_s})
        QVERIFY(page.chip(t)->isVisible());
    QVERIFY(page.view->commandRow()->isVisible());
    QCOMPARE(page.view->currentPane(), static_cast<QWidget *>(page.view->table()));

    QTest::mouseClick(page.chip(u"画面"_s), Qt::LeftButton);
    QVERIFY(page.view->railColumn()->isVisible());
    QVERIFY(page.view->viewRow()->divider()->isVisible());
    QVERIFY(page.chip(u"横"_s)->isOn() && !page.chip(u"竖"_s)->isOn());
    QVERIFY(page.chip(u"大"_s)->isOn() && !page.chip(u"中"_s)->isOn());
}

void TestDevicesViews::openWindowsPillAndSyncLabel()
{
    CastWindowManager *reg = CastWindowManager::shared();
    reg->setWindowFactory(
        [](const Ticket &, const DeviceItem &d) -> CastWindowPort * { return new StubWindow(d.id); });
    reg->setAlertRunner([](const CastAlert &, QObject *, const std::function<void(int)> &) {});
    reg->setPrivacyCheck([](qint64) { return false; });
    reg->setScreenProvider([] { return std::optional<QRect>(QRect(0, 0, 1920, 1080)); });
    Page page(Role::personal, phones(5), reg);
    DevicesPageHeader *h = page.view->header();
    QCOMPARE(h->openPill()->text(), u"开画 0/30"_s);
    QVERIFY(!h->openPill()->tinted());
    QVERIFY(!h->groupInfo()->isVisibleTo(page.view.get()));

    const Ticket t{Role::personal, u"https://sim.invalid/backend"_s, u"tok"_s, u"u"_s};
    reg->openReturning(t, phone(1), {});
    QCOMPARE(h->openPill()->text(), u"开画 1/30"_s);
    QVERIFY(h->openPill()->tinted());
    reg->openReturning(t, phone(2), {});
    reg->openReturning(t, phone(3), {});
    reg->setSync(true);
    QVERIFY(h->groupInfo()->isVisibleTo(page.view.get()));
    QCOMPARE(h->groupInfo()->text(), u" · 窗口同步 · 3"_s);
    reg->setSync(false);
    reg->closeAll();
    QCOMPARE(h->openPill()->text(), u"开画 0/30"_s);
    QVERIFY(!h->groupInfo()->isVisibleTo(page.view.get()));
    reg->setWindowFactory({});
    reg->setAlertRunner({});
    reg->setPrivacyCheck({});
    reg->setScreenProvider({});
}

// The view is made by hand because the navigator must hold {3, 7} before the view exists, which
// Page cannot arrange. The ids also arrive before the phones, so the selection has to survive an
// empty list: once twelve phones are set, cards 3 and 7 are marked and card 4 is not.
void TestDevicesViews::shellSelectionComesBackAndIsWrittenBack()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"z.conf"_s), QSettings::IniFormat);
    ShellNav nav;
    nav.setSelectedDeviceIds({3, 7});
    FakeWindows windows;
    AppContext ctx;
    ctx.nav = &nav;
    DevicesPageView view(ctx, nullptr, {&settings, &windows});
    view.model()->setSourceRole(Role::staff);
    view.model()->setSourceDevices(phones(12));
    view.resize(1000, 700);
    view.show();
    QCOMPARE(view.header()->selectedPill()->text(), u"已选 2"_s);
    QVERIFY(view.wall()->card(3) && view.wall()->card(3)->selected());
    QVERIFY(view.wall()->card(7) && view.wall()->card(7)->selected());
    QVERIFY(view.wall()->card(4) && !view.wall()->card(4)->selected());
    view.model()->toggleBatch(4);
    QCOMPARE(nav.selectedDeviceIds(), (QSet<qint64>{3, 4, 7}));
    QVERIFY(view.wall()->card(4)->selected());
    QCOMPARE(view.header()->selectedPill()->text(), u"已选 3"_s);
}

// The rows also settle which message wins when several would fit. Having no phones comes before an
// empty wall. On a personal page an empty wall then beats lens and folder, since its row sets
// both. With phones on the wall, a lens or a folder has its own text and plain no-match is left
// over. The staff customer row leaves the wall empty and still gets the group message, so the wall
// set does not count there.
void TestDevicesViews::emptyStates_data()
{
    QTest::addColumn<int>("role"); // 0 personal, 1 staff
    QTest::addColumn<bool>("anyPhones");
    QTest::addColumn<bool>("onWall");
    QTest::addColumn<int>("lens");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("hint");
    QTest::newRow("no phones") << 0 << false << false << 0 << false << u"暂无设备"_s << QString();
    QTest::newRow("staff no phones") << 1 << false << false << 0 << false << u"暂无设备"_s << QString();
    QTest::newRow("empty wall") << 0 << true << false << 2 << true << u"在左侧勾选设备以上墙"_s
                                << u"左侧勾选 = 右侧出图；卡片勾选 = 批量主页 / 安装等命令"_s;
    QTest::newRow("granted lens") << 0 << true << true << 1 << false << u"还没有授权给别人"_s
                                  << u"回到全部设备，仍可按分组查看"_s;
    QTest::newRow("received lens") << 0 << true << true << 2 << false << u"还没有别人授权给你"_s
                                   << u"回到全部设备，仍可按分组查看"_s;
    QTest::newRow("no match") << 0 << true << true << 0 << false << u"无匹配设备"_s
                              << u"可在左侧购买 / 激活码办理"_s;
    QTest::newRow("folder focus") << 0 << true << true << 0 << true << u"这一组还没有设备"_s
                                  << u"换一组，或回到全部设备"_s;
    QTest::newRow("staff customer") << 1 << true << false << 0 << true << u"这一组还没有设备"_s
                                    << u"换一组，或回到全部设备"_s;
}

void TestDevicesViews::emptyStates()
{
    QFETCH(int, role);
    QFETCH(bool, anyPhones);
    QFETCH(bool, onWall);
    QFETCH(int, lens);
    QFETCH(bool, focus);
    QFETCH(QString, title);
    QFETCH(QString, hint);
    Page page(role == 0 ? Role::personal : Role::staff, anyPhones ? phones(5) : QList<DeviceItem>{});
    DevicesPageModel *m = page.model();
    if (onWall)
        m->setOnWall({1, 2});
    m->setAuthLens(AuthLens(lens));
    if (role == 0 && focus)
        m->setFocusFolderId(9); // a folder none of the phones is in
    if (role == 1 && focus)
        m->setFocusHolder(u"nobody"_s);
    // The fixture phones are called 云机 plus a number, so this filter empties the list in each row
    // that has phones. Which message appears is then up to the wall, lens and focus set above.
    if (anyPhones)
        page.nav.setDeviceFilter(u"zzz"_s); // nothing matches
    QCOMPARE(page.view->currentPane(), static_cast<QWidget *>(page.view->emptyView()));
    QCOMPARE(page.view->emptyView()->titleText(), title);
    // value_or turns a missing hint into an empty string, so the rows without phones can simply
    // expect QString().
    QCOMPARE(page.view->emptyView()->hintText().value_or(QString()), hint);
    // The buy button goes with owning no phones, for both roles; a list that is merely filtered
    // empty does not offer it.
    QCOMPARE(page.view->emptyView()->buyButton()->isVisibleTo(page.view.get()), !anyPhones);
}

void TestDevicesViews::buyButtonNavigates()
{
    Page page(Role::personal, {});
    page.nav.navigate(ShellPage::devices);
    QTest::mouseClick(page.view->emptyView()->buyButton(), Qt::LeftButton);
    QCOMPARE(page.nav.page(), ShellPage::buy);
}

void TestDevicesViews::wallColumnWidths_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<int>("width");
    QTest::newRow("sm") << int(CellSize::sm) << false << 85;
    QTest::newRow("mid") << int(CellSize::mid) << false << 128;
    QTest::newRow("lg") << int(CellSize::lg) << false << 192;
    QTest::newRow("sm landscape") << int(CellSize::sm) << true << 147;
    QTest::newRow("mid landscape") << int(CellSize::mid) << true << 220;
    QTest::newRow("lg landscape") << int(CellSize::lg) << true << 330;
}

void TestDevicesViews::wallColumnWidths()
{
    QFETCH(int, size);
    QFETCH(bool, landscape);
    QFETCH(int, width);
    Page page(Role::staff, phones(40));
    page.model()->setCellSize(CellSize(size));
    page.model()->setLandscape(landscape);
    WallView *wall = page.view->wall();
    QCOMPARE(wall->cardWidth(), width);
    const int avail = wall->viewport()->width() - 2 * WallView::insetSide;
    // n columns take n × width plus n - 1 gaps of 14, so n is the largest whole number with n ×
    // (width + 14) ≤ avail + 14. For 800 available and cards of 128 that is 814 / 142 = 5, using 5
    // × 128 + 4 × 14 = 696. qMax keeps one column when not even a single card fits.
    QCOMPARE(wall->columns(), qMax(1, (avail + 14) / (width + 14)));
    DevicePhoneCard *first = wall->card(1);
    QVERIFY(first);
    QCOMPARE(first->faceRect().width(), width);
    // The grid's rows are as tall as the card says it is.
    QCOMPARE(first->height(), first->heightForWidth(first->width()));
    // Index 1 is the second card. Frames are measured from inside the side inset, so at the middle
    // size its left edge is 128 + 14 = 142.
    QCOMPARE(wall->cardFrame(1).left(), width + 14);
}

// The bound of twice the visible capacity leaves the wall room to keep some cards beyond the edges
// of the viewport. It is checked at the top and at the bottom, and the count after scrolling back
// must equal the first one, so cards left behind are dropped instead of piling up.
void TestDevicesViews::wallKeepsCardsAroundViewportOnly()
{
    Page page(Role::staff, phones(2000));
    WallView *wall = page.view->wall();
    QVERIFY(wall->cards().size() > 0);
    QVERIFY(wall->cards().size() <= 2 * wall->visibleCapacity());
    const int firstCount = int(wall->cards().size());
    wall->verticalScrollBar()->setValue(wall->verticalScrollBar()->maximum());
    QVERIFY(!wall->card(1)); // scrolled away: gone
    // The wall's default order puts 云机2000 last. Sorting the names as plain text would end with
    // 云机999 and leave this card far from the bottom.
    QVERIFY(wall->card(2000));
    QVERIFY(wall->cards().size() <= 2 * wall->visibleCapacity());
    wall->verticalScrollBar()->setValue(0);
    QCOMPARE(int(wall->cards().size()), firstCount);
}

// Compares card pointers and not just contents, because an update must find the existing widget by
// phone id. Phone 5 is renamed, selected and then sent again unchanged; the same card has to show
// the new name and the mark, and the created counter shows that no other card was built on the
// way.
void TestDevicesViews::wallReusesCardsAcrossChanges()
{
    Page page(Role::staff, phones(30));
    WallView *wall = page.view->wall();
    DevicePhoneCard *c5 = wall->card(5);
    QVERIFY(c5);
    const int created = wall->cardsCreated();
    QList<DeviceItem> next = phones(30);
    next[4].name = u"云机5改"_s;
    page.model()->setSourceDevices(next);
    page.model()->toggleBatch(5);
    page.model()->setSourceDevices(next); // the same list again
    QCOMPARE(wall->card(5), c5);
    QCOMPARE(c5->device().name, u"云机5改"_s);
    QVERIFY(c5->selected());
    QCOMPARE(wall->cardsCreated(), created);
    // A phone that leaves the list takes its card along; the others stay.
    next.removeAt(0);
    // Dropping phone 1 shifts the others by one place, so card 5 has to move and still be the same
    // object.
    page.model()->setSourceDevices(next);
    QVERIFY(!wall->card(1));
    QCOMPARE(wall->card(5), c5);
}

void TestDevicesViews::scrollBarsTakePressDragRelease_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("part");
    for (const QString &view : {u"wall"_s, u"table"_s, u"folder rail"_s, u"staff rail"_s}) {
        QTest::addRow("%s, arrow", qPrintable(view)) << view << int(QStyle::SC_ScrollBarAddLine);
        QTest::addRow("%s, track", qPrintable(view)) << view << int(QStyle::SC_ScrollBarAddPage);
        QTest::addRow("%s, handle", qPrintable(view)) << view << int(QStyle::SC_ScrollBarSlider);
    }
}

void TestDevicesViews::scrollBarsTakePressDragRelease()
{
    QFETCH(QString, view);
    QFETCH(int, part);
    // The folder rail exists on personal pages and the customer rail on staff ones, so the role
    // follows from the bar under test. The staff rail has a row per customer, so it gets phones
    // with 200 different holders.
    const bool personal = view == u"folder rail"_s;
    Page page(personal ? Role::personal : Role::staff,
              view == u"staff rail"_s ? customersPhones(200) : phones(2000));
    if (personal)
        page.wallAll();
    if (view == u"table"_s)
        page.model()->setShowTable(true);
    QScrollBar *bar = nullptr;
    if (view == u"wall"_s)
        bar = page.view->wall()->verticalScrollBar();
    else if (view == u"table"_s)
        bar = page.view->table()->table()->verticalScrollBar();
    else if (view == u"folder rail"_s)
        bar = qobject_cast<FolderRail *>(page.view->rail())->list()->verticalScrollBar();
    else
        bar = qobject_cast<StaffRail *>(page.view->rail())->scrollArea()->verticalScrollBar();
    QVERIFY(bar);
    // Laid out, with room to scroll.
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && bar->maximum() > 0, 5000);
    QCOMPARE(bar->value(), 0);

    const QRect r = barPart(bar, QStyle::SubControl(part));
    QVERIFY(!r.isEmpty());
    const QPoint at = r.center();
    // The drag goes 40 pixels down but not past the bar's last pixel: in a bar 300 high, a press
    // at 290 moves min(40, 9) = 9, to 299.
    const QPoint to = at + QPoint(0, qMin(40, bar->height() - 1 - at.y()));
    send(bar, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(bar, QEvent::MouseMove, (at + to) / 2, Qt::LeftButton);
    send(bar, QEvent::MouseMove, to, Qt::LeftButton);
    send(bar, QEvent::MouseButtonRelease, to, Qt::NoButton);
    // The arrow and the track scroll on the press, the handle through the moves; all three must
    // leave the top. The slider flag has to be clear after the release, or the bar would still
    // count as being dragged.
    QVERIFY(bar->value() > 0);
    QVERIFY(!bar->isSliderDown());

    if (view == u"wall"_s) {
        // The wall follows its bar: the row now at the top of the viewport has its cards, and no
        // marquee was started.
        WallView *wall = page.view->wall();
        // The frame at index columns() is the first card of the second row, so its top is the
        // height of one row with its gap. With rows 300 apart and the bar 650 past the inset, 650
        // / 300 gives row 2, whose first phone is at index 2 × columns(). qMax covers a bar still
        // within the inset.
        const int rowH = wall->cardFrame(wall->columns()).top();
        const int topRow = qMax(0, bar->value() - WallView::insetTop) / rowH;
        QVERIFY(wall->card(page.model()->rows().at(topRow * wall->columns()).id));
        QVERIFY(!wall->marqueeRect());
        QVERIFY(page.model()->selected().isEmpty());
    }
}

void TestDevicesViews::marquee_data()
{
    QTest::addColumn<QPoint>("from"); // offset from card 1's face, wall coordinates
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QList<qint64>>("before");
    QTest::addColumn<QList<qint64>>("after");
    // Card faces are 128 × 266 with 14 between: card 1 at x 0, card 2 at x 142.
    QTest::newRow("press alone clicks the card")
        << QPoint(30, 250) << QPoint(30, 250) << false << QList<qint64>{} << QList<qint64>{1};
    // The drag is about 6.4 pixels long, the root of 25 + 16. That is enough for the band to
    // appear but too small on both sides to count, so the release neither selects nor clears.
    QTest::newRow("5 by 4 changes nothing")
        << QPoint(60, 100) << QPoint(65, 104) << false << QList<qint64>{3} << QList<qint64>{3};
    // One long side is enough even when the other is zero. The line from x 60 to 160 crosses card
    // 1, which ends at 128, and card 2, which starts at 142. Phone 3 drops out because Ctrl is not
    // held.
    QTest::newRow("100 by 0 applies")
        << QPoint(60, 100) << QPoint(160, 100) << false << QList<qint64>{3} << QList<qint64>{1, 2};
    QTest::newRow("replace") << QPoint(60, 100) << QPoint(200, 130) << false << QList<qint64>{3}
                             << QList<qint64>{1, 2};
    QTest::newRow("ctrl union") << QPoint(60, 100) << QPoint(200, 130) << true << QList<qint64>{3}
                                << QList<qint64>{1, 2, 3};
    // Both corners lie in the gap: x 129 to 140 is between 128 and 142, and y 268 to 279 is below
    // the 266 of the face. The band is big enough to count but touches no card, so a plain drag
    // empties the selection, while Ctrl in the next row keeps it.
    QTest::newRow("miss clears") << QPoint(129, 268) << QPoint(140, 279) << false << QList<qint64>{3}
                                 << QList<qint64>{};
    QTest::newRow("miss with ctrl keeps")
        << QPoint(129, 268) << QPoint(140, 279) << true << QList<qint64>{3} << QList<qint64>{3};
}

void TestDevicesViews::marquee()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, ctrl);
    QFETCH(QList<qint64>, before);
    QFETCH(QList<qint64>, after);
    Page page(Role::personal, phones(20));
    page.wallAll();
    const QSet<qint64> wallSet = page.model()->onWall();
    page.model()->setSelected(QSet<qint64>(before.cbegin(), before.cend()));
    WallView *wall = page.view->wall();
    // The coordinates in the data rows assume faces 128 wide. A different default size should fail
    // here and not later as a puzzling selection.
    QCOMPARE(wall->cardWidth(), 128);
    // Positions in wall coordinates -> the widget under them and its local position.
    const auto target = [&](QPoint wallPos) {
        // Wall coordinates start inside the insets, so these are added to get viewport ones.
        // childAt finds the innermost child, and the loop climbs from it to the card or to
        // whatever sits directly on the viewport. If there is no child, the viewport itself takes
        // the press and the point needs no mapping.
        const QPoint vp = wallPos + QPoint(WallView::insetSide, WallView::insetTop);
        QWidget *w = wall->viewport()->childAt(vp);
        while (w && !qobject_cast<DevicePhoneCard *>(w) && w->parentWidget() != wall->viewport())
            w = w->parentWidget();
        if (!w)
            w = wall->viewport();
        return std::make_pair(w, w == wall->viewport() ? vp : w->mapFrom(wall->viewport(), vp));
    };
    const auto [w0, p0] = target(from);
    const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    send(w0, QEvent::MouseButtonPress, p0, Qt::LeftButton, mods);
    if (from != to) {
        // Moves go to the widget that took the press, wherever the pointer is.
        const QPoint local = to - from + p0;
        send(w0, QEvent::MouseMove, (p0 + local) / 2, Qt::LeftButton, mods);
        send(w0, QEvent::MouseMove, local, Qt::LeftButton, mods);
        if (QLineF(from, to).length() >= 6)
            QVERIFY(wall->marqueeRect().has_value());
        send(w0, QEvent::MouseButtonRelease, local, Qt::NoButton, mods);
    } else {
        send(w0, QEvent::MouseButtonRelease, p0, Qt::NoButton, mods);
    }
    // The release ends the band in every case. The batch selection may change, but the set of
    // phones on the wall must equal the copy taken before the press.
    QVERIFY(!wall->marqueeRect());
    QCOMPARE(page.model()->selected(), QSet<qint64>(after.cbegin(), after.cend()));
    QCOMPARE(page.model()->onWall(), wallSet);
}

void TestDevicesViews::tableTextsColoursAndTint()
{
    QList<DeviceItem> list = {phone(1024), phone(7)};
    // The severity has a blank on each side and must still count as a fault, so surrounding blanks
    // may not matter to the model.
    list[0].probeSeverity = u" 严重 "_s;
    Page page(Role::staff, list);
    page.model()->setShowTable(true);
    QAbstractItemModel *m = page.view->table()->table()->model();
    QCOMPARE(m->rowCount(), 2);
    page.model()->setSortDim(u"name"_s);
    // Which name sorts first depends on how names are compared, so the direction is flipped if
    // needed; with two rows, reversing brings the other one up. The row numbers below rely on
    // this.
    if (page.model()->rows().first().id != 1024)
        page.model()->toggleSortDir(); // 1024 on the first line
    QCOMPARE(m->data(m->index(0, DeviceTableModel::idCol)).toString(), u"#1024"_s);
    QCOMPARE(m->data(m->index(0, DeviceTableModel::probeCol)).toString(), u"异常"_s);
    QVERIFY(m->data(m->index(0, 0), DeviceTableModel::ProbeFaultRole).toBool());
    QCOMPARE(m->data(m->index(1, DeviceTableModel::probeCol)).toString(), u"正常"_s);
    QCOMPARE(m->data(m->index(0, 0), Qt::ToolTipRole).toString(), u"批量命令勾选"_s);
    QCOMPARE(m->headerData(DeviceTableModel::actionsCol, Qt::Horizontal).toString(), u"操作"_s);

    // The check box flips the batch selection, and the tint follows.
    QTableView *tv = page.view->table()->table();
    const QRect cell = tv->visualRect(m->index(0, DeviceTableModel::checkCol));
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, DeviceTableDelegate::checkRect(cell).center());
    QCOMPARE(page.model()->selected(), QSet<qint64>{1024});
    QVERIFY(m->data(m->index(0, 0), DeviceTableModel::SelectedRole).toBool());
    QCOMPARE(m->data(m->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {}, DeviceTableDelegate::checkRect(cell).center());
    QVERIFY(page.model()->selected().isEmpty());
    QVERIFY(!m->data(m->index(0, 0), DeviceTableModel::SelectedRole).toBool());
}

void TestDevicesViews::tableMenuExtras_data()
{
    QTest::addColumn<bool>("personal");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QStringList>("extras");
    QTest::newRow("personal own") << true << false << QStringList{u"移动分组"_s, u"购买换机"_s};
    QTest::newRow("personal shared") << true << true << QStringList{u"移动分组"_s};
    QTest::newRow("staff") << false << false << QStringList{};
}

void TestDevicesViews::tableMenuExtras()
{
    QFETCH(bool, personal);
    QFETCH(bool, shared);
    QFETCH(QStringList, extras);
    QList<DeviceItem> list = {phone(42)};
    list[0].isShared = shared;
    Page page(personal ? Role::personal : Role::staff, list);
    page.wallAll();
    page.model()->setShowTable(true);
    std::unique_ptr<QMenu> menu(page.view->table()->buildMenu(0, nullptr));
    QStringList tail;
    const QList<QAction *> acts = menu->actions();
    // Walks back from the last action to the nearest separator. Prepending keeps the display
    // order, so tail is the menu's last section as the user reads it, for example 移动分组, 购买换机 for a
    // phone of one's own.
    for (int i = int(acts.size()) - 1; i >= 0 && !acts.at(i)->isSeparator(); --i)
        tail.prepend(acts.at(i)->text());
    if (extras.isEmpty()) {
        QVERIFY(!tail.contains(u"移动分组"_s) || tail.size() > 3); // staff: the menu's own last section
        QVERIFY(!tail.contains(u"购买换机"_s));
    } else {
        QCOMPARE(tail, extras);
    }
    // Triggering 移动分组 raises a prompt whose id carries the phone, move-group-42. For a phone that
    // is not shared, 购买换机 hands over to the buy page: the navigator ends there with 42 selected
    // and the switch kind set.
    if (personal) {
        for (QAction *a : acts) {
            if (a->text() == u"移动分组"_s)
                a->trigger();
        }
        QVERIFY(page.model()->prompt());
        QCOMPARE(page.model()->prompt()->id(), u"move-group-42"_s);
        if (!shared) {
            for (QAction *a : acts) {
                if (a->text() == u"购买换机"_s)
                    a->trigger();
            }
            QCOMPARE(page.nav.page(), ShellPage::buy);
            QCOMPARE(page.nav.selectedDeviceIds(), QSet<qint64>{42});
            QCOMPARE(page.nav.commerceKind(), ShellNav::switchKind);
        }
    }
}

void TestDevicesViews::tableOpensPhone()
{
    Page page(Role::staff, phones(3));
    page.model()->setShowTable(true);
    QTableView *tv = page.view->table()->table();
    QAbstractItemModel *m = tv->model();
    // Without a ticket nothing opens; the staff record needs one, so drive the view's callbacks.
    QList<qint64> opened;
    page.view->table()->setOnOpen([&](const DeviceItem &d) { opened << d.id; });
    const QRect name = tv->visualRect(m->index(1, DeviceTableModel::nameCol));
    // A real double click begins with an ordinary press and release, so these are sent first.
    // Comparing the whole list also checks that they open nothing by themselves: one id is
    // expected for the double click on row 1 and one for the button in row 2, in that order.
    QTest::mousePress(tv->viewport(), Qt::LeftButton, {}, name.center());
    QTest::mouseRelease(tv->viewport(), Qt::LeftButton, {}, name.center());
    QTest::mouseDClick(tv->viewport(), Qt::LeftButton, {}, name.center());
    const QRect actions = tv->visualRect(m->index(2, DeviceTableModel::actionsCol));
    QTest::mouseClick(tv->viewport(), Qt::LeftButton, {},
                      DeviceTableDelegate::buttonRect(actions, DeviceTableDelegate::Button::open).center());
    QCOMPARE(opened, (QList<qint64>{page.model()->rows().at(1).id, page.model()->rows().at(2).id}));
}

void TestDevicesViews::tableFollowsRowsWithoutReset()
{
    Page page(Role::staff, phones(500));
    page.model()->setShowTable(true);
    QTableView *tv = page.view->table()->table();
    QAbstractItemModel *m = tv->model();
    tv->verticalScrollBar()->setValue(3000);
    const int scroll = tv->verticalScrollBar()->value();
    // A reset makes a view forget its current cell and selection, so the model has to report row
    // changes instead. The spy counts resets across the list update and the new sort.
    QSignalSpy resets(m, &QAbstractItemModel::modelReset);
    QList<DeviceItem> next = phones(500);
    // One update carries a rename, a removal and an addition. The rename comes first, while index
    // 250 is still phone 251; removing index 10 then takes out phone 11. 500 - 1 + 1 leaves 500
    // rows.
    next[250].name = u"新名字"_s;
    next.removeAt(10);
    next << phone(9001);
    page.model()->setSourceDevices(next);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(m->rowCount(), 500);
    QCOMPARE(tv->verticalScrollBar()->value(), scroll);
    const QList<DeviceItem> &rows = page.model()->rows();
    for (int r = 0; r < rows.size(); ++r)
        QCOMPARE(m->data(m->index(r, DeviceTableModel::idCol)).toString(),
                 u"#"_s + QString::number(rows.at(r).id));
    // A new sort moves every line, still without a reset.
    page.model()->setSortDim(u"name"_s);
    page.model()->toggleSortDir();
    QCOMPARE(resets.size(), 0);
    const QList<DeviceItem> &sorted = page.model()->rows();
    for (int r = 0; r < sorted.size(); ++r)
        QCOMPARE(m->data(m->index(r, DeviceTableModel::nameCol)).toString(), sorted.at(r).name);
}

void TestDevicesViews::newResultShowsFromTheTop_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("fromTop");
    // Six changes for each view: four give a new result and must go to the top, while the poll and
    // the selection must not. The wall set is changed on a personal page, the others run as staff.
    for (const char *view : {"wall", "table"}) {
        const QString v = QString::fromLatin1(view);
        QTest::addRow("%s, search", view) << v << int(Role::staff) << u"search"_s << true;
        QTest::addRow("%s, sort reversed", view) << v << int(Role::staff) << u"sort"_s << true;
        QTest::addRow("%s, customer focus", view) << v << int(Role::staff) << u"customer"_s << true;
        QTest::addRow("%s, wall set", view) << v << int(Role::personal) << u"wall set"_s << true;
        QTest::addRow("%s, list poll", view) << v << int(Role::staff) << u"poll"_s << false;
        QTest::addRow("%s, selection", view) << v << int(Role::staff) << u"select"_s << false;
    }
}

// A new search, filter, rail choice or sort shows its result from the top, first row whole, as a
// list does; a refresh of the same result (the list poll, a selection) leaves the user's place.
void TestDevicesViews::newResultShowsFromTheTop()
{
    QFETCH(QString, view);
    QFETCH(int, role);
    QFETCH(QString, change);
    QFETCH(bool, fromTop);
    QList<DeviceItem> list = phones(10000, 10000);
    for (DeviceItem &d : list)
        d.holder = d.id % 2 ? u"甲"_s : u"乙"_s;
    Page page(Role(role), list);
    if (role == int(Role::personal))
        page.wallAll();
    const bool table = view == u"table"_s;
    page.model()->setShowTable(table);
    QScrollBar *bar =
        table ? page.view->table()->table()->verticalScrollBar() : page.view->wall()->verticalScrollBar();
    // Waits until the long list is laid out. Before that the bar's range is short, and setValue
    // would clamp the position to it.
    QTRY_VERIFY(bar->maximum() > 20000);
    bar->setValue(bar->maximum() / 2 + 37); // mid-row, far down
    const int before = bar->value();

    if (change == u"search"_s) {
        page.nav.setDeviceFilter(u"99"_s); // a few hundred of the ids 10000 to 19999
    } else if (change == u"sort"_s) {
        page.model()->toggleSortDir();
    } else if (change == u"customer"_s) {
        page.model()->tapCustomer(u"甲"_s);
    } else if (change == u"wall set"_s) {
        QSet<qint64> half;
        for (const DeviceItem &d : list) {
            if (d.id % 3)
                half.insert(d.id);
        }
        page.model()->setOnWall(half);
    } else if (change == u"poll"_s) {
        QList<DeviceItem> next = list;
        next[5000].name = u"新名字"_s;
        next.removeAt(10);
        page.model()->setSourceDevices(next);
    } else {
        page.model()->toggleBatch(list[5000].id);
    }
    // A short result would push the bar to 0 by itself, and the check for 0 would prove nothing.
    // Even the search keeps enough rows: 280 of the ids contain 99.
    QVERIFY(page.model()->rows().size() > 100);
    if (!fromTop) {
        QCOMPARE(bar->value(), before);
        return;
    }
    QCOMPARE(bar->value(), 0);
    const qint64 first = page.model()->rows().first().id;
    if (table) {
        QTableView *tv = page.view->table()->table();
        // A first row cut in half would also be found at pixel 0, so its top edge has to be 0 as
        // well.
        QCOMPARE(tv->rowAt(0), 0);
        QCOMPARE(tv->visualRect(tv->model()->index(0, DeviceTableModel::idCol)).top(), 0);
        QCOMPARE(tv->model()->data(tv->model()->index(0, DeviceTableModel::idCol)).toString(),
                 u"#"_s + QString::number(first));
    } else {
        WallView *wall = page.view->wall();
        const QList<DevicePhoneCard *> seen = wall->cardsInView();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first()->device().id, first);
        // The first row's face starts at the wall's top inset: not cut off.
        QCOMPARE(seen.first()->geometry().top() + seen.first()->shadowMargin(), WallView::insetTop);
    }
}

void TestDevicesViews::railListsTenThousand()
{
    Page page(Role::personal, DeviceFixtures::phones(Role::personal, 10000, 3));
    auto *rail = qobject_cast<FolderRail *>(page.view->rail());
    QVERIFY(rail);
    QListView *list = rail->list();
    // The rail's rows are painted by a delegate and are not widgets themselves, so this count must
    // be the same after scrolling to the far end and clicking there.
    const int widgets = int(rail->findChildren<QWidget *>().size());
    // Header, 10,000 phone rows, the caption and the two grant headers.
    QCOMPARE(rail->railModel()->rowCount(), 10000 + 4);
    const DeviceItem last = page.model()->filteredGroupDevices(std::nullopt).last();
    // The block's header is row 0, so its phones fill rows 1 to 10,000 and the row number of the
    // last one equals the number of phones.
    const int row = 10000; // the last phone row of the open all-phones block
    QCOMPARE(rail->railModel()->row(row).id, last.id);
    // visualRect gives a place that can be clicked only once the row is in view, so the scroll has
    // to come first.
    list->scrollTo(list->model()->index(row, 0), QAbstractItemView::EnsureVisible);
    const QRect r = list->visualRect(list->model()->index(row, 0));
    QVERIFY(list->viewport()->rect().intersects(r));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RailDelegate::deviceCheckRect(r).center());
    QVERIFY(page.model()->onWall().contains(last.id));
    QCOMPARE(int(rail->findChildren<QWidget *>().size()), widgets);
    // The header's check takes the whole group; the rows stay, nothing is rebuilt.
    const int rebuilds = rail->railModel()->rebuilds();
    const QRect head = list->visualRect(list->model()->index(0, 0));
    list->scrollToTop();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      RailDelegate::headerCheckRect(list->visualRect(list->model()->index(0, 0))).center());
    Q_UNUSED(head);
    // The last phone was already on the wall, so the group was partly checked. The click fills it
    // up to 10,000 and does not clear it.
    QCOMPARE(page.model()->onWall().size(), 10000);
    QCOMPARE(rail->railModel()->rebuilds(), rebuilds);
    // A tap on the title of the open block leaves it open; the arrow closes it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(120, list->visualRect(list->model()->index(0, 0)).center().y()));
    QCOMPARE(rail->railModel()->rowCount(), 10000 + 4);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      RailDelegate::arrowRect(list->visualRect(list->model()->index(0, 0))).center());
    QVERIFY(!page.model()->isGroupOpen(std::nullopt));
    QVERIFY(rail->railModel()->rowCount() < 100);
}

void TestDevicesViews::staffRailScrollsToLastCustomer()
{
    Page page(Role::staff, customersPhones(200));
    auto *rail = qobject_cast<StaffRail *>(page.view->rail());
    QVERIFY(rail);
    // Row 0 stands for all phones on lease and the 200 customers follow, hence 201. Customer i is
    // at row i + 1, so 客户199 is row 200.
    QCOMPARE(rail->rowLooks().size(), 201);
    QCOMPARE(rail->rowLooks().first(), (StaffRail::RowLook{u"全部在租"_s, 200, true, false}));
    // The wait below scrolls to this button again on each try: until layout has given the area a
    // range, ensureWidgetVisible cannot move the bar off 0.
    PlainButton *lastRow = rail->button(u"客户199"_s);
    QVERIFY(lastRow);
    // Once laid out, the last customer is within reach of the scroll bar.
    QTRY_VERIFY_WITH_TIMEOUT((rail->scrollArea()->ensureWidgetVisible(lastRow),
                              rail->scrollArea()->verticalScrollBar()->value() > 0),
                             5000);
    QTest::mouseClick(lastRow, Qt::LeftButton);
    QCOMPARE(page.model()->focusHolder(), std::optional<QString>(u"客户199"_s));
    QVERIFY(rail->rowLooks().at(200).on);
}

void TestDevicesViews::railFollowsThemeAndChecks()
{
    QList<DeviceItem> list = phones(4);
    // Phones 1 and 2 go into folder 5, phones 3 and 4 into 0, the group without a folder. The
    // groups handed to the rail below, with two phones each, have to agree with this.
    for (int i = 0; i < 4; ++i)
        list[i].folderId = i < 2 ? 5 : 0;
    Page page(Role::personal, list);
    auto *rail = qobject_cast<FolderRail *>(page.view->rail());
    rail->railModel()->setGroups({{5, u"游戏"_s, 2}, {0, u"常用（未分组）"_s, 2}});
    page.model()->setOnWall({1});
    const int header5 = rail->railModel()->indexOf({RailModel::Kind::header, 5, 0, false});
    QVERIFY(header5 > 0);
    // The wall {1} covers one of folder 5's two phones, so the check is partial and not on.
    const auto check = DevicesPageModel::treeCheck(
        rail->railModel()->checkGroup(rail->railModel()->row(header5)), page.model()->checkSet());
    QVERIFY(check.partial && !check.on);
    QCOMPARE(rail->railModel()->count(rail->railModel()->row(header5)), 2);
    QCOMPARE(rail->railModel()->title(rail->railModel()->row(header5)), u"游戏"_s);
    // The select-all chip reads "取消全选" once every phone is on the wall.
    QCOMPARE(rail->selectAllChip()->title(), u"全选"_s);
    // Phone 1 is already on the wall, yet the banner says 4: it gives the total on the wall, not
    // the three just added.
    QTest::mouseClick(rail->selectAllChip(), Qt::LeftButton);
    QCOMPARE(rail->selectAllChip()->title(), u"取消全选"_s);
    QVERIFY(rail->selectAllChip()->property("on").toBool());
    QCOMPARE(page.model()->banner(), u"已上墙 4 台"_s);
    // The sort controls.
    QCOMPARE(rail->sortMenuButton()->title(), u"名称"_s);
    QCOMPARE(rail->sortDirButton()->title(), u"↑"_s);
    QCOMPARE(rail->sortDirButton()->toolTip(), u"正序"_s);
    QTest::mouseClick(rail->sortDirButton(), Qt::LeftButton);
    QCOMPARE(rail->sortDirButton()->title(), u"↓"_s);
    QCOMPARE(rail->sortDirButton()->toolTip(), u"倒序"_s);
    // The direction was reversed by the click above and stays so when the sort field changes.
    // Field and direction are saved as one word, remain plus Desc.
    page.model()->setSortDim(u"remain"_s);
    QCOMPARE(rail->sortMenuButton()->title(), u"到期"_s);
    QCOMPARE(page.settings.value(u"wall-sort"_s).toString(), u"remainDesc"_s);
    // A theme change repaints with the other green at once.
    QCOMPARE(RailDelegate::deviceGreen(true), QColor(52, 199, 89));
    QCOMPARE(RailDelegate::deviceGreen(false), QColor(16, 124, 65));
    // Reads the starting theme first, so that setPref asks for the opposite and there is a real
    // change to check, whichever theme the page began with.
    const bool wasDark = page.theme.palette().isDark();
    page.theme.setPref(wasDark ? ThemePref::light : ThemePref::dark);
    QCOMPARE(page.theme.palette().isDark(), !wasDark);
}

// The test class with Q_OBJECT lives in a .cpp, so its generated moc code has to be included
// below; without it the program does not link.
QTEST_MAIN(TestDevicesViews)
#include "tst_devicesviews.moc"

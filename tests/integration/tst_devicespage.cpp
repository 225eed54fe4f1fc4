// The devices page's views and rails against zelqora-sim: refreshes keep every card and its
// thumbnail, "刷新" asks for the list each time, and what the rails' rows and menus send.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "cards/DevicePhoneCard.h"
#include "cards/DeviceThumbView.h"
#include "cards/PreviewWell.h"
#include "chrome/PlainButton.h"
#include "common/QvSheet.h"
#include "devices/ChipButton.h"
#include "devices/DevicesPageCommands.h"
#include "devices/DevicesPageHeader.h"
#include "devices/DevicesPageModel.h"
#include "devices/DevicesPagePresentations.h"
#include "devices/DevicesPageView.h"
#include "devices/DevicesWindowAccess.h"
#include "devices/FolderRail.h"
#include "devices/RailDelegate.h"
#include "devices/RailModel.h"
#include "devices/WallView.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "sheets/DevicePromptSheet.h"
#include "shell/ShellNav.h"
#include "theme/ThemeStore.h"
#include "thumbs/DesktopThumbModel.h"
#include "thumbs/LiveThumbSlots.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QListView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Milliseconds. It bounds both a single API request, through setRequestTimeoutMs, and each polled
// wait in the tests. The polls return as soon as their condition holds, so a large value costs
// time only when something fails.
constexpr int kWait = 15000;
constexpr qint64 kDemoFirst = 100001;

// Takes the place of real device windows: open() just notes the id, and the rest do nothing or
// report sync off and no windows, so a page can be driven without another top-level window
// appearing.
struct NoWindows : DevicesWindowAccess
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

// A signed-in session and one devices page over it.
struct Session
{
    // Order matters from here down: members are built top to bottom and destroyed bottom to top.
    // The directory must exist before settings takes a path in it, and the page at the end goes
    // before the store, windows, nav, theme and api it was given pointers to.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(u"z.conf"_s), QSettings::IniFormat};
    LoginPrefs prefs{&settings};
    MemorySecretStore secrets;
    QvApi api;
    ThemeStore theme{&settings};
    ShellNav nav;
    NoWindows windows;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<DevicesPageView> page;

    // Logs in, loads the lists, and only then builds the page over them. False means no ticket or
    // an empty device list. Callers rely on a true result when they take the first device without
    // checking.
    bool signIn(Role role, const QString &user, const QString &password, const QString &apiBase)
    {
        api.setRequestTimeoutMs(kWait);
        store = std::make_unique<SessionStore>(&api, SessionStore::Options{&secrets, &prefs, nullptr, false});
        // waitFor runs an event loop until the coroutine ends, so the code below can read the
        // store's result straight away.
        QCoro::waitFor(store->login(role, user, password, apiBase));
        if (!store->ticket())
            return false;
        // Loaded before the page exists, so the page starts on filled lists and the tests need no
        // wait for a first load.
        QCoro::waitFor(store->refreshDevices());
        QCoro::waitFor(store->refreshDeviceGroups());
        if (role == Role::staff)
            QCoro::waitFor(store->refreshOpsGroups());
        // The page gets this session's own nav, which is how a test can read where a menu action
        // navigated to.
        AppContext ctx{&api, &theme, store.get(), nullptr, &nav};
        page = std::make_unique<DevicesPageView>(ctx, nullptr, DevicesPageView::Seams{&settings, &windows});
        page->resize(1100, 720);
        // Shown so that the layout gives rows and cards real geometry; the simulated clicks and
        // the in-view checks depend on it.
        page->show();
        return !store->devices().isEmpty();
    }
    DevicesPageModel *model() const { return page->model(); }
};

// No thumbnail has a request of its start still to make. Each shows a picture: a live frame, after
// which it asks for no still, or its still (a live one's soft still when its first frame is slow,
// as on a busy machine; the session's client is new, so no still was cached before). And the
// still gate is idle, so every still asked for has been signed.
bool thumbnailsSettled(Session &s, WallView *wall)
{
    // The cheap check of the gate comes first: a request running or queued means a still is on its
    // way, whatever the cards show.
    if (s.api.thumbSlots().inUse() > 0 || s.api.thumbSlots().waiting() > 0)
        return false;
    // Iterates the values of the id-to-card hash. A wall without cards passes, so wait for cards
    // before calling this.
    for (DevicePhoneCard *c : wall->cards()) {
        const DesktopThumbModel *m = c->well()->thumb()->model();
        if (m->startedFor().isEmpty() || m->image().isNull())
            return false;
    }
    return true;
}

// Sum over the cards the wall holds now. Compare it with an earlier sum to see whether a thumbnail
// began again in between.
int restartsOf(WallView *wall)
{
    int n = 0;
    for (DevicePhoneCard *c : wall->cards())
        n += c->well()->thumb()->restarts();
    return n;
}

DesktopThumbModel *modelOf(DevicePhoneCard *card)
{
    return card->well()->thumb()->model();
}

// A card streams when its model holds a live slot and reads the stream.
bool streams(DevicePhoneCard *card)
{
    // Both halves are needed: a slot can be held before the stream is being read. The slots come
    // from one shared instance for the whole process, unlike the still gate, which belongs to the
    // session's api.
    return LiveThumbSlots::shared().holds(modelOf(card)) && modelOf(card)->loader();
}

// The action of a menu with this text, or null.
QAction *actionOf(QMenu *menu, const QString &text)
{
    // The text must match exactly, so labels holding a name, such as a peer's, have to be built in
    // full by the caller.
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}
} // namespace

// One simulator process serves the whole run and is reset before each test, while each test builds
// its own Session on the stack. Page, store and settings therefore never carry over. Tests clear
// the simulator's log just before the step they examine, so that sign-in traffic isn't counted.
class TestDevicesPage : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{u"--devices"_s, u"60"_s}};

    // Counts logged requests whose path equals this one exactly, since the log was last cleared or
    // reset.
    int count(const QString &path)
    {
        int n = 0;
        for (const QJsonValue &r : m_sim.log()) {
            if (r.toObject().value(u"path"_s).toString() == path)
                ++n;
        }
        return n;
    }
    // Matches part of the path, unlike count(), so signing requests are found whatever surrounds
    // that piece.
    int thumbSigning()
    {
        int n = 0;
        for (const QJsonValue &r : m_sim.log()) {
            if (r.toObject().value(u"path"_s).toString().contains(u"thumb.sign"_s))
                ++n;
        }
        return n;
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so none runs against a simulator
        // that didn't start.
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }
    // Qt Test calls this before each data row too, so the second row of takeBackAndGiveBack
    // doesn't see the grant the first one changed.
    void init() { m_sim.reset(); }

    void refreshRenameAndSelectionKeepCards()
    {
        Session s;
        QVERIFY(s.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase()));
        s.model()->setSortDim(u"remain"_s); // a new name then leaves the order as it is
        s.model()->wallSelectAll();
        WallView *wall = s.page->wall();
        QTRY_VERIFY_WITH_TIMEOUT(!wall->cards().isEmpty(), kWait);
        // Lets queued work finish before the counts are taken; a card created after the snapshot
        // would look like one rebuilt by the refresh.
        QCoreApplication::processEvents();
        // A copy by value, so later changes to the wall's own hash don't alter what the cards are
        // compared with.
        const QHash<qint64, DevicePhoneCard *> before = wall->cards();
        const int created = wall->cardsCreated();
        const int restarts = restartsOf(wall);
        // Ids are kept rather than references to rows, because the refreshes below may replace the
        // list.
        const qint64 renamed = s.model()->rows().at(1).id;
        const qint64 other = s.model()->rows().at(0).id;

        // Every thumbnail has made the requests of its start before the refreshes: then any
        // signing after them would be a restart.
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailsSettled(s, wall), kWait);
        m_sim.clearLog();
        QCoro::waitFor(s.store->refreshDevices()); // nothing changed
        // Sent through the api, past the store, so the page learns the new name only from the
        // refresh that follows.
        QCoro::waitFor(s.api.setDeviceRemark(*s.store->ticket(), renamed, u"改名之后"_s));
        QCoro::waitFor(s.store->refreshDevices()); // one phone renamed
        s.model()->toggleBatch(renamed);
        s.model()->toggleBatch(other);
        QCoreApplication::processEvents();

        // Backs up the pointer comparison below: a card deleted and made again could land at the
        // same address, but it would still raise this count.
        QCOMPARE(wall->cardsCreated(), created);
        QCOMPARE(restartsOf(wall), restarts);
        // A card no longer on the wall is passed over; one that is there must be the same object
        // as before.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (wall->card(it.key()))
                QCOMPARE(wall->card(it.key()), it.value());
        }
        QVERIFY(wall->card(renamed));
        QCOMPARE(wall->card(renamed)->device().name, u"改名之后"_s);
        QCOMPARE(DevicePhoneCard::displayNick(wall->card(renamed)->device()), u"改名之后"_s);
        QVERIFY(wall->card(renamed)->selected());
        QVERIFY(wall->card(other) && wall->card(other)->selected());
        QCOMPARE(thumbSigning(), 0);
    }

    void wallStreamsOnlyCardsInView()
    {
        Session s;
        QVERIFY(s.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase()));
        s.model()->wallSelectAll();
        s.page->resize(1500, 1000); // more cards in view than there are live slots
        WallView *wall = s.page->wall();
        QScrollBar *bar = wall->verticalScrollBar();
        // Two conditions for the scroll further down: enough cards in view to compete for slots,
        // and room for a full screen. With a page step of 900 the maximum must be at least 900, or
        // setValue(900) would be clamped and leave some of the first cards in view.
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() >= bar->pageStep() && wall->cardsInView().size() > 20, kWait);
        // Cards in view stream, as many as there are slots; none of the others holds a slot.
        const auto inViewStream = [&] {
            const QList<DevicePhoneCard *> seen = wall->cardsInView();
            int live = 0;
            for (DevicePhoneCard *c : seen)
                live += streams(c) ? 1 : 0;
            // Fewer cards than slots means all must stream: with 3 in view and a higher limit, 3
            // are needed. With more cards than slots, kLimit is enough. The empty case is refused
            // explicitly, since 0 < 0 would let it through.
            if (seen.isEmpty() || live < qMin(int(LiveThumbSlots::kLimit), int(seen.size())))
                return false;
            // The other half of the rule: merely holding a slot out of view fails, even if no
            // stream is being read.
            for (DevicePhoneCard *c : wall->cards()) {
                if (!seen.contains(c) && LiveThumbSlots::shared().holds(modelOf(c)))
                    return false;
            }
            return true;
        };
        // Text for a failure: each card in view is marked L if it streams and - if not, followed
        // by the ids that hold a slot out of view. It is built after the wait has run out, so it
        // shows the final state.
        const auto describe = [&] {
            QString text = u"in view:"_s;
            for (DevicePhoneCard *c : wall->cardsInView())
                text += u" %1%2"_s.arg(c->device().id).arg(streams(c) ? u"L"_s : u"-"_s);
            text += u"; slots held out of view:"_s;
            for (DevicePhoneCard *c : wall->cards()) {
                if (!c->inView() && LiveThumbSlots::shared().holds(modelOf(c)))
                    text += u" %1"_s.arg(c->device().id);
            }
            return text;
        };
        if (!QTest::qWaitFor(inViewStream, kWait))
            QFAIL(qPrintable(u"at the top: "_s + describe()));
        const QList<DevicePhoneCard *> top = wall->cardsInView();
        // Cards in view without a slot need a picture as well, from a still. Without this wait,
        // the later check that pictures survive scrolling could fail on a card that never had one.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(top.cbegin(), top.cend(),
                        [](DevicePhoneCard *c) { return !modelOf(c)->image().isNull(); }),
            kWait);
        // Looked up again by id after scrolling, because the wall may have dropped a card and a
        // stored pointer to it would dangle.
        QList<qint64> topIds;
        for (DevicePhoneCard *c : top)
            topIds.append(c->device().id);

        // One screen down: the cards that left the viewport give their slots to the new ones and keep
        // their pictures; the cards above stay in the wall's band.
        bar->setValue(bar->pageStep());
        if (!QTest::qWaitFor(inViewStream, kWait))
            QFAIL(qPrintable(u"one screen down: "_s + describe()));
        // Counts the cards that were really checked; without it the loop would pass if each card
        // had been dropped or stayed in view.
        int kept = 0;
        for (const qint64 id : std::as_const(topIds)) {
            DevicePhoneCard *c = wall->card(id);
            if (c && !c->inView()) {
                ++kept;
                QVERIFY(!modelOf(c)->loader());
                QVERIFY(!modelOf(c)->image().isNull());
            }
        }
        QVERIFY(kept > 0);
        // The same limit seen from the server's side: streams given up by the cards that scrolled
        // away must really be closed, not just forgotten by the client.
        QVERIFY(m_sim.control(u"GET"_s, u"/_sim/thumbs/live/stats"_s).value(u"open"_s).toInt() <=
                LiveThumbSlots::kLimit);

        // And back.
        bar->setValue(0);
        if (!QTest::qWaitFor(inViewStream, kWait))
            QFAIL(qPrintable(u"back at the top: "_s + describe()));
    }

    void refreshChipAsksEachTime()
    {
        Session s;
        QVERIFY(s.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase()));
        // Sign-in has already asked for the device list; clearing leaves just the clicks to count.
        m_sim.clearLog();
        ChipButton *refresh = s.page->viewRow()->chip(u"刷新"_s);
        QTest::mouseClick(refresh, Qt::LeftButton);
        // Clicked again without waiting for the first answer, so a second request that was dropped
        // or merged while one is pending would leave the count at 1.
        QTest::mouseClick(refresh, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(count(u"client/device_list"_s), 2, kWait);
    }

    void folderMenuDeletesAndRenames()
    {
        Session s;
        QVERIFY(s.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase()));
        auto *rail = qobject_cast<FolderRail *>(s.page->rail());
        QVERIFY(rail);
        // The key is kind, block, device id and a flag. A folder's header has its folder id, here
        // 4, as the block and 0 for the device. indexOf gives a negative number when there is no
        // such row.
        const int header = rail->railModel()->indexOf({RailModel::Kind::header, 4, 0, false});
        QVERIFY(header >= 0);
        // Built without a parent, so the test owns the menu. Its actions are triggered directly
        // and the menu is never popped up, which would block.
        std::unique_ptr<QMenu> rename(rail->menuFor(header, nullptr));
        actionOf(rename.get(), u"改名"_s)->trigger();
        QVERIFY(s.model()->prompt());
        QCOMPARE(s.model()->prompt()->id(), u"rename-group-4"_s);
        // Closes the prompt so the deletion starts with no sheet pending.
        s.model()->setPrompt(std::nullopt);

        m_sim.clearLog();
        std::unique_ptr<QMenu> del(rail->menuFor(header, nullptr));
        actionOf(del.get(), u"删除"_s)->trigger(); // no confirmation
        // The banner is the sign that the deletion has been answered, so the request is sure to be
        // in the log read below.
        QTRY_COMPARE_WITH_TIMEOUT(s.model()->banner(), u"已删除分组"_s, kWait);
        QJsonObject sent;
        for (const QJsonValue &r : m_sim.log()) {
            if (r.toObject().value(u"path"_s).toString() == u"client/group_del"_s)
                sent = r.toObject();
        }
        QCOMPARE(sent.value(u"fields"_s).toObject().value(u"id"_s).toString(), u"4"_s);
        // The folder leaves the rail once the folders are reloaded.
        QTRY_VERIFY_WITH_TIMEOUT(rail->railModel()->indexOf({RailModel::Kind::header, 4, 0, false}) < 0,
                                 kWait);
    }

    void renameButtonOpensRemarkSheet()
    {
        Session s;
        QVERIFY(s.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase()));
        auto *rail = qobject_cast<FolderRail *>(s.page->rail());
        QListView *list = rail->list();
        const qint64 id = s.model()->filteredGroupDevices(std::nullopt).first().id;
        // The same device has a different key depending on the last flag, and which applies to the
        // first device isn't known here, so both are tried.
        const int row =
            rail->railModel()->indexOf({RailModel::Kind::device, RailModel::allBlock, id, false}) >= 0
                ? rail->railModel()->indexOf({RailModel::Kind::device, RailModel::allBlock, id, false})
                : rail->railModel()->indexOf({RailModel::Kind::device, RailModel::allBlock, id, true});
        QVERIFY(row >= 0);
        // In viewport coordinates, which is why the clicks go to the viewport and not to the list
        // itself.
        const QRect r = list->visualRect(list->model()->index(row, 0));
        // The hit area comes from the delegate's own geometry, so the click follows the button if
        // the row's layout changes.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RailDelegate::renameRect(r).center());
        QVERIFY(s.model()->prompt());
        QCOMPARE(s.model()->prompt()->id(), u"remark-"_s + QString::number(id));
        auto *sheet = qobject_cast<DevicePromptSheet *>(s.page->presentations()->promptSheet());
        QVERIFY(sheet); // "修改设备名"
        QCOMPARE(sheet->prompt().id(), u"remark-"_s + QString::number(id));
        // A tap on the text puts the phone on the wall; on the check box it takes it off again.
        s.model()->setPrompt(std::nullopt);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 120, r.center().y()));
        QVERIFY(s.model()->onWall().contains(id));
        // Depends on the click before it: the box toggles, so the phone must already be on the
        // wall for this one to take it off.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RailDelegate::deviceCheckRect(r).center());
        QVERIFY(!s.model()->onWall().contains(id));
    }

    // The banner column is only a prefix; the test appends the device id, so id 12 in the first
    // row expects "已收回授权 · #12".
    void takeBackAndGiveBack_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("banner");
        QTest::newRow("own, granted to peer") << false << u"user/authback"_s << u"已收回授权 · #"_s;
        QTest::newRow("granted to me") << true << u"user/authuserback"_s << u"已退回授权 · #"_s;
    }

    void takeBackAndGiveBack()
    {
        QFETCH(bool, shared);
        QFETCH(QString, path);
        QFETCH(QString, banner);
        Session s;
        QVERIFY(s.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase()));
        auto *rail = qobject_cast<FolderRail *>(s.page->rail());
        const QList<DeviceItem> &list = shared ? s.model()->receivedDevices() : s.model()->grantedDevices();
        QVERIFY(!list.isEmpty());
        // Copied, because the action removes the grant and the list it came from may change before
        // the id is used again.
        const DeviceItem d = list.first();
        const int row =
            rail->railModel()->indexOf({RailModel::Kind::device, RailModel::allBlock, d.id, true});
        QVERIFY(row >= 0);
        std::unique_ptr<QMenu> menu(rail->menuFor(row, nullptr));
        // A device granted by someone else is handed back with a fixed label; for one's own device
        // the label names the peer, so it is put together from this device's authPeer.
        const QString item = shared ? u"退回授权"_s : u"收回对 "_s + d.authPeer + u" 的授权"_s;
        QVERIFY2(actionOf(menu.get(), item), qPrintable(item));
        m_sim.clearLog();
        actionOf(menu.get(), item)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(s.model()->banner(), banner + QString::number(d.id), kWait);
        // Checked after the banner, when the request has been answered. Using the other
        // direction's endpoint would leave this at 0, and sending twice would make it 2.
        QCOMPARE(count(path), 1);
    }

    void buySwitchFromRow()
    {
        Session s;
        QVERIFY(s.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase()));
        auto *rail = qobject_cast<FolderRail *>(s.page->rail());
        const DeviceItem d = s.model()->filteredGroupDevices(std::nullopt).first();
        int row = rail->railModel()->indexOf({RailModel::Kind::device, RailModel::allBlock, d.id, false});
        if (row < 0)
            row = rail->railModel()->indexOf({RailModel::Kind::device, RailModel::allBlock, d.id, true});
        std::unique_ptr<QMenu> menu(rail->menuFor(row, nullptr));
        // Opened beforehand so that the last check means something: the action has to close it.
        s.nav.setSupportOpen(true);
        actionOf(menu.get(), u"购买换机"_s)->trigger();
        QCOMPARE(s.nav.page(), ShellPage::buy);
        QCOMPARE(s.nav.commerceKind(), ShellNav::switchKind);
        // The whole set is compared, so no other phone may be selected for the purchase along with
        // this one.
        QCOMPARE(s.nav.selectedDeviceIds(), QSet<qint64>{d.id});
        QVERIFY(!s.nav.supportOpen());
    }

    void newWorkGroupFromStaffRail()
    {
        Session s;
        QVERIFY(s.signIn(Role::staff, u"ops"_s, u"ops123"_s, m_sim.apiBase()));
        auto *rail = qobject_cast<StaffRail *>(s.page->rail());
        QVERIFY(rail);
        QTest::mouseClick(rail->button(u"空闲"_s), Qt::LeftButton);
        // A leftover draft, so the empty name checked below proves that opening the form clears
        // it.
        s.model()->setNewWorkName(u"上回没填完"_s);
        QTest::mouseClick(rail->button(u"新建工作组"_s), Qt::LeftButton);
        QVERIFY(s.model()->newWorkOpen());
        QCOMPARE(s.model()->newWorkName(), QString());
        m_sim.clearLog();
        // Padded with spaces and a line break on purpose: the rail button awaited at the end has
        // the bare name, so the padding must be gone by then.
        s.model()->setNewWorkName(u"  核对批次 \n"_s);
        s.page->commands()->createWorkGroup(); // what "创建" runs
        QTRY_COMPARE_WITH_TIMEOUT(s.model()->banner(), u"已新建工作组"_s, kWait);
        bool posted = false;
        // The method is checked as well as the path, so a read of the same path can't pass for the
        // creation.
        for (const QJsonValue &r : m_sim.log()) {
            const QJsonObject o = r.toObject();
            if (o.value(u"path"_s).toString() == u"ops/group"_s &&
                o.value(u"method"_s).toString() == u"POST"_s)
                posted = true;
        }
        QVERIFY(posted);
        // button() gives null until the rail has an entry with this text, so this waits for the
        // new group to reach the rail, which may be later than the banner.
        QTRY_VERIFY_WITH_TIMEOUT(rail->button(u"核对批次"_s), kWait);
    }
};

// Creates the QApplication that widgets need, then runs the private slots in the order they are
// declared, with initTestCase, init and the _data function called at their special times.
QTEST_MAIN(TestDevicesPage)
#include "tst_devicespage.moc"

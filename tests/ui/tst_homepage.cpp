// The home page offscreen against zelqora-sim as "demo", "peer" and "ops": figures, card
// actions and their requests, the screenshot, the prompts with their submission, navigation,
// the open-window line, and cards kept by phone id across list refreshes.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "async/Clock.h"
#include "cards/DevicePhoneCard.h"
#include "cards/DeviceThumbView.h"
#include "cards/PreviewWell.h"
#include "chrome/GoldNumber.h"
#include "home/HomeCardGrid.h"
#include "home/HomeControls.h"
#include "home/HomeDeviceSection.h"
#include "home/HomePageView.h"
#include "home/HomeShortcuts.h"
#include "home/HomeStatsRow.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "sheets/AppPickSheet.h"
#include "sheets/DevicePromptSheet.h"
#include "sheets/OwnershipConsentSheet.h"
#include "sheets/PkgShelfSheet.h"
#include "sheets/SheetButton.h"
#include "shell/ShellNav.h"
#include "shell/ShellView.h"
#include "theme/ThemeStore.h"
#include "windows/CastWindowManager.h"
#include "windows/CastWindowPort.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Upper limit in milliseconds for waits on the server or on later events. A wait ends as soon as
// its condition holds, so a passing test doesn't spend this time.
constexpr int kWait = 10000;

// The kinds of phone that Rig::find can look for in the signed-in account's list. The data table
// of cardRequests carries them as int.
enum class Pick
{
    first,
    grantedAway,
    grantedToMe,
    idle
};

// Everything one home page needs, built afresh by each test. The order of the members matters:
// settings takes its path from dir, and the store, theme and page hold pointers to members
// declared above them, which are therefore destroyed after them.
struct Rig
{
    QTemporaryDir dir;
    // An ini file in the temporary folder, so a test neither reads nor changes the user's own
    // settings and starts without stored values.
    QSettings settings{dir.filePath(QStringLiteral("z.conf")), QSettings::IniFormat};
    LoginPrefs prefs{&settings};
    MemorySecretStore secrets;
    // A fixed noon for the session and the theme. The home page doesn't use this clock; it gets
    // pageClock.
    ManualClock clock{QDateTime(QDate(2026, 1, 1), QTime(12, 0))};
    ThemeStore theme{&settings, &clock};
    QvApi api;
    std::unique_ptr<SessionStore> store;
    ShellNav nav;
    QList<QUrl> opened;
    // Grows together with opened, one entry for each file, so a test can tell whether the banner
    // was already set when the file was opened.
    QStringList bannerWhenOpened;
    Clock *pageClock = nullptr; // the page's today; null: the system's
    std::unique_ptr<HomePageView> page;

    Rig()
    {
        store = std::make_unique<SessionStore>(&api, SessionStore::Options{&secrets, &prefs, &clock, false});
        // Screenshots land in the temporary folder and go away with it;
        // snapshotSavesBumpsThenOpens checks this path.
        api.setPicturesFolder(dir.filePath(QStringLiteral("pictures")));
    }
    // The page goes first, while the store, the theme and the navigation it points to are still
    // alive.
    ~Rig() { page.reset(); }

    // Hands out plain pointers into this Rig, so the context mustn't outlive it. The window
    // manager is the exception: it is shared by the whole process, which is why init() and
    // cleanup() close its windows.
    AppContext context()
    {
        AppContext ctx;
        ctx.api = &api;
        ctx.theme = &theme;
        ctx.session = store.get();
        ctx.windows = CastWindowManager::shared();
        ctx.nav = &nav;
        return ctx;
    }
    // Logs in, then builds and shows the page. Returns null when the login failed, so callers
    // check the result before using it. The page stays owned by the Rig.
    HomePageView *signIn(Role role, const QString &user, const QString &password, const QString &base)
    {
        // Runs the event loop until the login has finished, so the lines below see its result.
        QCoro::waitFor(store->login(role, user, password, base));
        if (!store->signedIn())
            return nullptr;
        HomePageView::Options options;
        // Read here once, so a test that wants its own day has to set pageClock before signing in.
        options.clock = pageClock;
        // Records the file instead of handing it to the desktop. It captures the Rig and not the
        // page, because a screenshot may finish after the page has gone; the banner is then noted
        // as empty.
        options.openFile = [this](const QUrl &url) {
            opened.append(url);
            bannerWhenOpened.append(page ? page->banner() : QString());
        };
        page = std::make_unique<HomePageView>(context(), options);
        page->resize(1000, 720);
        page->show();
        // Lets the pending show and layout events run, so that widgets have their places before a
        // test clicks or measures them.
        QCoreApplication::processEvents();
        return page.get();
    }
    // Takes the first match in list order and returns a copy, which stays valid when the store's
    // list is replaced. Empty if the account has no such phone.
    std::optional<DeviceItem> find(Pick pick) const
    {
        for (const DeviceItem &d : store->devices()) {
            // An own phone counts as granted away only if it names a peer; a phone shared by
            // somebody else is the opposite case, whatever its peer.
            const bool hit = (pick == Pick::first) ||
                             (pick == Pick::grantedAway && !d.isShared && !d.authPeer.isEmpty()) ||
                             (pick == Pick::grantedToMe && d.isShared) || (pick == Pick::idle && d.leaseIdle);
            if (hit)
                return d;
        }
        return std::nullopt;
    }
    // The card of that phone, brought among the four shown by searching for its id.
    DevicePhoneCard *cardFor(const DeviceItem &d)
    {
        // Searches only when the card isn't shown already, because the search stays set and
        // changes which cards the grid holds.
        if (!page->myDevices()->grid()->card(d.id))
            nav.setDeviceFilter(QString::number(d.id));
        // Looked up again, since the search may just have built the card. Null if the phone still
        // isn't among those shown.
        return page->myDevices()->grid()->card(d.id);
    }
};

// Asks the grid each time instead of keeping a pointer, as a refresh or a search can change the
// cards. Null when the grid is empty.
DevicePhoneCard *firstCard(HomePageView *page)
{
    const QList<DevicePhoneCard *> cards = page->myDevices()->grid()->cards();
    return cards.isEmpty() ? nullptr : cards.first();
}

// Presses the middle of a widget the way a user would, so a disabled button doesn't react.
void click(QWidget *w)
{
    // On failure this leaves only the helper: the test is marked as failed, but its function runs
    // on after the call.
    QVERIFY2(w && w->isVisible(), w ? qPrintable(w->objectName()) : "null widget");
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

QList<qint64> ids(const QList<DevicePhoneCard *> &cards)
{
    QList<qint64> out;
    for (const DevicePhoneCard *c : cards)
        out.append(c->device().id);
    return out;
}

// The message under a field of the consent sheet (in the field's own column), or empty.
QString messageBeside(QLineEdit *field)
{
    // Only labels that share the field's direct parent are looked at, so messages of other fields
    // don't mix in. A label that repeats the placeholder is taken for a caption and skipped.
    for (QLabel *l : field->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (!l->isHidden() && !l->text().isEmpty() && l->text() != field->placeholderText())
            return l->text();
    }
    return {};
}
} // namespace

// One simulator serves the whole class and is reset before each test. A typical test signs in with
// a fresh Rig, clears the simulator's log, fires an action on a card, waits for the banner or for
// the prompt to close, and then reads from the log what was sent. QTest runs just the private
// slots; the methods above them are helpers.
class TestHomePage : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("40")}};

    // Requests to the business server; the cards' own picture traffic is left out unless asked for.
    QList<QJsonObject> requests(const QString &path = {})
    {
        // Without a path it returns everything except picture traffic. With a path it returns
        // exact matches, picture paths included, which is how the screenshot test can count
        // "client/thumb.sign".
        QList<QJsonObject> found;
        for (const QJsonValue &r : m_sim.log()) {
            const QString p = r.toObject().value(QLatin1String("path")).toString();
            if (path.isEmpty() ? !isPicture(p) : p == path)
                found << r.toObject();
        }
        return found;
    }
    static bool isPicture(const QString &path)
    {
        // Matches parts of the path, so "client/thumb.sign" counts as a picture request.
        return path.contains(QLatin1String("thumb")) || path.contains(QLatin1String("stream_config")) ||
               path.contains(QLatin1String("snapshot"));
    }
    QList<QString> picturePaths()
    {
        QList<QString> found;
        for (const QJsonValue &r : m_sim.log()) {
            const QString p = r.toObject().value(QLatin1String("path")).toString();
            if (isPicture(p))
                found << p;
        }
        return found;
    }
    // A field that is missing, or that isn't a JSON string, comes back as an empty string.
    static QString field(const QJsonObject &request, const QString &name)
    {
        return request.value(QLatin1String("fields")).toObject().value(name).toString();
    }
    HomePageView *signIn(Rig &rig, const QString &user = QStringLiteral("demo"))
    {
        // Only "ops" signs in as staff. Passwords follow the user name: "demo" gets "demo123" and
        // "peer" gets "peer123".
        const bool staff = user == QLatin1String("ops");
        const QString password = staff ? QStringLiteral("ops123") : user + QStringLiteral("123");
        return rig.signIn(staff ? Role::staff : Role::personal, user, password, m_sim.apiBase());
    }

private slots:
    void initTestCase()
    {
        // If this fails, QTest runs none of the test functions, so they don't each wait for a
        // server that isn't there.
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }

    // Runs before each test function and before each row of a data table. The simulator and the
    // window manager outlive a Rig, so what one test left there has to be cleared here.
    void init()
    {
        m_sim.reset();
        CastWindowManager::shared()->closeAll();
        // Windows opened during the tests come from this factory. It uses the phone's id and
        // leaves the ticket aside; the tests look only at which ids are open.
        CastWindowManager::shared()->setWindowFactory(
            [](const Ticket &, const DeviceItem &d) { return new SessionCastWindow(d.id, nullptr); });
    }

    // QTest calls this after a failed test too, so windows opened before the failure don't stay
    // for the next one.
    void cleanup()
    {
        CastWindowManager::shared()->closeAll();
        CastWindowManager::shared()->setWindowFactory({});
    }

    void figuresFollowTheListNotTheSearch()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        const QList<DeviceItem> &all = rig.store->devices();
        // The number given to the simulator with --devices; the counts below rest on it.
        QCOMPARE(all.size(), 40);
        HomeStatsRow *stats = page->statsRow();
        QCOMPARE(stats->totalNumber()->text(), QStringLiteral("40"));
        // Each phone is counted exactly once, as online or as offline.
        QCOMPARE(page->onlineCnt() + page->offlineCnt(), 40);
        // Guards the next check: the warning colour is expected only because there are offline
        // phones. Without them the figure has another colour, as accountWithoutPhones shows.
        QVERIFY(page->offlineCnt() > 0);
        QCOMPARE(stats->offlineNumber()->colorTop(), std::optional(rig.theme.palette().danger()));
        // Today, tomorrow and in three days: the seeded leases about to end.
        QVERIFY(page->expiringCnt() >= 3);
        QCOMPARE(stats->headline()->text(),
                 QString::number(page->expiringCnt()) + QStringLiteral(" 台设备即将到期"));
        // isVisibleTo leaves the state of the page's own window out of the answer, so it tells
        // whether the page itself hides the label.
        QVERIFY(stats->remainLabel()->isVisibleTo(page));
        QCOMPARE(stats->tipLabel()->text(), page->tipTitle());

        // Nine phones match "10000"; four cards, the header counts all matches.
        const int statsPasses = page->statsPasses();
        // The leading space must not matter. Ids 100001 to 100009 contain "10000", while 100010
        // doesn't, which gives nine.
        rig.nav.setDeviceFilter(QStringLiteral(" 10000"));
        QCOMPARE(page->filtered().size(), 9);
        QCOMPARE(page->myDevices()->countLabel()->text(), QStringLiteral("9 台 · 点卡出画"));
        QCOMPARE(ids(page->myDevices()->grid()->cards()), (QList<qint64>{100001, 100002, 100003, 100004}));
        QCOMPARE(stats->totalNumber()->text(), QStringLiteral("40"));
        // The figures describe the whole account, so a search must not even set off their recount.
        QCOMPARE(page->statsPasses(), statsPasses);

        // Nothing matches: the empty state without a button.
        rig.nav.setDeviceFilter(QStringLiteral("没有这台"));
        QCOMPARE(page->myDevices()->countLabel()->text(), QStringLiteral("0 台 · 点卡出画"));
        QVERIFY(page->myDevices()->emptyState()->isVisibleTo(page));
        QCOMPARE(page->myDevices()->emptyText()->text(), QStringLiteral("无匹配设备"));
        // Buying is offered only to an account without phones, not after a search that found
        // nothing.
        QVERIFY(!page->myDevices()->buyButton()->isVisibleTo(page));
        QVERIFY(page->myDevices()->grid()->cards().isEmpty());

        // Painting computes nothing.
        const int filterPasses = page->filterPasses();
        // grab() paints the whole page into a pixmap. Two passes with unchanged counters show that
        // the derived values are kept and not worked out while painting.
        page->grab();
        page->grab();
        QCOMPARE(page->filterPasses(), filterPasses);
        QCOMPARE(page->statsPasses(), statsPasses);
    }

    void newDayRecountsOnce()
    {
        Rig rig;
        // Starts at the real present because the seeded leases end relative to today. A made-up
        // date could leave none of them in the window.
        ManualClock today{QDateTime::currentDateTime()};
        rig.pageClock = &today;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        // A copy, so the expected counts below are worked out from one fixed list.
        const QList<DeviceItem> all = rig.store->devices();
        const QDate start = today.now().date();
        QCOMPARE(page->expiringCnt(), HomeDerived::expiringCount(all, start));
        const int passes = page->statsPasses();
        // The clock is noted but the day is the same, so nothing may be recounted.
        page->noteClock();
        QCOMPARE(page->statsPasses(), passes);
        // Three days on: today's and tomorrow's leases have ended, later ones come into the window.
        today.setNow(today.now().addDays(3));
        page->noteClock();
        // Exactly one recount, although the date moved by three days at once.
        QCOMPARE(page->statsPasses(), passes + 1);
        QCOMPARE(page->today(), start.addDays(3));
        QCOMPARE(page->expiringCnt(), HomeDerived::expiringCount(all, start.addDays(3)));
        // Makes sure the two days really differ in their count; otherwise the check above would
        // also pass with a stale figure.
        QVERIFY(page->expiringCnt() != HomeDerived::expiringCount(all, start));
        QCOMPARE(page->statsRow()->tipLabel()->text(), page->tipTitle());
    }

    void narrowPageWrapsCards()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        HomeCardGrid *grid = page->myDevices()->grid();
        // At the starting width of 1000 the four cards fit side by side, so the two columns below
        // are the result of the resize.
        QVERIFY(grid->columns() >= 4);
        page->resize(560, 720);
        // The new width reaches the grid through layout events, so the column count is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(grid->columns(), 2, kWait);
        // Two rows, and the page makes room for both.
        QTRY_VERIFY_WITH_TIMEOUT(grid->height() >= grid->heightForWidth(grid->width()), kWait);
        // Two rows of cards plus the space between them come to more than two card heights.
        QVERIFY(grid->heightForWidth(grid->width()) > 2 * grid->cards().first()->height());
        // With two columns the cards at 0 and 1 form the first row, so the card at 2 begins the
        // second one at the left edge.
        QCOMPARE(grid->cards().at(2)->x(), 0);
        QVERIFY(grid->cards().at(2)->y() > grid->cards().at(0)->y());
    }

    // Compares card pointers, not ids: a refresh has to keep the very same widgets, since a
    // rebuilt card would load its picture again.
    void refreshKeepsCardsByPhoneId()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        HomeCardGrid *grid = page->myDevices()->grid();
        const QList<DevicePhoneCard *> before = grid->cards();
        QCOMPARE(before.size(), 4);
        // The grid's count of cards built so far. Only its growth matters here, so the starting
        // value is noted.
        const int built = grid->built();
        QList<int> restarts;
        for (DevicePhoneCard *c : before)
            restarts.append(c->well()->thumb()->restarts());

        // The first stills have arrived before the list comes again.
        for (DevicePhoneCard *c : before)
            QTRY_VERIFY_WITH_TIMEOUT(c->well()->thumb()->shows() == DeviceThumbView::Shows::picture, kWait);
        // Picture requests still under way get time to reach the log before it is cleared;
        // otherwise they would be blamed on the refresh.
        QTest::qWait(100);
        m_sim.clearLog();
        QCoro::waitFor(rig.store->refreshDevices());
        // Same objects in the same order.
        QCOMPARE(grid->cards(), before);
        QCOMPARE(grid->built(), built);
        for (qsizetype i = 0; i < before.size(); ++i)
            QCOMPARE(before[i]->well()->thumb()->restarts(), restarts[i]);
        // That nothing was requested can only be seen by waiting a while and then reading the log.
        QTest::qWait(200);
        QCOMPARE(picturePaths(), QList<QString>{});

        // A search that keeps two of them builds no card for them either, and one new phone
        // gets the only new card.
        rig.nav.setDeviceFilter(QStringLiteral("10000"));
        // Narrows the grid to one phone, so the other three cards are dropped and the first one
        // stays.
        rig.nav.setDeviceFilter(QStringLiteral("100001"));
        QCOMPARE(grid->cards().first(), before.first());
        rig.nav.setDeviceFilter(QString());
        QCOMPARE(grid->cards().first(), before.first());
        // Showing all phones again brings back three cards beside the kept one. These are the
        // three new ones; the search for "10000" built none, as its first four matches were on
        // show already.
        QCOMPARE(grid->built(), built + 3);
    }

    // One row for each action. An empty path means that no request may be sent, and an empty
    // banner means that the page must stay silent.
    void cardRequests_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("pick");
        QTest::addColumn<DeviceCardAction>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("idField");
        QTest::addColumn<QString>("banner"); // %1: the phone id

        const QString demo = QStringLiteral("demo");
        const int first = int(Pick::first);
        QTest::newRow("home") << demo << first << DeviceCardAction::home << QStringLiteral("home")
                              << QStringLiteral("sbid") << QStringLiteral("主页已下发 · #%1");
        QTest::newRow("tasks") << demo << first << DeviceCardAction::tasks << QStringLiteral("two_home")
                               << QStringLiteral("sbid") << QStringLiteral("多任务已下发 · #%1");
        QTest::newRow("reboot") << demo << first << DeviceCardAction::reboot
                                << QStringLiteral("client/reboot") << QStringLiteral("sbid")
                                << QStringLiteral("重启已下发 · #%1");
        QTest::newRow("reconnect") << demo << first << DeviceCardAction::reconnect
                                   << QStringLiteral("client/reconnect") << QStringLiteral("sbid")
                                   << QStringLiteral("重连已下发 · #%1");
        // The same action goes to two different paths: the owner takes the phone back with
        // "user/authback", the receiver returns it with "user/authuserback".
        QTest::newRow("take a grant back")
            << demo << int(Pick::grantedAway) << DeviceCardAction::authBack << QStringLiteral("user/authback")
            << QStringLiteral("ids") << QStringLiteral("已收回授权 · #%1");
        QTest::newRow("hand a grant back") << demo << int(Pick::grantedToMe) << DeviceCardAction::authBack
                                           << QStringLiteral("user/authuserback") << QStringLiteral("ids")
                                           << QStringLiteral("已退回授权 · #%1");
        // A customer gets only a hint, without any request; the staff row below sends one for the
        // same action.
        QTest::newRow("network as customer") << demo << first << DeviceCardAction::network << QString()
                                             << QString() << QStringLiteral("网络查询请用运维台（员工账号）");
        // Only the beginning of the banner is fixed; what follows isn't compared.
        QTest::newRow("network as staff") << QStringLiteral("ops") << first << DeviceCardAction::network
                                          << QStringLiteral("ops.device.network.json")
                                          << QStringLiteral("ids") << QStringLiteral("网络 · ");
        // The home page handles no staff entries even for a staff account: no request, no banner
        // and no prompt.
        QTest::newRow("staff entry ignored")
            << QStringLiteral("ops") << int(Pick::idle) << DeviceCardAction::opsSell << QString() << QString()
            << QString();
    }

    void cardRequests()
    {
        QFETCH(QString, user);
        QFETCH(int, pick);
        QFETCH(DeviceCardAction, action);
        QFETCH(QString, path);
        QFETCH(QString, idField);
        QFETCH(QString, banner);

        Rig rig;
        HomePageView *page = signIn(rig, user);
        QVERIFY(page);
        const std::optional<DeviceItem> d = rig.find(Pick(pick));
        QVERIFY(d);
        DevicePhoneCard *card = rig.cardFor(*d);
        QVERIFY(card);
        // Cleared after the sign-in and the search, so the log holds only what the action itself
        // sent.
        m_sim.clearLog();
        card->fire(action);
        const QString id = QString::number(d->id);
        // Puts in the id only where the text has a place for it, as arg() warns when there is
        // none. With phone 100001, "重启已下发 · #%1" becomes "重启已下发 · #100001".
        const QString want = banner.contains(QLatin1String("%1")) ? banner.arg(id) : banner;
        // The expected banner also serves as the sign that the action has finished, so the log is
        // read afterwards. Where none is expected, a short fixed wait has to do.
        if (!want.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(page->banner().startsWith(want), kWait);
        else
            QTest::qWait(100);
        const QList<QJsonObject> sent = requests();
        if (path.isEmpty()) {
            QVERIFY(sent.isEmpty());
            // Rows without a request compare the whole banner, which also catches a message where
            // none was expected.
            QCOMPARE(page->banner(), want);
            QVERIFY(!page->prompt());
            return;
        }
        // Counts requests to all paths apart from pictures, so an extra reload would fail here
        // already.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value(QLatin1String("path")).toString(), path);
        QCOMPARE(field(sent.first(), idField), id);
        // A single-phone command reloads nothing.
        QVERIFY(requests(QStringLiteral("client/device_list")).isEmpty());
    }

    void failedCommandShowsTheServersWords()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        // The simulator answers the reboot with this refusal. The page has to show the msg as it
        // stands and not its own text for a sent reboot.
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/reboot")},
                        {QStringLiteral("body"), QStringLiteral("{\"ok\":false,\"msg\":\"设备忙\"}")}});
        firstCard(page)->fire(DeviceCardAction::reboot);
        QTRY_COMPARE_WITH_TIMEOUT(page->banner(), QStringLiteral("设备忙"), kWait);
        QVERIFY(page->statusLine()->isVisibleTo(page));
        QCOMPARE(page->statusLine()->text(), QStringLiteral("设备忙"));
    }

    // Goes through the actions that only change state on the client. All of them share one page,
    // so each sheet or window is closed before the next step.
    void cardStateActions()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        DevicePhoneCard *card = firstCard(page);
        const qint64 id = card->device().id;
        const QString idText = QString::number(id);
        m_sim.clearLog();

        card->fire(DeviceCardAction::copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), idText);
        QCOMPARE(page->banner(), QStringLiteral("已复制 ") + idText);

        // Select toggles the one id in the shared selection; the card follows.
        rig.nav.setSelectedDeviceIds({7});
        card->fire(DeviceCardAction::select);
        QCOMPARE(rig.nav.selectedDeviceIds(), (QSet<qint64>{7, id}));
        QVERIFY(card->selected());
        card->fire(DeviceCardAction::select);
        QCOMPARE(rig.nav.selectedDeviceIds(), (QSet<qint64>{7}));
        QVERIFY(!card->selected());

        // Install, run and uninstall on a ticked card still act on that phone only.
        rig.nav.setSelectedDeviceIds({id, 100002, 100003});
        card->fire(DeviceCardAction::install);
        QVERIFY(page->pkgOpen());
        // Three phones are ticked, yet the target is the card's own phone only.
        QCOMPARE(page->pkgTargets(), QList<qint64>{id});
        QVERIFY(page->pkgSheet() && page->pkgSheet()->isVisible());
        page->pkgSheet()->cancelButton()->click();
        QVERIFY(!page->pkgOpen());
        // The open state ends at once, but the sheet object goes later, so its end is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!page->pkgSheet(), kWait);
        // Run and uninstall use the same sheet and differ only in its purpose. The chosen phone is
        // again read from pkgTargets().
        for (const auto &[action, purpose] :
             {std::pair{DeviceCardAction::run, AppPickSheet::Purpose::run},
              std::pair{DeviceCardAction::uninstall, AppPickSheet::Purpose::uninstall}}) {
            card->fire(action);
            QVERIFY(page->appPickOpen());
            QCOMPARE(page->appPickPurpose(), purpose);
            QCOMPARE(page->pkgTargets(), QList<qint64>{id});
            QVERIFY(page->appPickSheet() && page->appPickSheet()->firstId() == id);
            page->appPickSheet()->cancelButton()->click();
            QVERIFY(!page->appPickOpen());
        }

        // Remark, grant and transfer ask first.
        card->fire(DeviceCardAction::remark);
        // The cast gives null for any other kind of sheet, so this also checks which sheet was
        // opened.
        QVERIFY(qobject_cast<DevicePromptSheet *>(page->promptSheet()));
        QCOMPARE(page->prompt()->id(), QStringLiteral("remark-") + idText);
        qobject_cast<DevicePromptSheet *>(page->promptSheet())->cancelButton()->click();
        QVERIFY(!page->prompt());
        // Grant and transfer share the consent sheet; isTransfer() tells them apart.
        for (DeviceCardAction a : {DeviceCardAction::auth, DeviceCardAction::move}) {
            card->fire(a);
            auto *consent = qobject_cast<OwnershipConsentSheet *>(page->promptSheet());
            QVERIFY(consent);
            QCOMPARE(consent->isTransfer(), a == DeviceCardAction::move);
            consent->cancelButton()->click();
            QVERIFY(!page->prompt());
        }

        // Opening: a tap and "弹出独立窗口" both open the phone's window.
        card->fireOpen();
        QVERIFY(CastWindowManager::shared()->openIds().contains(id));
        // Closes the first window, so that the next check can't be met by the one the tap opened.
        CastWindowManager::shared()->closeAll();
        card->fire(DeviceCardAction::cast);
        QVERIFY(CastWindowManager::shared()->openIds().contains(id));

        // Renew replaces any selection by this phone and opens the renewal page.
        rig.nav.setSelectedDeviceIds({1, 2});
        card->fire(DeviceCardAction::renew);
        // Unlike select, which adds to the selection, renew drops 1 and 2 and leaves only this
        // phone.
        QCOMPARE(rig.nav.selectedDeviceIds(), QSet<qint64>{id});
        QCOMPARE(rig.nav.page(), ShellPage::renew);

        // None of these reached the server with a command or a reload.
        for (const QJsonObject &r : requests()) {
            const QString path = r.value(QLatin1String("path")).toString();
            QVERIFY2(path != QLatin1String("client/device_list") && !path.startsWith(QLatin1String("user/")),
                     qPrintable(path));
        }
    }

    void silentWithoutTicket()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        // Copied before the logout, because the card it comes from may not survive it.
        const DeviceItem d = firstCard(page)->device();
        QCoro::waitFor(rig.store->logout());
        QVERIFY(!rig.store->ticket());
        m_sim.clearLog();
        // Calls the page directly, since after the logout there may be no card left to fire from.
        for (DeviceCardAction a : {DeviceCardAction::cast, DeviceCardAction::home, DeviceCardAction::reboot,
                                   DeviceCardAction::snap, DeviceCardAction::network,
                                   DeviceCardAction::authBack, DeviceCardAction::install})
            page->handle(a, d);
        page->open(d);
        QTest::qWait(100);
        QVERIFY(requests().isEmpty());
        QVERIFY(page->banner().isEmpty());
        QVERIFY(!page->pkgSheet());
        QVERIFY(CastWindowManager::shared()->openIds().isEmpty());
    }

    // Fixes the order of the steps: the file is saved, the thumbnail epoch goes up, the banner is
    // set, and the file is opened last.
    void snapshotSavesBumpsThenOpens()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        const qint64 epoch = rig.store->thumbEpoch();
        QStringList bannerAtBump;
        connect(rig.store.get(), &SessionStore::thumbEpochChanged, page,
                [&] { bannerAtBump.append(page->banner()); });
        firstCard(page)->fire(DeviceCardAction::snap);
        QTRY_COMPARE_WITH_TIMEOUT(rig.opened.size(), 1, kWait);
        const QString file = rig.opened.first().toLocalFile();
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QVERIFY(file.startsWith(rig.dir.filePath(QStringLiteral("pictures/Zelqora/截图/"))));
        QVERIFY(QFileInfo(file).fileName().startsWith(QString::number(firstCard(page)->device().id) + u'-'));
        QCOMPARE(rig.store->thumbEpoch(), epoch + 1);
        // One entry means one bump, and its empty text shows that the banner had not been set yet.
        QCOMPARE(bannerAtBump, QStringList{QString()});
        QCOMPARE(page->banner(), QStringLiteral("已保存 ") + QFileInfo(file).fileName());
        // The file was opened only after the banner had its final text.
        QCOMPARE(rig.bannerWhenOpened, QStringList{page->banner()});
    }

    void snapshotRunsToItsEndAfterThePageWent()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        const qint64 epoch = rig.store->thumbEpoch();
        // Noted now, because the card is gone by the time the file name is checked.
        const qint64 id = firstCard(page)->device().id;
        // The screenshot's signing (full scale, unlike the cards' pictures) answers late.
        const QJsonObject fullScale{{QStringLiteral("scale"), QStringLiteral("100")}};
        // The cards sign their pictures on the same path, so the fault is tied to scale 100 as
        // well. It delays one answer by 1.5 s, which leaves time to destroy the page in between.
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/thumb.sign")},
                        {QStringLiteral("fields"), fullScale},
                        {QStringLiteral("delayMs"), 1500},
                        {QStringLiteral("times"), 1}});
        // Counts only full-scale signings; those of the cards would otherwise be mixed in.
        const auto signings = [this] {
            int n = 0;
            for (const QJsonObject &r : requests(QStringLiteral("client/thumb.sign")))
                n += field(r, QStringLiteral("scale")) == QLatin1String("100");
            return n;
        };
        firstCard(page)->fire(DeviceCardAction::snap);
        // The page may go only once the signing is in the log. Destroyed earlier, it could take
        // the screenshot with it before it had begun.
        QTRY_COMPARE_WITH_TIMEOUT(signings(), 1, kWait);
        rig.page.reset();
        // Saved, the cards told to reload, and the file opened, with no page left to tell.
        QTRY_COMPARE_WITH_TIMEOUT(rig.opened.size(), 1, kWait);
        const QString file = rig.opened.first().toLocalFile();
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QVERIFY(QFileInfo(file).fileName().startsWith(QString::number(id) + u'-'));
        QCOMPARE(rig.store->thumbEpoch(), epoch + 1);
    }

    void grantSendsThePairAsReported_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("peer") << QStringLiteral("peer");
        // Granted to exactly this account, not to "a" for a day.
        QTest::newRow("bar in the account") << QStringLiteral("a|b");
    }

    // Account and hours must reach the server as two separate fields, exactly as typed. Joining
    // them with a bar and splitting again would turn "a|b" into the account "a".
    void grantSendsThePairAsReported()
    {
        QFETCH(QString, account);
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        const DeviceItem d = firstCard(page)->device();
        firstCard(page)->fire(DeviceCardAction::auth);
        auto *consent = qobject_cast<OwnershipConsentSheet *>(page->promptSheet());
        QVERIFY(consent);
        m_sim.clearLog();
        // Presented as the devices page presents it: off until filled in, refused hours named.
        QVERIFY(!consent->confirmButton()->isEnabled());
        consent->hoursField()->setText(QStringLiteral("abc"));
        QCOMPARE(messageBeside(consent->hoursField()), QStringLiteral("请填写授权小时数"));
        consent->userField()->setText(account);
        consent->hoursField()->setText(QStringLiteral("12"));
        // A valid number takes the message away again.
        QCOMPARE(messageBeside(consent->hoursField()), QString());
        consent->setAgree(true);
        click(consent->confirmButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->prompt(), kWait);
        const QList<QJsonObject> sent = requests(QStringLiteral("user/authto"));
        // Exactly one request for the grant, whatever the server makes of the account.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(field(sent.first(), QStringLiteral("ids")), QString::number(d.id));
        QCOMPARE(field(sent.first(), QStringLiteral("user")), account);
        QCOMPARE(field(sent.first(), QStringLiteral("val")), QStringLiteral("12"));
        // Only "peer" has a known answer. For the other account it is enough that the page says
        // something.
        if (account == QLatin1String("peer"))
            QCOMPARE(page->banner(), QStringLiteral("授权已提交"));
        else
            QVERIFY(!page->banner().isEmpty());
        // A grant from the home page reloads nothing.
        QTest::qWait(50);
        QVERIFY(requests(QStringLiteral("client/device_list")).isEmpty());
    }

    void hoursBeyondTheRequestAreRefused()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        // The sheet lets this number through to the confirmation; the page refuses it there,
        // closes the prompt and sends nothing.
        firstCard(page)->fire(DeviceCardAction::auth);
        auto *consent = qobject_cast<OwnershipConsentSheet *>(page->promptSheet());
        QVERIFY(consent);
        m_sim.clearLog();
        consent->userField()->setText(QStringLiteral("peer"));
        // 2^32 + 12: cut to the request's integer it would grant 12 hours.
        consent->hoursField()->setText(QStringLiteral("4294967308"));
        consent->setAgree(true);
        click(consent->confirmButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->prompt(), kWait);
        QCOMPARE(page->banner(), QStringLiteral("请填写授权小时数"));
        QVERIFY(requests(QStringLiteral("user/authto")).isEmpty());
    }

    // Two signal handlers record the order. The reload clears listed, and when the prompt closes,
    // its handler notes whether that had happened. Closing first would find listed still true and
    // leave reloadedBeforeClose false.
    void transferReloadsBeforeTheSheetCloses()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        const DeviceItem d = firstCard(page)->device();
        firstCard(page)->fire(DeviceCardAction::move);
        auto *consent = qobject_cast<OwnershipConsentSheet *>(page->promptSheet());
        QVERIFY(consent);
        bool listed = true;
        bool reloadedBeforeClose = false;
        connect(rig.store.get(), &SessionStore::devicesChanged, page, [&] {
            listed = std::any_of(rig.store->devices().cbegin(), rig.store->devices().cend(),
                                 [&](const DeviceItem &x) { return x.id == d.id; });
        });
        // The signal is used only for the closing; a change that leaves a prompt in place is
        // passed over.
        connect(page, &HomePageView::promptChanged, page, [&] {
            if (!page->prompt())
                reloadedBeforeClose = !listed;
        });
        // A transfer is for good, so only the account and the consent are filled in, without
        // hours.
        consent->userField()->setText(QStringLiteral("peer"));
        consent->setAgree(true);
        click(consent->confirmButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->prompt(), kWait);
        QCOMPARE(page->banner(), QStringLiteral("移机已提交"));
        QVERIFY(reloadedBeforeClose);
        QVERIFY(!page->myDevices()->grid()->card(d.id));
    }

    void blankRemarkIsRefused()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        firstCard(page)->fire(DeviceCardAction::remark);
        auto *sheet = qobject_cast<DevicePromptSheet *>(page->promptSheet());
        QVERIFY(sheet);
        m_sim.clearLog();
        // Three spaces are not an empty text, so the page has to trim before it can refuse them.
        sheet->field()->setText(QStringLiteral("   "));
        click(sheet->submitButton());
        QTRY_VERIFY_WITH_TIMEOUT(!page->prompt(), kWait);
        QCOMPARE(page->banner(), QStringLiteral("名称不能为空"));
        // No request at all, the cards' pictures left aside.
        QVERIFY(requests().isEmpty());
    }

    void doubleConfirmSendsOnce()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        firstCard(page)->fire(DeviceCardAction::auth);
        auto *consent = qobject_cast<OwnershipConsentSheet *>(page->promptSheet());
        QVERIFY(consent);
        // The slow answer keeps the first submission running while the further presses arrive.
        m_sim.setFault(
            {{QStringLiteral("path"), QStringLiteral("user/authto")}, {QStringLiteral("delayMs"), 400}});
        m_sim.clearLog();
        consent->userField()->setText(QStringLiteral("peer"));
        // The hours stay as the sheet presents them, and the grant still goes through.
        consent->setAgree(true);
        // A double click: two presses in quick succession, the second as the double-click event.
        QTest::mouseClick(consent->confirmButton(), Qt::LeftButton);
        QTest::mouseDClick(consent->confirmButton(), Qt::LeftButton);
        QTest::mouseClick(consent->confirmButton(), Qt::LeftButton);
        // The page reports the running submission and the button is off, so two separate things
        // stand against a second one. The direct confirm() call below passes the button by and
        // tests the other.
        QVERIFY(page->submitting());
        QVERIFY(!consent->confirmButton()->isEnabled());
        // Return, or any other route to confirm, is refused as well while it runs.
        consent->confirm();
        QTRY_VERIFY_WITH_TIMEOUT(!page->prompt(), kWait);
        QCOMPARE(page->banner(), QStringLiteral("授权已提交"));
        QCOMPARE(requests(QStringLiteral("user/authto")).size(), 1);
    }

    // Uses a staff account, as a customer's menu would prove nothing about staff entries.
    void homeCardMenuHasNoGroupSection()
    {
        Rig rig;
        HomePageView *page = signIn(rig, QStringLiteral("ops"));
        QVERIFY(page);
        const std::optional<DeviceItem> idle = rig.find(Pick::idle);
        QVERIFY(idle);
        DevicePhoneCard *card = rig.cardFor(*idle);
        QVERIFY(card);
        QVERIFY(card->isStaff());
        const QList<DeviceMenuEntry> entries = card->menuEntries();
        QVERIFY(!entries.isEmpty());
        for (const DeviceMenuEntry &e : entries) {
            QVERIFY2(e.section != QLatin1String("分组"), qPrintable(e.title));
            QVERIFY(e.action != DeviceCardAction::opsSell && e.action != DeviceCardAction::opsRepair &&
                    e.action != DeviceCardAction::opsGroup);
        }
        // The positive half of the check: the network entry is there, so the menu does hold more
        // than the entries that must be missing.
        QVERIFY(std::any_of(entries.cbegin(), entries.cend(),
                            [](const DeviceMenuEntry &e) { return e.action == DeviceCardAction::network; }));
    }

    // Uses a whole ShellView and not Rig::signIn, because here the change of page itself is
    // tested.
    void navigationFromTheShell()
    {
        Rig rig;
        QCoro::waitFor(rig.store->login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"),
                                        m_sim.apiBase()));
        AppContext ctx = rig.context();
        // The shell gets no navigation from outside; the test uses the one that shell.nav()
        // returns, and the Rig's own stays out of it.
        ctx.nav = nullptr;
        ShellView shell(ctx);
        shell.resize(1180, 740);
        shell.show();
        QCoreApplication::processEvents();
        auto *home = qobject_cast<HomePageView *>(shell.currentPage());
        QVERIFY(home);
        ShellNav *nav = shell.nav();

        // "联系客服" opens and closes the drawer over the home page, which stays.
        HomeShortcutTile *support = home->shortcuts()->tiles().at(3);
        QCOMPARE(support->page(), ShellPage::support);
        click(support);
        QVERIFY(nav->supportOpen());
        QVERIFY(shell.supportDrawer());
        // The same page object, so opening the drawer didn't rebuild the home page.
        QCOMPARE(shell.currentPage(), home);
        click(support);
        QVERIFY(!nav->supportOpen());
        QCOMPARE(shell.currentPage(), home);
        QCOMPARE(nav->page(), ShellPage::home);

        // Presses one widget of the current home page, checks where it leads and goes back home.
        // The widget is passed as a function because leaving home may destroy the page, and a
        // pointer taken earlier would then dangle.
        const auto pressAndReturn = [&](auto pick, ShellPage want) {
            auto *page = qobject_cast<HomePageView *>(shell.currentPage());
            QVERIFY(page);
            click(pick(page));
            QCOMPARE(nav->page(), want);
            nav->navigate(ShellPage::home);
            // Lets the returned page be shown and laid out, as click() requires a visible widget.
            QCoreApplication::processEvents();
        };
        pressAndReturn([](HomePageView *p) -> QWidget * { return p->statsRow()->renewButton(); },
                       ShellPage::renew);
        // Leases end soon: the news link goes to renewal.
        pressAndReturn([](HomePageView *p) -> QWidget * { return p->statsRow()->newsButton(); },
                       ShellPage::renew);
        pressAndReturn([](HomePageView *p) -> QWidget * { return p->myDevices()->allButton(); },
                       ShellPage::devices);
        // In the order of the tiles: the tile at 0 leads to buy, at 1 to redeem and at 2 to
        // devices.
        const QList<ShellPage> tilePages{ShellPage::buy, ShellPage::redeem, ShellPage::devices};
        for (int i = 0; i < 3; ++i)
            pressAndReturn([i](HomePageView *p) -> QWidget * { return p->shortcuts()->tiles().at(i); },
                           tilePages[i]);
    }

    void newsLinkBuysWithoutEndingLeases()
    {
        Rig rig;
        HomePageView *page = signIn(rig, QStringLiteral("peer"));
        QVERIFY(page);
        // The precondition of this test: no lease of "peer" ends soon, so the link leads to
        // buying. For "demo" the same link goes to renewal.
        QCOMPARE(page->expiringCnt(), 0);
        QCOMPARE(page->statsRow()->headline()->text(), QStringLiteral("所有设备状态良好"));
        QVERIFY(!page->statsRow()->remainLabel()->isVisibleTo(page));
        QCOMPARE(page->statsRow()->renewButton()->fill(), rig.theme.palette().surface2());
        click(page->statsRow()->newsButton());
        QCOMPARE(rig.nav.page(), ShellPage::buy);
    }

    void accountWithoutPhones()
    {
        // Set before signing in, so that the very first list the page sees is empty.
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/device_list")},
                        {QStringLiteral("body"), QStringLiteral("{\"ok\":true,\"count\":0,\"data\":[]}")}});
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        QVERIFY(rig.store->devices().isEmpty());
        QCOMPARE(page->statsRow()->totalNumber()->text(), QStringLiteral("0"));
        QCOMPARE(page->statsRow()->offlineNumber()->text(), QStringLiteral("0"));
        // Without offline phones the figure takes the primary colour; with some it takes the
        // danger colour.
        QCOMPARE(page->statsRow()->offlineNumber()->colorBot(), std::optional(rig.theme.palette().primary()));
        QCOMPARE(page->statsRow()->headline()->text(), QStringLiteral("暂无设备"));
        QCOMPARE(page->myDevices()->emptyText()->text(), QStringLiteral("暂无设备，去购买或激活"));
        click(page->myDevices()->buyButton());
        QCOMPARE(rig.nav.page(), ShellPage::buy);
        // Without a shell, navigating only changes the page noted in nav. The home page stays
        // visible, so its next button can be pressed straight away.
        click(page->statsRow()->renewButton());
        QCOMPARE(rig.nav.page(), ShellPage::renew);
    }

    void openWindowLine()
    {
        Rig rig;
        HomePageView *page = signIn(rig);
        QVERIFY(page);
        QLabel *line = page->statsRow()->openLine();
        // With no window open the line is hidden and doesn't show a zero.
        QVERIFY(!line->isVisibleTo(page));
        const QList<DevicePhoneCard *> cards = page->myDevices()->grid()->cards();
        cards.at(0)->fireOpen();
        cards.at(1)->fireOpen();
        // Checked without waiting: the count has to follow each opening at once. Only the hiding
        // after closeAll() is given time.
        QCOMPARE(line->text(), QStringLiteral("当前出画 2 路"));
        QVERIFY(line->isVisibleTo(page));
        CastWindowManager::shared()->closeAll();
        QTRY_VERIFY_WITH_TIMEOUT(!line->isVisibleTo(page), kWait);
    }
};

// Creates a full QApplication, which the widgets and the clipboard in these tests need.
QTEST_MAIN(TestHomePage)
#include "tst_homepage.moc"

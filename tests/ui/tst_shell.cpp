// The signed-in shell, offscreen, against zelqora-sim: profile and password edits, the avatar,
// refresh, staff refusals, the search text, and the layers over the page.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "async/Clock.h"
#include "bus/QvBus.h"
#include "chrome/GoldPrimaryButton.h"
#include "chrome/GoldNumber.h"
#include "chrome/HeaderChip.h"
#include "chrome/QuietButton.h"
#include "commerce/CommerceLabel.h"
#include "commerce/CommercePageModel.h"
#include "commerce/CommercePageView.h"
#include "cards/DeviceCardAction.h"
#include "devices/DevicesPageCommands.h"
#include "devices/DevicesPageHeader.h"
#include "devices/DevicesPageModel.h"
#include "devices/DevicesPagePresentations.h"
#include "devices/DevicesPageView.h"
#include "home/HomePageView.h"
#include "home/HomeStatsRow.h"
#include "legal/LegalModal.h"
#include "login/LoginCard.h"
#include "login/LoginView.h"
#include "root/RootView.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "settings/SettingsPageView.h"
#include "settings/ThemeCard.h"
#include "settings/ThemeMiniPreview.h"
#include "shell/AccountButton.h"
#include "shell/AccountDropdown.h"
#include "shell/AccountMenuRow.h"
#include "shell/ProfileEditSheet.h"
#include "shell/ShellNav.h"
#include "shell/ShellSideBar.h"
#include "shell/ShellTopBar.h"
#include "shell/ShellView.h"
#include "sheets/AppPickSheet.h"
#include "sheets/PkgShelfSheet.h"
#include "sheets/SheetButton.h"
#include "theme/ThemeStore.h"
#include "windows/CastWindowManager.h"
#include "windows/CastWindowPort.h"

#include <QApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Milliseconds, the upper bound for waits on the simulator. The QTRY macros and qWaitFor() return
// as soon as their condition holds, so a passing test doesn't spend this time; only a failing one
// waits the full ten seconds.
constexpr int kWait = 10000;

// A phone window without a picture, for what the shell does to open windows.
void openStandIn(const Ticket &ticket, qint64 id)
{
    // The manager is shared by the whole process, so the factory is installed just for this one
    // open and set back to empty afterwards. The window is registered under the given id, which is
    // how tests find it again through openIds().
    CastWindowManager *windows = CastWindowManager::shared();
    windows->setWindowFactory([](const Ticket &, const DeviceItem &d) { return new SessionCastWindow(d.id, nullptr); });
    QVERIFY(windows->openReturning(ticket, DeviceItem{.id = id}, {}, true));
    windows->setWindowFactory({});
}

void click(QWidget *w)
{
    // Asking for visibility first makes a click on a hidden widget fail here, under its object
    // name, instead of somewhere later. The conditional keeps objectName() from being called on a
    // null pointer. A failure marks the test as failed but returns only from this helper, not from
    // the test that called it.
    QVERIFY2(w && w->isVisible(), w ? qPrintable(w->objectName()) : "null widget");
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A session store with its own settings and memory keychain, and the root switch over it that
// builds the real shell.
struct Rig
{
    // Declaration order matters: members are built top to bottom and destroyed bottom to top. The
    // settings file needs the directory, prefs and theme need the settings, the store holds
    // pointers to secrets, prefs, clock and api, and the views in root use all of them, so root
    // has to stay last.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("z.conf")), QSettings::IniFormat};
    LoginPrefs prefs{&settings};
    MemorySecretStore secrets;
    // Fixed at noon, so a theme that follows the clock shows the day look whatever the real time
    // is; settingsPage() depends on this.
    ManualClock clock{QDateTime(QDate(2026, 1, 1), QTime(12, 0))};
    ThemeStore theme{&settings, &clock};
    QvApi api;
    // Copied into the context inside signIn(), so a test that wants the pages to have a registry
    // has to set it before signing in.
    CastWindowManager *windows = nullptr; // the pages' window registry, if any
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<RootView> root;

    Rig()
    {
        store = std::make_unique<SessionStore>(&api, SessionStore::Options{&secrets, &prefs, &clock, false});
    }
    ~Rig()
    {
        // The views go first, while the store, theme and client they were built over still exist.
        // The wait below then starts with no page left on view.
        root.reset();
        // The home page's cards may still be fetching stills through this client: let them end
        // before it goes (the program's client lives as long as the program).
        QDeadlineTimer deadline(5000);
        // Replies are delivered through the event loop, so the loop has to be turned for the
        // counts to fall. Both are checked because a queued fetch isn't in use yet. After five
        // seconds the wait gives up, so a stuck fetch can't hang the test run.
        while ((api.thumbSlots().inUse() > 0 || api.thumbSlots().waiting() > 0) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Signs in and shows the shell; null when either failed.
    ShellView *signIn(Role role, const QString &user, const QString &password, const QString &apiBase)
    {
        // waitFor() spins an event loop until the login coroutine has finished, so sign-in is
        // synchronous for the test. The outcome is then read from the store, not from the
        // coroutine.
        QCoro::waitFor(store->login(role, user, password, apiBase));
        if (!store->signedIn())
            return nullptr;
        AppContext ctx;
        ctx.api = &api;
        ctx.theme = &theme;
        ctx.session = store.get();
        ctx.windows = windows;
        // The root view gets a factory for the shell, not a finished shell, so it can build a new
        // one at a later sign-in. signOutFromTheMenu() signs in twice on one Rig and relies on
        // that.
        root = std::make_unique<RootView>(
            ctx, nullptr, [](const AppContext &c, QWidget *parent) { return new ShellView(c, parent); });
        root->resize(1180, 740);
        root->show();
        // Gives the events posted by show() and the first layout a turn, so that geometry is
        // settled before a test aims clicks at the centre of a widget.
        QCoreApplication::processEvents();
        return shell();
    }
    // Looks at the current view on each call: null before sign-in and while the sign-in screen is
    // shown. Tests compare the result with a saved pointer to prove that the shell wasn't
    // replaced, and call it again where the saved one may be dead.
    ShellView *shell() const { return root ? qobject_cast<ShellView *>(root->current()) : nullptr; }
};

// Lets what is already queued run, including whatever it queues in turn once.
bool drainQueued()
{
    // Two nested queued calls. The outer one lands behind everything already posted to the main
    // thread; when it runs, it posts the inner one, which lands behind whatever those earlier
    // events posted. With A queued and A posting B, the order is A, outer, B, inner, and only then
    // is done true. Work that B posts in turn isn't waited for.
    bool done = false;
    QMetaObject::invokeMethod(
        qApp, [&done] { QMetaObject::invokeMethod(qApp, [&done] { done = true; }, Qt::QueuedConnection); },
        Qt::QueuedConnection);
    return QTest::qWaitFor([&done] { return done; }, kWait);
}

// The format follows from the suffix of the name, since save() is given no format: "face.png" is
// written as PNG.
QString writeImage(const QTemporaryDir &dir, const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// Writes the bytes as they are, whatever the suffix says, so a test can put 32 letters into
// "pick.jpg". The file is closed when f goes out of scope on return, so the content is on disk
// before the caller opens the path.
QString writeBytes(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}
} // namespace

// One simulator process serves the tests and is reset before each of them. A test that needs the
// shell builds its own Rig, signs in, drives the widgets, and then checks two sides: what the
// shell and store show, and which requests the simulator logged. The shared phone window manager
// isn't part of the Rig and outlives it, so tests that open windows have to end with that registry
// empty again.
class TestShell : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("12")}};

    // Matches the whole path, not a prefix or suffix, and keeps the order of the log. The log is
    // fetched anew on each call, so the function can be polled inside the QTRY macros.
    QList<QJsonObject> requests(const QString &path)
    {
        QList<QJsonObject> found;
        for (const QJsonValue &r : m_sim.log()) {
            if (r.toObject().value(QLatin1String("path")).toString() == path)
                found << r.toObject();
        }
        return found;
    }
    // A field that is missing from the request reads as an empty string, the same as one that was
    // sent empty.
    static QString field(const QJsonObject &request, const char *name)
    {
        return request.value(QLatin1String("fields")).toObject().value(QLatin1String(name)).toString();
    }
    ShellView *signInDemo(Rig &rig)
    {
        ShellView *shell =
            rig.signIn(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"), m_sim.apiBase());
        // Cleared after the sign-in, so counts taken with requests() leave the login's own traffic
        // out. Tests that call rig.signIn() directly have to clear the log themselves. A failed
        // sign-in is returned as null, which is why callers check the pointer first.
        m_sim.clearLog();
        return shell;
    }
    // Opens the account menu with a click and chooses the row with this key.
    void choose(ShellView *shell, const QString &key)
    {
        // Goes through real clicks, so it also checks that the button opens the menu and that
        // choosing a row closes it. The dropdown is fetched from the shell after the click because
        // it doesn't exist while the menu is closed. On return the row's action has started but
        // may still be waiting for the server.
        click(shell->topBar()->accountButton());
        QVERIFY(shell->accountOpen());
        QVERIFY(shell->accountDropdown());
        click(shell->accountDropdown()->row(key));
        QVERIFY(!shell->accountOpen());
    }
    // Fills the open profile sheet and confirms it with Return.
    void submitSheet(ShellView *shell, const QString &oldPass, const QString &value)
    {
        // The profile sheet must already be open, usually through choose(). The old password is
        // filled in only when the sheet has that field, so callers editing a nickname may pass
        // anything for it.
        ProfileEditSheet *sheet = shell->profileSheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        // (insert() stands in for typing: key clicks carry Latin-1 only.)
        if (sheet->oldPassField())
            sheet->oldPassField()->insert(oldPass);
        // insert() adds at the cursor and doesn't replace what is there, so the result equals
        // value only in an empty field. refusalsStayInTheSheet() uses the same behaviour to append
        // to a refused entry.
        sheet->valueField()->insert(value);
        QTest::keyClick(sheet->valueField(), Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the test functions, so a simulator that
        // doesn't start is reported once, with its own error text.
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        // Has to come before the first Rig, whose client picks up this simulator's settings.
        // listCutAtTheLimitIsSaid() points the environment at a second simulator for a while and
        // then calls this again.
        m_sim.exportEnvironment();
    }

    // Runs before each test function and each data row. Tests leave faults, a new nickname or a
    // new password behind, yet the next one signs in as demo with demo123 again; they count on
    // this reset for that.
    void init() { m_sim.reset(); }

    void startsOnHomeWithTheAccount()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        QCOMPARE(shell->nav()->page(), ShellPage::home);
        QVERIFY(qobject_cast<HomePageView *>(shell->currentPage()));
        QVERIFY(shell->sideBar()->row(ShellPage::home)->isActive());
        QCOMPARE(shell->topBar()->countChip()->title(),
                 QStringLiteral("设备 ") + QString::number(rig.store->devices().size()));
        // Without this, a shell showing "设备 0" over an empty store would pass the comparison
        // above.
        QVERIFY(!rig.store->devices().isEmpty());
        QCOMPARE(shell->accountTitle(), QStringLiteral("演示用户"));
        QCOMPARE(shell->accountSubtitle(), QStringLiteral("138****8000"));
        QCOMPARE(shell->topBar()->accountButton()->title(), QStringLiteral("演示用户"));
        // The sign-in greeting stays on view in the top bar.
        QCOMPARE(shell->topBar()->statusLine()->text(), rig.store->banner());
        QVERIFY(rig.store->banner().startsWith(QStringLiteral("已登录 · ")));
        QVERIFY(shell->minimumSize() == QSize(1000, 640));
    }

    // A list longer than the fetch limit says so wherever the count is shown: the top bar, the
    // home page's statistics and the devices page's header. A list of exactly the limit does not.
    void listCutAtTheLimitIsSaid()
    {
        SimProcess big({QStringLiteral("--devices"), QStringLiteral("10000")});
        QVERIFY2(big.start(), qPrintable(big.errorText()));
        big.exportEnvironment();
        // Runs on every way out of the test, including a failed check, so later tests don't sign
        // in against the large simulator after it has gone.
        auto restore = qScopeGuard([this] { m_sim.exportEnvironment(); });
        const QString note = QStringLiteral("已显示前 10000 台");
        // The visible texts of a view that mention the limit.
        const auto notes = [](QWidget *view) {
            // Looks for the fragment "已显示", not the full note, so a note with a wrong number is
            // collected too and then fails the comparison. Labels and header pills are searched
            // separately, and since the result is a list, a note shown twice fails as well. Hidden
            // widgets are passed over.
            QStringList out;
            for (QLabel *l : view->findChildren<QLabel *>()) {
                if (l->isVisible() && l->text().contains(QStringLiteral("已显示")))
                    out << l->text();
            }
            for (HeaderPill *pill : view->findChildren<HeaderPill *>()) {
                if (pill->isVisible() && pill->text().contains(QStringLiteral("已显示")))
                    out << pill->text();
            }
            return out;
        };

        // The two roles sit on either side of the limit with the same list length: the staff list
        // was cut at 10000, the customer's ends there by itself.
        for (const bool staff : {true, false}) {
            Rig rig; // its client trusts the big stand-in
            ShellView *shell = staff ? rig.signIn(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123"),
                                                  big.apiBase())
                                     : rig.signIn(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"),
                                                  big.apiBase());
            QVERIFY(shell);
            // Staff: 10000 of 10026. The customer: all 10000, nothing to say.
            QCOMPARE(rig.store->devices().size(), 10000);
            // Size alone can't tell the cases apart, as both lists hold 10000 entries; the store
            // has to keep a separate flag, true only for the list that was cut.
            QCOMPARE(rig.store->devicesCapped(), staff);
            QCOMPARE(shell->topBar()->countChip()->title(),
                     QStringLiteral("设备 ") + (staff ? note : QStringLiteral("10000")));
            // The sign-in greeting beside it counts the same way.
            QCOMPARE(shell->topBar()->statusLine()->text(),
                     QStringLiteral("已登录 · ") + (staff ? note : QStringLiteral("10000 台")));
            auto *home = qobject_cast<HomePageView *>(shell->currentPage());
            QVERIFY(home);
            QCOMPARE(home->statsRow()->totalNumber()->text(), QStringLiteral("10000"));
            QCOMPARE(notes(home->statsRow()), staff ? QStringList{note} : QStringList{});
            shell->nav()->navigate(ShellPage::devices);
            auto *devices = qobject_cast<DevicesPageView *>(shell->currentPage());
            QVERIFY(devices);
            QCOMPARE(notes(devices->header()), staff ? QStringList{note} : QStringList{});
            // The customer's round ends here. The second half replaces the reply of the staff list
            // request, which only the staff round sends on refresh.
            if (!staff)
                continue;

            // A refresh that brings one phone: no place says any more that the list was cut.
            big.setFault(QJsonObject{
                {QStringLiteral("path"), QStringLiteral("ops.device.list.json")},
                {QStringLiteral("body"),
                 QStringLiteral(
                     R"({"ok":true,"count":1,"data":{"list":[{"shebeiid":100001,"MName":"留下的一台"}]}})")}});
            click(shell->topBar()->refreshChip());
            // The chip is the one place that is waited for. Once it shows the new count the
            // refresh has been taken in, and the status line and page header are then checked
            // without further waiting.
            QTRY_COMPARE_WITH_TIMEOUT(shell->topBar()->countChip()->title(), QStringLiteral("设备 1"), kWait);
            QCOMPARE(shell->topBar()->statusLine()->text(), QStringLiteral("已登录 · 1 台"));
            QCOMPARE(notes(devices->header()), QStringList{});
            shell->nav()->navigate(ShellPage::home);
            // Asked for again, because the home page seen earlier was left when the devices page
            // opened and its pointer may no longer be valid.
            home = qobject_cast<HomePageView *>(shell->currentPage());
            QVERIFY(home);
            QCOMPARE(notes(home->statsRow()), QStringList{});
            // This simulator isn't covered by init(), and its replaced reply would otherwise still
            // be in force in the customer's round.
            big.clearFaults();
        }
    }

    // The staff server does not serve the customer's buying pages: a staff user who opens them sees
    // the refusal on the page and stays signed in.
    void staffOnTheCommercePagesStaysSignedIn()
    {
        Rig rig;
        ShellView *shell =
            rig.signIn(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123"), m_sim.apiBase());
        QVERIFY(shell);
        // Set up before the first page is opened and read after the last one, so an expiry
        // reported by any of the three pages is counted.
        QSignalSpy expired(rig.store.get(), &SessionStore::sessionExpired);
        m_sim.clearLog();
        for (const ShellPage page : {ShellPage::buy, ShellPage::renew}) {
            click(shell->sideBar()->row(page));
            auto *commerce = qobject_cast<CommercePageView *>(shell->currentPage());
            QVERIFY(commerce);
            // The refusal text comes from the simulator's reply, so seeing it on the page proves
            // that the request went out, came back and was shown. The second round finds the same
            // text in place for the renew page.
            QTRY_COMPARE_WITH_TIMEOUT(commerce->model()->hint(), QStringLiteral("接口不存在"), kWait);
            QVERIFY(!commerce->model()->busy());
            QCOMPARE(commerce->hintLabel()->fullText(), QStringLiteral("接口不存在"));
        }
        click(shell->sideBar()->row(ShellPage::redeem));
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("redeemcode.list.json")).size(), 1, kWait);
        // An expiry that is announced through the event queue would come after the request was
        // logged; this gives it a turn before the count is read.
        QVERIFY(drainQueued());
        QCOMPARE(expired.size(), 0);
        QVERIFY(rig.store->signedIn());
        // The same pointer as at the start: the root hasn't swapped the shell for the sign-in
        // screen, nor rebuilt it in between.
        QCOMPARE(rig.shell(), shell);
    }

    void nicknameChange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("title");
        QTest::newRow("trimmed and saved") << "  新的名字 "
                                           << "新的名字"
                                           << "昵称已保存"
                                           << "新的名字";
    }

    void nicknameChange()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        choose(shell, QStringLiteral("nickname"));
        QCOMPARE(shell->profilePrompt(), std::optional(ProfilePrompt::nick));
        // A nickname change asks for no current password, so the sheet has no such field;
        // submitSheet() tests for the same null.
        QVERIFY(!shell->profileSheet()->oldPassField());
        submitSheet(shell, {}, typed);

        // The prompt is cleared when the reply has been handled, so its going away is the signal
        // that the banner and the title can be read.
        QTRY_VERIFY_WITH_TIMEOUT(!shell->profilePrompt(), kWait);
        // QTEST compares with the data column of that name, which is why banner and title aren't
        // fetched at the top.
        QTEST(rig.store->banner(), "banner");
        QCOMPARE(shell->topBar()->statusLine()->text(), rig.store->banner());
        QTEST(shell->topBar()->accountButton()->title(), "title");
        QVERIFY(!shell->profileSheet());
        const QList<QJsonObject> sentRequests = requests(QStringLiteral("user/nickname.json"));
        // An empty "sent" column stands for a row in which no request may go out. Otherwise
        // exactly one is expected, carrying the trimmed name: "  新的名字 " typed, "新的名字" sent.
        if (sent.isEmpty()) {
            QVERIFY(sentRequests.isEmpty());
        } else {
            QCOMPARE(sentRequests.size(), 1);
            QCOMPARE(field(sentRequests.first(), "nickname"), sent);
            QCOMPARE(rig.store->flags().nick, sent); // reloaded from the server
        }
    }

    void cancelSendsNothing()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        // A known text put in place beforehand, so that a cancel which wrote or cleared the banner
        // would show.
        rig.store->setBanner(QStringLiteral("之前的文字"));
        choose(shell, QStringLiteral("password"));
        QTest::keyClicks(shell->profileSheet()->valueField(), QStringLiteral("abcdefg"));
        click(shell->profileSheet()->cancelButton());
        QVERIFY(!shell->profilePrompt());
        QCOMPARE(rig.store->banner(), QStringLiteral("之前的文字"));
        // The next presentation starts empty.
        choose(shell, QStringLiteral("password"));
        QVERIFY(shell->profileSheet()->valueField()->text().isEmpty());
        // Escape is the second way out of the sheet, next to the cancel button used above. The
        // request check after it covers both.
        QTest::keyClick(shell->profileSheet()->valueField(), Qt::Key_Escape);
        QVERIFY(!shell->profilePrompt());
        QVERIFY(requests(QStringLiteral("user/pass.json")).isEmpty());
    }

    void passwordChange_data()
    {
        QTest::addColumn<QString>("oldPass");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("signedOut");
        // The new password is trimmed before it is checked and sent: "  abc123 " becomes "abc123",
        // six characters, exactly the minimum named in the refusal message "新密码至少 6 位". The
        // current password is treated differently and goes out untouched, as the rows below show.
        QTest::newRow("changed") << "demo123"
                                 << "  abc123 " << true << "密码已修改，请重新登录" << true;
        QTest::newRow("wrong current password") << "demo12"
                                                << "abcdef" << true << "原密码错误" << false;
        // Sent exactly as typed: the blank makes it wrong.
        QTest::newRow("current password not trimmed") << "demo123 "
                                                      << "abcdef" << true << "原密码错误" << false;
        // An empty current password isn't refused in the sheet; it is sent and the server turns it
        // down with the same message as a wrong one.
        QTest::newRow("empty current password") << ""
                                                << "abcdef" << true << "原密码错误" << false;
    }

    void passwordChange()
    {
        QFETCH(QString, oldPass);
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        QFETCH(QString, banner);
        QFETCH(bool, signedOut);
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        // A phone window's session is registered; the sign-out must find it gone.
        openStandIn(*rig.store->ticket(), 100001);
        // Synchronisation is switched on so that both outcomes can be told apart: a sign-out has
        // to turn it off, a refused change has to leave it on.
        CastWindowManager::shared()->setSync(true);
        // The set starts with an id that no window has. If ticketChanged is never emitted, the set
        // stays non-empty and the isEmpty() check below fails, instead of passing on an untouched
        // empty set.
        QSet<qint64> openAtSignOut{-1};
        QObject::connect(rig.store.get(), &SessionStore::ticketChanged, rig.store.get(),
                         [&] { openAtSignOut = CastWindowManager::shared()->openIds(); });
        choose(shell, QStringLiteral("password"));
        submitSheet(shell, oldPass, typed);

        if (signedOut) {
            // From here on the shell is being replaced, so this branch reads the root, the store
            // and the window manager and no longer touches the shell pointer.
            QTRY_VERIFY_WITH_TIMEOUT(rig.root->loginView(), kWait);
            LoginView *login = rig.root->loginView();
            // The success message has to outlive the shell it came from: it is expected on the
            // sign-in card, where the user is asked to sign in again.
            QTRY_COMPARE(login->card()->errorLine()->text(), banner);
            QVERIFY(!rig.store->ticket());
            QCOMPARE(requests(QStringLiteral("userlogout")).size(), 1);
            QVERIFY(openAtSignOut.isEmpty());
            QVERIFY(!CastWindowManager::shared()->syncOn());
        } else {
            // A refusal by the server closes the sheet and leaves its reason in the banner. That
            // differs from a refusal before sending, which keeps the sheet open; see
            // refusalsStayInTheSheet().
            QTRY_VERIFY_WITH_TIMEOUT(!shell->profilePrompt(), kWait);
            QCOMPARE(rig.store->banner(), banner);
            QVERIFY(rig.store->signedIn());
            QCOMPARE(rig.shell(), shell);
            // A refused change leaves the phone windows alone.
            QCOMPARE(CastWindowManager::shared()->openIds(), QSet<qint64>{100001});
            QVERIFY(CastWindowManager::shared()->syncOn());
            // The manager outlives this Rig, so the window and the synchronisation state are
            // cleaned up by hand here. In the other branch the sign-out has already done it.
            CastWindowManager::shared()->closeAll();
            CastWindowManager::shared()->setSync(false);
        }
        const QList<QJsonObject> passRequests = requests(QStringLiteral("user/pass.json"));
        QCOMPARE(passRequests.size(), sent ? 1 : 0);
        if (sent) {
            // The two halves of the trimming rule: the current password is compared with what was
            // typed, the new one with its trimmed form.
            QCOMPARE(field(passRequests.first(), "oldpass"), oldPass);
            QCOMPARE(field(passRequests.first(), "newpass"), typed.trimmed());
        }
    }

    // A refusal before anything is sent keeps the sheet open with what was typed and the message
    // in the sheet; the next "确定" is taken again.
    void refusalsStayInTheSheet_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("oldPass");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QString>("path");
        QTest::newRow("nickname of blanks") << "nickname"
                                            << ""
                                            << "   "
                                            << "昵称不能空"
                                            << "新名字"
                                            << "user/nickname.json";
        // " abcde  " is eight characters long but trims to five, one short of the minimum, so the
        // length has to be measured after trimming.
        QTest::newRow("password of five after trimming") << "password"
                                                         << "demo123"
                                                         << " abcde  "
                                                         << "新密码至少 6 位"
                                                         << "f"
                                                         << "user/pass.json";
    }

    void refusalsStayInTheSheet()
    {
        QFETCH(QString, key);
        QFETCH(QString, oldPass);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, fixed);
        QFETCH(QString, path);
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        choose(shell, key);
        ProfileEditSheet *sheet = shell->profileSheet();
        submitSheet(shell, oldPass, typed);
        // Lets a close that was only scheduled take effect, so that the checks below can't pass
        // just by coming too early.
        QCoreApplication::processEvents();

        // Compared by pointer: the sheet must be the very one that was submitted, not a new one
        // filled with the same text.
        QCOMPARE(shell->profileSheet(), sheet);
        QVERIFY(shell->profilePrompt().has_value());
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->valueField()->text(), typed);
        if (sheet->oldPassField())
            QCOMPARE(sheet->oldPassField()->text(), oldPass);
        QVERIFY(sheet->messageLabel()->isVisible());
        QCOMPARE(sheet->message(), message);
        QCOMPARE(rig.store->banner(), message);
        QVERIFY(requests(path).isEmpty());
        QVERIFY(sheet->confirmButton()->isEnabled());

        // Mended, it goes out.
        sheet->valueField()->insert(fixed);
        QTest::keyClick(sheet->valueField(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(requests(path).size(), 1, kWait);
    }

    // A reply that arrives after its sheet was cancelled closes nothing the user opened since;
    // a second "确定" while a request runs sends nothing.
    void lateReplyLeavesTheNewSheetAlone()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        // The reply is held back for 1.5 seconds, which leaves time to press again, cancel and
        // open another sheet while the request is still running.
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("user/nickname.json")},
                        {QStringLiteral("delayMs"), 1500}});
        choose(shell, QStringLiteral("nickname"));
        submitSheet(shell, {}, QStringLiteral("慢名字"));
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("user/nickname.json")).size(), 1, kWait);
        QVERIFY(!shell->profileSheet()->confirmButton()->isEnabled());
        // Return and the button are separate ways to confirm, so both are tried while the request
        // runs. click() asks only for a visible widget; a disabled button simply ignores the
        // mouse.
        QTest::keyClick(shell->profileSheet()->valueField(), Qt::Key_Return);
        click(shell->profileSheet()->confirmButton());
        click(shell->profileSheet()->cancelButton());
        QVERIFY(!shell->profilePrompt());

        choose(shell, QStringLiteral("password"));
        ProfileEditSheet *passwordSheet = shell->profileSheet();
        // Serves as a marker: if the late reply closed, cleared or rebuilt this sheet, the text
        // would be gone.
        passwordSheet->oldPassField()->insert(QStringLiteral("demo123"));
        // This banner is the proof that the late reply has arrived. Checked any earlier, an
        // untouched password sheet would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(rig.store->banner(), QStringLiteral("昵称已保存"), kWait);
        QCoreApplication::processEvents();
        QCOMPARE(shell->profilePrompt(), std::optional(ProfilePrompt::password));
        QCOMPARE(shell->profileSheet(), passwordSheet);
        QVERIFY(passwordSheet->isVisible());
        QCOMPARE(passwordSheet->oldPassField()->text(), QStringLiteral("demo123"));
        QCOMPARE(requests(QStringLiteral("user/nickname.json")).size(), 1);
        // Cancelling the sheet doesn't undo the request: the name was saved, and the shell takes
        // it over although nobody is waiting for it.
        QCOMPARE(shell->topBar()->accountButton()->title(), QStringLiteral("慢名字"));
    }

    // The button's title is cut only when it does not fit 96 points, measured with the font's
    // real advance (a rounded width cut short names: "demo" showed "de…").
    void accountTitleCutOnlyWhenTooLong_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("cut");
        // Each name is both the row's label and its title. These are expected to fit, so the first
        // branch of the test requires them to be shown in full.
        for (const char *name : {"demo", "ops", "opsnr", "peer", "Ann", "Wilhelmina", "il1", "账号", "演示用户"})
            QTest::newRow(name) << QString::fromUtf8(name) << false;
        QTest::newRow("long Latin") << "Maximilian Alexander von Habsburg" << true;
        QTest::newRow("long Chinese") << "一个非常非常长的昵称超出宽度" << true;
    }

    void accountTitleCutOnlyWhenTooLong()
    {
        QFETCH(QString, title);
        QFETCH(bool, cut);
        AccountButton button(nullptr);
        button.setTitle(title);
        // QFontMetricsF returns the fractional advance. Compared with an integer width that was
        // rounded down, a title could come out a fraction of a pixel too wide for its own button
        // and be cut.
        const qreal advance = QFontMetricsF(button.font()).horizontalAdvance(title);
        if (!cut) {
            QCOMPARE(button.shownTitle(), title);
            QVERIFY(button.titleWidth() >= advance);
        } else {
            // First makes sure that the row is a real case: in the font of this machine the title
            // has to be wider than the maximum. Then the cut text must end in an ellipsis (U+2026)
            // and fit, ellipsis included.
            QVERIFY(advance > AccountButton::titleMaxWidth);
            QVERIFY(button.shownTitle().endsWith(QChar(0x2026)));
            QVERIFY(QFontMetricsF(button.font()).horizontalAdvance(button.shownTitle()) <= AccountButton::titleMaxWidth);
            QCOMPARE(button.titleWidth(), AccountButton::titleMaxWidth);
        }
    }

    // The avatar picker opens in the pictures folder, as Qt's own (themed, translated) dialog.
    void avatarPickerOpensInPictures()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        const QString pictures = rig.dir.filePath(QStringLiteral("Pictures"));
        QVERIFY(QDir().mkpath(pictures));
        // Has to be set before the menu row is chosen, since the dialog is created with its folder
        // at that moment. A folder under the Rig's temporary directory keeps the test independent
        // of the user's own pictures folder.
        shell->setPicturesFolder(pictures);
        choose(shell, QStringLiteral("avatar"));
        QFileDialog *panel = shell->avatarPanel();
        QVERIFY(panel);
        // Both sides are resolved to canonical paths because a temporary directory may be reached
        // through a symbolic link, and then the plain strings would differ.
        QCOMPARE(QDir(panel->directory()).canonicalPath(), QDir(pictures).canonicalPath());
        QVERIFY(panel->testOption(QFileDialog::DontUseNativeDialog));
        panel->reject();
    }

    void avatarUploadShowsTheNewPicture()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        // No picture at the start, so the one found at the end can only come from this upload.
        QVERIFY(shell->avatarImage().isNull());
        // Deliberately not square: 300 by 200 has to arrive as 88 by 88.
        QImage red(300, 200, QImage::Format_RGB32);
        red.fill(QColor(220, 30, 30));
        const QString path = writeImage(rig.dir, QStringLiteral("face.png"), red);

        choose(shell, QStringLiteral("avatar"));
        QFileDialog *panel = shell->avatarPanel();
        QVERIFY(panel);
        QCOMPARE(panel->windowTitle(), QStringLiteral("选择头像"));
        panel->selectFile(path);
        // accept() is virtual, so calling it through QDialog still runs the file dialog's own
        // version, with its check of the selected file.
        static_cast<QDialog *>(panel)->accept(); // the panel's own accept is not public
        // Checked without turning the event loop: the busy state has to be set within accept()
        // itself, or the menu could offer a second upload for a moment.
        QVERIFY(shell->avatarBusy());
        // While the upload runs the menu's avatar entries are shut.
        click(shell->topBar()->accountButton());
        QVERIFY(!shell->accountDropdown()->row(QStringLiteral("avatar"))->isEnabled());
        QCOMPARE(shell->accountDropdown()->row(QStringLiteral("avatar"))->title(), QStringLiteral("上传中…"));
        shell->setAccountOpen(false);

        QTRY_VERIFY_WITH_TIMEOUT(!shell->avatarBusy(), kWait);
        QCOMPARE(rig.store->banner(), QStringLiteral("头像已更新"));
        QVERIFY(!rig.store->flags().avatarUrl.isEmpty());
        // A wait of its own, because the new picture is fetched from the server by a further
        // request after the upload has finished. The last check of this test looks for that
        // request.
        QTRY_VERIFY_WITH_TIMEOUT(!shell->avatarImage().isNull(), kWait);
        QCOMPARE(shell->avatarImage().size(), QSize(88, 88));
        // The pixel (44, 44) is the middle of the 88 by 88 picture. The colour was (220, 30, 30)
        // and has been through JPEG and scaling, so it is held to limits, red above 180 and green
        // below 80, and not to exact values.
        const QColor middle = shell->avatarImage().pixelColor(44, 44);
        QVERIFY2(middle.red() > 180 && middle.green() < 80, qPrintable(middle.name()));

        const QList<QJsonObject> uploads = requests(QStringLiteral("user/profile.avatar.json"));
        QCOMPARE(uploads.size(), 1);
        const QJsonObject part = uploads.first().value(QLatin1String("parts")).toArray().first().toObject();
        QCOMPARE(part.value(QLatin1String("name")).toString(), QStringLiteral("file"));
        // The part is called avatar.jpg although the user picked face.png: the local file name
        // isn't sent.
        QCOMPARE(part.value(QLatin1String("fileName")).toString(), QStringLiteral("avatar.jpg"));
        QVERIFY(!requests(QStringLiteral("avatar.jpg")).isEmpty());
    }

    void refusedUploadKeepsTheAvatar()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        QImage blue(64, 64, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        // The first upload has to succeed and its picture has to be loaded, so the wait covers
        // both conditions. Otherwise "before" could be a null image, and keeping it would mean
        // nothing.
        shell->useAvatarFile(writeImage(rig.dir, QStringLiteral("a.png"), blue));
        QTRY_VERIFY_WITH_TIMEOUT(!shell->avatarImage().isNull() && !shell->avatarBusy(), kWait);
        const QImage before = shell->avatarImage();

        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("user/profile.avatar.json")},
                        {QStringLiteral("body"), QStringLiteral("{\"code\":1,\"msg\":\"存储故障\"}")},
                        {QStringLiteral("contentType"), QStringLiteral("application/json")}});
        // Another colour than the first picture, so the image comparison below would notice if the
        // refused file had been taken over locally.
        QImage green(64, 64, QImage::Format_RGB32);
        green.fill(Qt::green);
        shell->useAvatarFile(writeImage(rig.dir, QStringLiteral("b.png"), green));
        QTRY_VERIFY_WITH_TIMEOUT(!shell->avatarBusy(), kWait);
        QCOMPARE(rig.store->banner(), QStringLiteral("存储故障"));
        QCOMPARE(shell->avatarImage(), before);
        click(shell->topBar()->accountButton());
        // The busy state must also be lifted after a refusal, or the user couldn't try again.
        QVERIFY(shell->accountDropdown()->row(QStringLiteral("avatar"))->isEnabled());
    }

    void avatarFileChecks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("banner");
        const QString size = QStringLiteral("图片大小需在 5MB 以内");
        // The rows sit on the edges of the size check. 31 bytes are too few; 32 pass it and fail
        // only when the image is decoded, hence the other message. 5 MiB are 5 × 1024 × 1024 =
        // 5242880 bytes, so 5242881 is one too many.
        QTest::newRow("31 bytes") << QByteArray(31, 'x') << size;
        QTest::newRow("32 bytes, no image") << QByteArray(32, 'x') << "无法读取图片";
        QTest::newRow("over 5 MiB") << QByteArray(5242881, 'x') << size;
    }

    void avatarFileChecks()
    {
        QFETCH(QByteArray, bytes);
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        shell->useAvatarFile(writeBytes(rig.dir, QStringLiteral("pick.jpg"), bytes));
        // Read right after the call without waiting: the file is checked synchronously, before
        // anything is sent.
        QTEST(rig.store->banner(), "banner");
        QVERIFY(!shell->avatarBusy());
        // A file that doesn't exist is refused with the size message too.
        shell->useAvatarFile(rig.dir.filePath(QStringLiteral("missing.png")));
        QCOMPARE(rig.store->banner(), QStringLiteral("图片大小需在 5MB 以内"));
        QCoreApplication::processEvents();
        QVERIFY(requests(QStringLiteral("user/profile.avatar.json")).isEmpty());
    }

    void refreshSendsTheListRequests()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        // The epoch is the store's counter for reloading the thumbnails. It has to rise by exactly
        // one per refresh; closedPhoneWindowReloadsItsCard() checks the same step for a closed
        // window.
        const qint64 epoch = rig.store->thumbEpoch();
        click(shell->topBar()->refreshChip());
        QTRY_VERIFY_WITH_TIMEOUT(!requests(QStringLiteral("client/device_list")).isEmpty(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!requests(QStringLiteral("client/group")).isEmpty(), kWait);
        QCOMPARE(rig.store->thumbEpoch(), epoch + 1);
        // The count chip is inert.
        QVERIFY(!shell->topBar()->countChip()->isEnabled());
    }

    void staffAccountsGetNoProfileRequests()
    {
        Rig rig;
        ShellView *shell =
            rig.signIn(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123"), m_sim.apiBase());
        QVERIFY(shell);
        QCOMPARE(shell->accountSubtitle(), QStringLiteral("运维"));
        m_sim.clearLog();

        for (const QString &key : {QStringLiteral("nickname"), QStringLiteral("password")}) {
            // Both rounds expect the same message, so the banner is emptied first; otherwise the
            // text left by the nickname round would satisfy the password round.
            rig.store->setBanner({});
            choose(shell, key);
            // Eight characters pass the length rule for a new password, so the refusal that shows
            // up is the one for staff accounts and not the one for short input.
            submitSheet(shell, QStringLiteral("ops123"), QStringLiteral("abcdefgh"));
            QTRY_VERIFY(!shell->profilePrompt());
            QCOMPARE(rig.store->banner(), QStringLiteral("员工账号请用合作商后台改资料"));
        }
        choose(shell, QStringLiteral("avatar"));
        QCOMPARE(rig.store->banner(), QStringLiteral("员工账号请用合作商后台改头像"));
        QVERIFY(!shell->avatarPanel());
        QCoreApplication::processEvents();
        // Scans the whole log since clearLog() instead of asking for single paths, so any request
        // below "user/" fails the test, and the message names the path. The separate comparison
        // covers "checklogin.json", which doesn't start that way.
        for (const QJsonValue &r : m_sim.log()) {
            const QString path = r.toObject().value(QLatin1String("path")).toString();
            QVERIFY2(!path.startsWith(QLatin1String("user/")) && path != QLatin1String("checklogin.json"),
                     qPrintable(path));
        }
        QVERIFY(shell->avatarImage().isNull());
    }

    void searchWritesTheDeviceFilter()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        QLineEdit *edit = shell->topBar()->search()->edit();
        QTest::keyClick(edit, Qt::Key_A);
        QCOMPARE(shell->nav()->deviceFilter(), QStringLiteral("a"));
        QTest::keyClick(edit, Qt::Key_B);
        QCOMPARE(shell->nav()->deviceFilter(), QStringLiteral("ab"));
        // Blanks are kept as typed: "ab" and two blanks give a filter of four characters. Trimming
        // here would let the filter and the field drift apart while the user is still typing.
        QTest::keyClicks(edit, QStringLiteral("  "));
        QCOMPARE(shell->nav()->deviceFilter(), QStringLiteral("ab  "));
        // A page's own write shows in the field.
        shell->nav()->setDeviceFilter(QStringLiteral("100003"));
        QCOMPARE(edit->text(), QStringLiteral("100003"));
    }

    void layersOverThePage()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        ShellSideBar *side = shell->sideBar();

        // Open dropdown: the first click beside it only closes it.
        click(shell->topBar()->accountButton());
        QVERIFY(shell->accountOpen());
        // The click is aimed at the place of the devices row, but sent to the dropdown's parent,
        // the layer that lies over the page while the menu is open. The row's centre is converted
        // from side bar to shell coordinates for this. The page staying on home proves that the
        // click didn't go through; the next one, with the layer gone, does.
        QTest::mouseClick(shell->accountDropdown()->parentWidget(), Qt::LeftButton, {},
                          side->mapTo(shell, side->row(ShellPage::devices)->geometry().center()));
        QVERIFY(!shell->accountOpen());
        QCOMPARE(shell->nav()->page(), ShellPage::home);
        click(side->row(ShellPage::devices));
        QCOMPARE(shell->nav()->page(), ShellPage::devices);

        // Support drawer over the devices page; its dimmer closes it.
        click(side->row(ShellPage::support));
        // Support is a drawer and not a page. While it is open its row is marked active, but
        // nav()->page() keeps the page underneath, which shows again when the drawer closes.
        QVERIFY(shell->nav()->supportOpen());
        QVERIFY(shell->supportDrawer() && shell->supportDrawer()->isVisible());
        QVERIFY(side->row(ShellPage::support)->isActive());
        QVERIFY(!side->row(ShellPage::devices)->isActive());
        // A point near the top left, away from the drawer's panel, so the dimmed area gets the
        // click.
        QTest::mouseClick(shell->supportDrawer(), Qt::LeftButton, {}, QPoint(300, 20));
        QVERIFY(!shell->nav()->supportOpen());
        QVERIFY(side->row(ShellPage::devices)->isActive());
        QCOMPARE(shell->nav()->page(), ShellPage::devices);

        // Buy and renew share one page; settings replaces it.
        click(side->row(ShellPage::buy));
        QWidget *commerce = shell->currentPage();
        click(side->row(ShellPage::renew));
        // The same widget serves both entries; only its mode changes, which is why the title is
        // checked separately below.
        QCOMPARE(shell->currentPage(), commerce);
        QVERIFY(qobject_cast<CommercePageView *>(commerce));
        QTRY_COMPARE(qobject_cast<CommercePageView *>(commerce)->titleLabel()->fullText(), QStringLiteral("续费云机"));

        // "外观设置" with the drawer open closes it and shows the settings page.
        shell->nav()->navigate(ShellPage::support);
        // The action is called directly, without the menu, since the point here is what it does to
        // a drawer that is already open.
        shell->accountAction(QStringLiteral("settings"));
        QVERIFY(!shell->nav()->supportOpen());
        QVERIFY(qobject_cast<SettingsPageView *>(shell->currentPage()));

        // The legal modal is in front of everything; closing it keeps the page.
        choose(shell, QStringLiteral("privacy"));
        // The optional has three states: true for the privacy text, false for the terms (see
        // settingsPage()), and empty when no legal text is open.
        QCOMPARE(shell->legalPrivacy(), std::optional(true));
        QVERIFY(shell->legalModal() && shell->legalModal()->isVisible());
        QTest::keyClick(shell->legalModal(), Qt::Key_Escape);
        QVERIFY(!shell->legalPrivacy());
        QVERIFY(qobject_cast<SettingsPageView *>(shell->currentPage()));
    }

    void escapeClosesTheAccountMenu()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        QLineEdit *search = shell->topBar()->search()->edit();
        // Gives the keyboard a known place before the menu opens, so the test can tell whether it
        // comes back there.
        search->setFocus();
        click(shell->topBar()->accountButton());
        QVERIFY(shell->accountOpen());
        // Where the keyboard is while the menu is open.
        QWidget *keys = shell->window()->focusWidget();
        // focusWidget() may be null; the key then goes to the shell itself, so the test doesn't
        // depend on which widget the menu gives the focus to.
        QTest::keyClick(keys ? keys : shell, Qt::Key_Escape);
        QVERIFY(!shell->accountOpen());
        QVERIFY(!shell->accountDropdown());
        // The keyboard goes back where it was.
        QCOMPARE(shell->window()->focusWidget(), search);
        QTest::keyClick(search, Qt::Key_X);
        QCOMPARE(shell->nav()->deviceFilter(), QStringLiteral("x"));
    }

    // A paid order or a redeem leaves the commerce page for the devices page; its confirmation
    // goes with it, also when the devices page is already on view by then.
    void confirmationShowsWhereTheUserLands_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::newRow("payment") << "pay"
                                 << "订单 QV42 已支付";
        QTest::newRow("redeem") << "redeem"
                                << "已兑换 1 张";
        QTest::newRow("payment, devices page opened meanwhile") << "pay-early"
                                                                << "订单 QV42 已支付";
    }
    void confirmationShowsWhereTheUserLands()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        const bool redeem = how == QLatin1String("redeem");
        shell->nav()->navigate(redeem ? ShellPage::redeem : ShellPage::buy);
        auto *commerce = qobject_cast<CommercePageView *>(shell->currentPage());
        QVERIFY(commerce);
        CommercePageModel *model = commerce->model();
        // Starts from a settled page: both conditions are needed so that the page's own first load
        // can't be mistaken for the refresh that follows the payment or redeem.
        QTRY_VERIFY_WITH_TIMEOUT(model->hint().startsWith(QStringLiteral("已加载")) && !model->busy(), kWait);
        if (how == QLatin1String("pay-early"))
            m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/device_list")},
                            {QStringLiteral("delayMs"), 1500},
                            {QStringLiteral("times"), 1}});
        if (redeem)
            model->startRedeemCard(QStringLiteral("QVK-1001-AAAA"));
        else
            model->paid(QStringLiteral("QV42"));
        // A guarded pointer: should the early page be destroyed and replaced, it turns null and
        // the later comparison fails instead of matching a reused address.
        QPointer<QWidget> early;
        if (how == QLatin1String("pay-early")) {
            // The list request is in the log but its reply is held back, so the refresh after the
            // payment is under way. Opening the devices page now puts the user there before the
            // confirmation is ready.
            QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("client/device_list")).size(), 1, kWait);
            shell->nav()->navigate(ShellPage::devices);
            early = shell->currentPage();
            QVERIFY(qobject_cast<DevicesPageView *>(early));
        }
        // Looks up the current page on every poll, since it changes during the wait. While another
        // page is on view it yields an empty string, which matches neither expected text.
        const auto banner = [shell] {
            auto *page = qobject_cast<DevicesPageView *>(shell->currentPage());
            return page ? page->bannerLabel()->text() : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(banner(), text, kWait);
        auto *devices = qobject_cast<DevicesPageView *>(shell->currentPage());
        QVERIFY(devices);
        // In this row the confirmation has to appear on the page that was already open, not on a
        // second one built for it.
        if (how == QLatin1String("pay-early"))
            QCOMPARE(static_cast<QWidget *>(devices), early.data());
        QVERIFY(devices->bannerLabel()->isVisible());
        // The notice is shown once: a later visit starts with a clear line.
        shell->nav()->navigate(ShellPage::home);
        shell->nav()->navigate(ShellPage::devices);
        devices = qobject_cast<DevicesPageView *>(shell->currentPage());
        QVERIFY(devices);
        QVERIFY(devices->bannerLabel()->text().isEmpty());
    }

    void settingsPage()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        // Together with the clock's fixed noon this gives a known start: the third card is
        // selected and previews the day look.
        rig.theme.setPref(ThemePref::follow);
        shell->nav()->navigate(ShellPage::settings);
        auto *page = qobject_cast<SettingsPageView *>(shell->currentPage());
        QVERIFY(page);
        const auto rows = page->aboutRows();
        QCOMPARE(rows.at(0), std::pair(QStringLiteral("产品"), QStringLiteral("Zelqora Linux")));
        // The third row shows the settings key and the current choice. It is read again after the
        // click on the dark card and has to have followed.
        QCOMPARE(rows.at(2).second, QStringLiteral("qv.mac.themePref · follow"));
        QVERIFY(!rows.at(3).second.isEmpty());

        // The cards come in a fixed order: 0 is dark, 1 is the day look, 2 follows the clock.
        ThemeCard *dark = page->themeCards().at(0);
        ThemeCard *follow = page->themeCards().at(2);
        QVERIFY(follow->isSelected());
        // At noon the follow card previews the day look; the fixed cards never change.
        QVERIFY(!follow->preview()->dark());
        QVERIFY(dark->preview()->dark());
        QVERIFY(!page->themeCards().at(1)->preview()->dark());
        click(dark);
        QCOMPARE(rig.theme.pref(), ThemePref::dark);
        QVERIFY(dark->isSelected() && !follow->isSelected());
        QCOMPARE(page->aboutRows().at(2).second, QStringLiteral("qv.mac.themePref · dark"));

        click(page->termsRow());
        // The settings page has a legal modal of its own, separate from the one the shell opens
        // from the account menu, with the same true and false meaning.
        QCOMPARE(page->legalPrivacy(), std::optional(false));
        QVERIFY(page->legalModal()->isVisible());
        QTest::keyClick(page->legalModal(), Qt::Key_Escape);
        QVERIFY(!page->legalPrivacy());
        click(page->privacyRow());
        QCOMPARE(page->legalPrivacy(), std::optional(true));
    }

    void closedPhoneWindowReloadsItsCard()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        const qint64 epoch = rig.store->thumbEpoch();
        // Only the signal is sent, no window is opened. The epoch is read straight after it, so
        // the store has to be updated before emit returns.
        emit QvBus::instance()->castClosed(100001);
        QCOMPARE(rig.store->thumbEpoch(), epoch + 1);
    }

    // A ticket the server has let expire ends the session as a sign-out would: the phone windows
    // close before the shell goes, the stored ticket goes, and the sign-in screen says why.
    void deadTicketReturnsToSignIn()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        openStandIn(*rig.store->ticket(), 100001);
        // Starts with an id no window has, so that the check fails if the signal never comes. The
        // slot runs while the ticket changes and records which windows are still open at that very
        // moment.
        QSet<qint64> openAtSignOut{-1};
        QObject::connect(rig.store.get(), &SessionStore::ticketChanged, rig.store.get(),
                         [&] { openAtSignOut = CastWindowManager::shared()->openIds(); });
        // The count shows that exactly one session of this user existed and was ended; with 0 the
        // rest of the test would be waiting for nothing.
        QCOMPARE(m_sim.expireSessions(QStringLiteral("demo")), 1);
        // The home page's own requests may already have met the dead ticket; if not, a refresh does.
        if (ShellView *still = rig.shell())
            click(still->topBar()->refreshChip());

        QTRY_VERIFY_WITH_TIMEOUT(rig.root->loginView(), kWait);
        QVERIFY(openAtSignOut.isEmpty());
        QVERIFY(CastWindowManager::shared()->openIds().isEmpty());
        QTRY_COMPARE(rig.root->loginView()->card()->errorLine()->text(), QStringLiteral("登录已失效"));
        QTRY_VERIFY(!rig.secrets.value(SecretStore::ticketItem()));
        QVERIFY(!rig.store->busy());
    }

    // The staff grid's question waits for the user while the session goes on: the list refresh
    // may meet a ticket that has expired meanwhile, and the shell goes with its pages. 继续开画
    // pressed as the session ends, or the question left after the page went, opens nothing.
    void gridQuestionOutlivesItsSession_data()
    {
        QTest::addColumn<bool>("answerAsItEnds");
        QTest::newRow("answered as the session ends") << true;
        QTest::newRow("shell gone first") << false;
    }
    void gridQuestionOutlivesItsSession()
    {
        QFETCH(bool, answerAsItEnds);
        Rig rig;
        CastWindowManager *windows = CastWindowManager::shared();
        // Set before signIn(), which copies it into the context. Without it the devices page would
        // have no registry to open a grid with.
        rig.windows = windows;
        ShellView *shell = rig.signIn(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123"), m_sim.apiBase());
        QVERIFY(shell);
        // Stays installed for the whole test, unlike in openStandIn(): if the grid were opened by
        // mistake at any later point, a window would really be created and show up in openIds().
        // The guard clears it on every way out.
        windows->setWindowFactory([](const Ticket &, const DeviceItem &d) { return new SessionCastWindow(d.id, nullptr); });
        const auto restore = qScopeGuard([windows] { windows->setWindowFactory({}); });
        shell->nav()->navigate(ShellPage::devices);
        QPointer<DevicesPageView> page = qobject_cast<DevicesPageView *>(shell->currentPage());
        QVERIFY(page);
        // The question is about devices that are leased to customers, so three of those are
        // picked; idle ones wouldn't call for it.
        QSet<qint64> leased;
        for (const DeviceItem &d : rig.store->devices()) {
            if (!d.leaseIdle && leased.size() < 3)
                leased.insert(d.id);
        }
        QCOMPARE(leased.size(), 3);
        page->model()->setSelected(leased);
        page->commands()->openGrid();
        // openGrid() has returned while the question is still open, so the box is found as the
        // active modal widget. The guarded pointer lets the test see later that it has been closed
        // and deleted.
        QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("将暂停在租客户的缩略图和视频"));
        QVERIFY(windows->openIds().isEmpty());

        bool answered = false;
        QObject::connect(rig.store.get(), &SessionStore::ticketChanged, rig.store.get(), [&] {
            // Presses the button in the narrow moment when the ticket is already gone but the page
            // and its question still exist. The flag is compared after the sign-out, so a row that
            // never reached this moment fails instead of passing quietly.
            if (answerAsItEnds && box && !rig.store->ticket()) {
                box->buttons().first()->click(); // 继续开画
                answered = true;
            }
        });
        QCOMPARE(m_sim.expireSessions(QStringLiteral("ops")), 1);
        QCoro::waitFor(rig.store->refreshDevices()); // the list poll meets the dead ticket
        QTRY_VERIFY_WITH_TIMEOUT(rig.root->loginView(), kWait);
        // The page has to be destroyed, not just hidden; the guarded pointer turns null only then.
        QTRY_VERIFY_WITH_TIMEOUT(!page, kWait);
        QCOMPARE(answered, answerAsItEnds);
        // A question nobody is left to ask for closes with its page.
        QTRY_VERIFY_WITH_TIMEOUT(!box, kWait);
        // A grid that was still going to open would do so from queued work, so that gets its turn
        // before the registry is declared empty.
        QVERIFY(drainQueued());
        QVERIFY(windows->openIds().isEmpty());
        QVERIFY(windows->controllerIds().isEmpty());
    }

    // An app run or an install goes on after 取消 and reports its end to the page that opened
    // it. By then the page may be gone: left for another page, or with the shell at sign-out.
    void sheetAnswerAfterItsPageWent_data()
    {
        QTest::addColumn<bool>("install");
        QTest::addColumn<bool>("signOut");
        QTest::newRow("app run, page left") << false << false;
        QTest::newRow("install, page left") << true << false;
        QTest::newRow("app run, signed out") << false << true;
        QTest::newRow("install, signed out") << true << true;
    }
    void sheetAnswerAfterItsPageWent()
    {
        QFETCH(bool, install);
        QFETCH(bool, signOut);
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        shell->nav()->navigate(ShellPage::devices);
        QPointer<DevicesPageView> page = qobject_cast<DevicesPageView *>(shell->currentPage());
        QVERIFY(page);
        // Taken by value, since the store's list may be replaced by a refresh while the test goes
        // on.
        const DeviceItem device = rig.store->devices().first();
        // Answered late, and as done whatever the session's state by then.
        const QStringList paths = install ? QStringList{QStringLiteral("client/install_app"),
                                                        QStringLiteral("client/install_plugin")}
                                          : QStringList{QStringLiteral("client/run_app")};
        for (const QString &path : paths)
            m_sim.setFault({{QStringLiteral("path"), path},
                            {QStringLiteral("body"), QStringLiteral(R"({"ok":true})")},
                            {QStringLiteral("delayMs"), 3000}});
        // Counts finished replies on the network manager itself, because neither the page nor the
        // sheet will be there to ask. Each match adds one.
        int answered = 0;
        // Serves as the connection's context. It is declared after the counter and after the Rig,
        // so it is destroyed before them, and the lambda can't run on variables that are gone.
        QObject counter;
        connect(rig.api.session(), &QNetworkAccessManager::finished, &counter, [&](QNetworkReply *r) {
            for (const QString &path : paths)
                answered += r->url().path().endsWith(path);
        });

        ThemedSheet *sheet = nullptr;
        if (install) {
            page->commands()->handle(DeviceCardAction::install, device);
            auto *shelf = qobject_cast<PkgShelfSheet *>(page->presentations()->pkgSheet());
            QVERIFY(shelf);
            // Both conditions are needed: the sheet may be idle before its list has arrived, and
            // the first row is picked right after this.
            QTRY_VERIFY_WITH_TIMEOUT(!shelf->busy() && !shelf->rows().isEmpty(), kWait);
            shelf->pick(shelf->rows().first().key);
            click(shelf->installButton());
            sheet = shelf;
        } else {
            page->commands()->handle(DeviceCardAction::run, device);
            auto *apps = qobject_cast<AppPickSheet *>(page->presentations()->appPickSheet());
            QVERIFY(apps);
            QTRY_VERIFY_WITH_TIMEOUT(!apps->busy(), kWait);
            // A package name typed by hand, so the run doesn't depend on which apps the simulator
            // lists.
            apps->setManual(QStringLiteral("com.example.app"));
            click(apps->submitButton());
            sheet = apps;
        }
        // An install may go out on either of its two paths, so a request on one of them is enough.
        // Only after this is there a running job that can outlive the sheet.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(paths.cbegin(), paths.cend(),
                                             [&](const QString &path) { return !requests(path).isEmpty(); }),
                                 kWait);
        QPointer<QWidget> gone(sheet);
        click(install ? qobject_cast<PkgShelfSheet *>(sheet)->cancelButton()
                      : qobject_cast<AppPickSheet *>(sheet)->cancelButton());
        QVERIFY(!page->model()->pkgOpen() && !page->model()->appPickOpen());

        if (signOut) {
            choose(shell, QStringLiteral("logout"));
            QTRY_VERIFY_WITH_TIMEOUT(rig.root->loginView(), kWait);
        } else {
            click(shell->sideBar()->row(ShellPage::home));
        }
        // Both have to be destroyed before the held-back reply comes in; the next check makes sure
        // that it hasn't come yet, three seconds being the time available.
        QTRY_VERIFY_WITH_TIMEOUT(!page && !gone, kWait);
        QVERIFY2(answered == 0, "the answer came before the page went: nothing was tried");
        // The run still ends and reports, with nobody left to tell.
        QTRY_COMPARE_WITH_TIMEOUT(answered, 1, kWait);
        // Whatever the late reply sets off gets its turn here, while a callback into the destroyed
        // page or sheet would still bring this test down.
        QVERIFY(drainQueued());
        // After a sign-out the shell pointer is dead, so the page is only looked at when the shell
        // is still there.
        if (!signOut)
            QVERIFY(qobject_cast<HomePageView *>(shell->currentPage()));
    }

    void signOutFromTheMenu()
    {
        Rig rig;
        ShellView *shell = signInDemo(rig);
        QVERIFY(shell);
        // Put in place so that the end of the test can show that the filter doesn't carry over to
        // the next shell.
        shell->nav()->setDeviceFilter(QStringLiteral("abc"));
        openStandIn(*rig.store->ticket(), 100002);
        openStandIn(*rig.store->ticket(), 100003);
        CastWindowManager *windows = CastWindowManager::shared();
        QCOMPARE(windows->toggleSync(), QStringLiteral("同步中 · 点主控画面，其它开窗会跟"));
        choose(shell, QStringLiteral("logout"));
        // Phone windows close at once, before the sign-out has even reached the server, and
        // synchronisation goes with them: the next account starts without it.
        QVERIFY(windows->openIds().isEmpty());
        QVERIFY(!windows->syncOn());
        QCOMPARE(windows->groupInfo(), QString());
        // The ticket is still there although the windows are already closed, which fixes the
        // order: windows first, then the sign-out at the server, then the ticket.
        QVERIFY(rig.store->ticket());
        QTRY_VERIFY_WITH_TIMEOUT(rig.root->loginView(), kWait);
        QCOMPARE(requests(QStringLiteral("userlogout")).size(), 1);
        // Signing in again starts a fresh shell.
        QCoro::waitFor(rig.store->login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"),
                                        m_sim.apiBase()));
        // The old shell went with the sign-out, so the new one is fetched from the Rig each time
        // and the earlier pointer isn't used again.
        QTRY_VERIFY(rig.shell());
        QCOMPARE(rig.shell()->nav()->page(), ShellPage::home);
        QVERIFY(rig.shell()->nav()->deviceFilter().isEmpty());
        QVERIFY(rig.shell()->topBar()->search()->edit()->text().isEmpty());
    }
};

// Provides main() with a QApplication. The test class is declared in this source file and not in a
// header, so the moc output has to be included below it.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"

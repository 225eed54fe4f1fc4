// Phone windows under Xvfb against zelqora-sim: the window's chrome and live labels, the
// synchronised look, the user's resize, mirroring across three windows and closing.
#include "SimProcess.h"

#include "api/CtrlPaths.h"
#include "api/QvApi.h"
#include "bus/QvBus.h"
#include "cast/DualCast.h"
#include "sheets/AppPickSheet.h"
#include "sheets/PkgShelfSheet.h"
#include "sheets/SheetButton.h"
#include "windows/CastControls.h"
#include "windows/CastWindowManager.h"
#include "windows/CloudPhoneWindowController.h"
#include "windows/MainWindowExit.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QTemporaryDir>
#include <QCoroTask>
#include <QJsonArray>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {
// The ids also appear as literals in expected titles and request fields, such as "iPhone(100001)"
// and "100001", so a change here has to be made there too.
constexpr qint64 kPhoneA = 100001;
constexpr qint64 kPhoneB = 100002;
constexpr qint64 kPhoneC = 100003;
// Milliseconds, an upper bound: the QTRY macros go on as soon as their condition holds, so a long
// limit costs time only when a test fails.
constexpr int kWait = 15000;

// Reads up to the terminating zero, so the Chinese labels can stand in the tests as plain u""
// literals.
QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Sets the id and the name and leaves the rest of the item at its defaults. With an empty name the
// window's top bar shows the id instead.
DeviceItem phone(qint64 id, const QString &name = QString())
{
    DeviceItem d;
    d.id = id;
    d.name = name;
    return d;
}

// Delivers the event straight to the widget, and its handlers have run when this returns. `at` is
// in the widget's own coordinates. `button` is the one that changed and `held` the state after the
// change: a left press is Left/Left, a move NoButton/Left, the release Left/NoButton.
void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
// The text a grid reports at once ("<later>" while it asks first).
QString gridText(CastWindowManager *m, const Ticket &ticket, const QList<DeviceItem> &devices, int cols, int rows)
{
    // The placeholder is still there if the callback has not run when openGrid returns, so
    // comparing the result with a real text also proves that the grid answered within the call.
    QString text = QStringLiteral("<later>");
    m->openGrid({ticket, devices, cols, rows, {}, nullptr, {}, [&text](const QString &t) { text = t; }});
    return text;
}
} // namespace

// One simulator and one QvApi serve the whole run, and the window manager is shared by the
// process. Tests stay independent because init() resets the simulator and signs in again, while
// cleanup() closes the windows and turns synchronisation off. A test that changes anything else on
// these shared objects has to put it back itself.
class TstCastWindow : public QObject
{
    Q_OBJECT

    CastWindowManager *m = CastWindowManager::shared();

    // Opens the phone with the ticket from init(), and with an empty list of phones to switch
    // between. The cast yields null when the manager returns no window, so tests that do not check
    // the result rely on the open having succeeded.
    CloudPhoneWindowController *open(qint64 id, const QString &name = QString())
    {
        return dynamic_cast<CloudPhoneWindowController *>(m->openReturning(m_demo, phone(id, name), {}, true));
    }

    // Every call fetches the media state anew, so this can be polled inside a QTRY macro. A
    // connected window has two entries here, and a closed one ends with none.
    QJsonArray socketsOf(qint64 id)
    {
        QJsonArray out;
        const QJsonObject state = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/media/state"));
        for (const QJsonValue &v : state.value(QLatin1String("sockets")).toArray()) {
            if (v.toObject().value(QLatin1String("deviceId")).toInteger() == id)
                out.append(v);
        }
        return out;
    }

    // Keeps the simulator's order and the text as received, so comparing two phones' lists checks
    // the content and the sequence of their touches together.
    QStringList rawTouches(qint64 id)
    {
        QStringList out;
        const QJsonObject state = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/media/state"));
        for (const QJsonValue &v : state.value(QLatin1String("touches")).toArray()) {
            if (v.toObject().value(QLatin1String("deviceId")).toInteger() == id)
                out << v.toObject().value(QLatin1String("raw")).toString();
        }
        return out;
    }

    // Matches the whole path, without a leading slash, as in "websocket/stop". The log reaches
    // back to the last clearLog(), so a test that counts requests clears it just before the
    // action.
    QList<QJsonObject> requests(const QString &path)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : m_sim.log()) {
            if (v.toObject().value(QLatin1String("path")).toString() == path)
                out << v.toObject();
        }
        return out;
    }

private slots:
    // The simulator has to be running before its environment is exported, and both come before
    // QvApi is made, so the client starts with those settings in place.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
        m_api = std::make_unique<QvApi>();
        m_api->setRequestTimeoutMs(15000);
    }

    void init()
    {
        // The reset comes before the sign-in and the log is cleared after it, so nothing the
        // sign-in logged is counted by a test.
        m_sim.reset();
        m_demo = QCoro::waitFor(m_api->loginPersonal(m_sim.apiBase(), QStringLiteral("demo"), QStringLiteral("demo123")));
        m_sim.clearLog();
        // Builds the windows with the software backend, on the test's own client. They get a plain
        // pointer to it, so m_api has to outlive every window opened here.
        m->setWindowFactory([this](const Ticket &t, const DeviceItem &d) {
            return new CloudPhoneWindowController(t, d, m_api.get(), {CastRenderBackend::Software});
        });
    }

    // The manager outlives each test, so a window or a synchronisation left on would reach the
    // next one. The short wait runs the event loop for what the closed windows still have to
    // finish.
    void cleanup()
    {
        m->closeAll();
        m->setSync(false);
        QTest::qWait(50);
    }

    // The factory holds this test object's pointer while the manager is shared, so it is taken out
    // before the object goes.
    void cleanupTestCase() { m->setWindowFactory({}); }

    // An unnamed phone: title and top bar fall back to its id; chips, rail, labels and size as new.
    void newWindow()
    {
        // The labels are read before the test's first wait, so they show the window as it was
        // built, not after an answer from the simulator has changed them.
        CloudPhoneWindowController *w = open(kPhoneA);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), S(u"iPhone(100001)"));
        QCOMPARE(w->titleField()->text(), S(u"iPhone(100001)"));
        QCOMPARE(w->masterBtn()->text(), S(u"主控"));
        QCOMPARE(w->syncBtn()->text(), S(u"同步"));
        QCOMPARE(w->latField()->text(), S(u"—ms"));
        QCOMPARE(w->qualityBtn()->text(), S(u"标清"));
        QCOMPARE(w->pinBtn()->toolTip(), S(u"置顶"));
        // Collected in button order and compared as whole lists, so a missing, added or moved
        // button fails, as does a tooltip that differs from its button's text.
        QStringList titles, tips;
        for (CastRailButton *b : w->railButtons()) {
            titles << b->text();
            tips << b->toolTip();
        }
        const QStringList rail{S(u"设置"), S(u"应用"), S(u"切换"), S(u"旋转"), S(u"粘贴"), S(u"主页"), S(u"多任务")};
        QCOMPARE(titles, rail);
        QCOMPARE(tips, rail);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->size(), QSize(390, 640));
        QCOMPARE(w->phoneView()->size(), QSize(330, 594)); // the 340 × 604 slot less its 5-point margin
        QTRY_COMPARE_WITH_TIMEOUT(w->statusField()->text(), S(u"已出画"), kWait);

        // Applied to the window directly because the manager refuses to switch synchronisation on
        // with a single phone open, as syncChip shows. This checks the look alone.
        w->applyShellSync(true);
        QCOMPARE(w->syncBtn()->text(), S(u"同步·开"));
        QCOMPARE(w->syncBtn()->tint(), CastColors::amber);
        QCOMPARE(w->statusField()->text(), S(u"同步已开"));
        w->applyShellSync(false);
        QCOMPARE(w->syncBtn()->text(), S(u"同步"));
        QCOMPARE(w->statusField()->text(), S(u"同步已关"));

        // The given name goes to the top bar only; the window title keeps the id.
        CloudPhoneWindowController *named = open(kPhoneB, S(u"测试机"));
        QCOMPARE(named->titleField()->text(), S(u"测试机"));
        QCOMPARE(named->windowTitle(), S(u"iPhone(100002)"));
    }

    // A drag of the bottom edge to 700 (the window system's resize, not the window's own) settles
    // at 424 × 702; tiling may set any size.
    void userResizeSnaps()
    {
        CloudPhoneWindowController *w = open(kPhoneA);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The opening size has to be reached first, so that the resize below is the only change
        // under way.
        QTRY_COMPARE(w->size(), QSize(390, 640));
        w->windowHandle()->resize(390, 700);
        // Only the height was dragged, and the width follows it to keep the phone's shape. The
        // view grows from 340 to 374 points wide, and with the 50 points beside it the window is
        // 374 + 50 = 424 wide. The height ends at 702, the shape's height at that width, not at
        // the 700 asked for.
        QTRY_COMPARE(w->size(), QSize(424, 702));
        QCOMPARE(w->viewW(), 374);
        m->tile();
        QTRY_VERIFY(w->size() != QSize(424, 702));
        // The size has already changed to the tile. The wait gives a snap back to the phone's
        // shape time to show before the width is read.
        QTest::qWait(200);
        QVERIFY(w->size().width() > 1000); // one window: the whole available area, not snapped back
    }

    // On the real screen (1920 × 1080, no window manager): grid cells of 318 × 506 with compact
    // 310 × 498 windows, then tiling two windows side by side.
    void gridAndTileOnTheScreen()
    {
        // The text counts the phones opened, 2, and not the 3 cells of the grid.
        QCOMPARE(gridText(m, m_demo, {phone(kPhoneA), phone(kPhoneB)}, 3, 1), S(u"已网格开画 2 台（3×1）"));
        auto *a = dynamic_cast<CloudPhoneWindowController *>(m->controller(kPhoneA));
        auto *b = dynamic_cast<CloudPhoneWindowController *>(m->controller(kPhoneB));
        QVERIFY(QTest::qWaitForWindowExposed(a) && QTest::qWaitForWindowExposed(b));
        // Each window sits 4 points inside its cell: 318 - 8 = 310 wide and 506 - 8 = 498 high.
        // The second cell starts at x = 318, so its window is at 318 + 4 = 322. The view is 310 -
        // 50 = 260 wide.
        QTRY_COMPARE(a->frameGeometry(), QRect(4, 4, 310, 498));
        QTRY_COMPARE(b->frameGeometry(), QRect(322, 4, 310, 498));
        QCOMPARE(a->viewW(), 260);
        m->tile();
        // Two windows share the screen as two columns of 1920 / 2 = 960 at full height. Unlike
        // grid cells, tiles leave no gap.
        QTRY_COMPARE(a->frameGeometry(), QRect(0, 0, 960, 1080));
        QTRY_COMPARE(b->frameGeometry(), QRect(960, 0, 960, 1080));
    }

    // Synchronisation on: a touch on one window reaches the others unchanged; a window whose
    // control socket is down gets nothing.
    void mirroring()
    {
        CloudPhoneWindowController *a = open(kPhoneA);
        CloudPhoneWindowController *b = open(kPhoneB);
        CloudPhoneWindowController *c = open(kPhoneC);
        // All three are waited for before synchronisation goes on, so a touch that does not arrive
        // later cannot be put down to a window still connecting.
        QTRY_VERIFY_WITH_TIMEOUT(a->dual()->framed() && b->dual()->framed() && c->dual()->framed(), kWait);
        QCOMPARE(m->toggleSync(), S(u"同步中 · 点主控画面，其它开窗会跟"));
        // New control connections are refused before phone C's sockets are dropped. The other way
        // round, C could connect again in between and receive the touches. The connections A and B
        // already have go on working.
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"),
                      {{QStringLiteral("ack"), QJsonObject{{QStringLiteral("refuse"), true}}}});
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"),
                      {{QStringLiteral("deviceId"), kPhoneC}, {QStringLiteral("drop"), true}});
        QTRY_VERIFY_WITH_TIMEOUT(c->statusField()->text().contains(S(u"重连")), kWait);

        // The view takes its time from this variable, in microseconds, so the gap between press
        // and move is 20 ms however fast the test runs. The release carries the same time as the
        // move.
        qint64 clockUs = 0;
        a->phoneView()->setMonotonicClock([&clockUs] { return clockUs; });
        DizIdoroPhoneView *view = a->phoneView();
        mouse(view, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton, Qt::LeftButton);
        clockUs += 20000;
        mouse(view, QEvent::MouseMove, QPointF(120, 110), Qt::NoButton, Qt::LeftButton);
        mouse(view, QEvent::MouseButtonRelease, QPointF(120, 110), Qt::LeftButton, Qt::NoButton);
        // Press, move and release make three touches. The wait is on B because its touches are
        // passed on from A's window; once B has all three, A's own are compared with them.
        QTRY_COMPARE_WITH_TIMEOUT(rawTouches(kPhoneB).size(), 3, kWait);
        QCOMPARE(rawTouches(kPhoneA).size(), 3);
        QCOMPARE(rawTouches(kPhoneB), rawTouches(kPhoneA));
        // That nothing arrives cannot be waited for as a condition, so a touch wrongly sent to C
        // gets this long to show up.
        QTest::qWait(200);
        QVERIFY(rawTouches(kPhoneC).isEmpty());
    }

    // Closing stops the phone's stream on the server and closes both of its sockets.
    void closing()
    {
        // The window leaves the manager's list as soon as castClosed is sent. The stop request and
        // the closing of the sockets reach the server later, so each has its own wait.
        CloudPhoneWindowController *w = open(kPhoneA);
        QTRY_VERIFY_WITH_TIMEOUT(w->dual()->framed(), kWait);
        QCOMPARE(socketsOf(kPhoneA).size(), 2);
        m_sim.clearLog();
        // Connected before the close, or a signal sent from within close() would be missed.
        QSignalSpy closed(QvBus::instance(), &QvBus::castClosed);
        w->close();
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(m->openIds().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("websocket/stop")).size(), 1, kWait);
        const QJsonObject stop = requests(QStringLiteral("websocket/stop")).first();
        QCOMPARE(stop.value(QLatin1String("fields")).toObject().value(QLatin1String("id")).toString(), QStringLiteral("100001"));
        QTRY_COMPARE_WITH_TIMEOUT(socketsOf(kPhoneA).size(), 0, kWait);
    }

    // Closing the main window closes every phone window, lets their streams' stops reach the
    // server, and only then ends the program.
    void mainWindowCloseEndsTheProgram()
    {
        // Closing may delete the windows, so they are held by guarded pointers. The checks at the
        // end accept a window that is gone as well as one that is hidden.
        QPointer<CloudPhoneWindowController> a = open(kPhoneA);
        QPointer<CloudPhoneWindowController> b = open(kPhoneB);
        QTRY_VERIFY_WITH_TIMEOUT(a->dual()->framed() && b->dual()->framed(), kWait);
        QMainWindow main;
        main.setGeometry(700, 100, 400, 300);
        int quits = 0;
        // Taken inside the quit callback, so it tells how many stops the server had at that
        // moment: two, one for each phone. The start value -1 cannot be mistaken for a quit that
        // came before any stop.
        qsizetype stopsAtQuit = -1;
        new MainWindowExit(&main, m_api->session(), [&] {
            ++quits;
            stopsAtQuit = requests(QStringLiteral("websocket/stop")).size();
        });
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed()); // phone windows alone never end it
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        m_sim.clearLog();
        main.close();
        QTRY_COMPARE_WITH_TIMEOUT(quits, 1, kWait);
        QCOMPARE(stopsAtQuit, 2);
        QVERIFY(m->openIds().isEmpty());
        QVERIFY(!a || !a->isVisible());
        QVERIFY(!b || !b->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(socketsOf(kPhoneA).size() + socketsOf(kPhoneB).size(), 0, kWait);
        // Looked at again once the sockets are gone, so a second quit set off by a late answer
        // would be caught.
        QCOMPARE(quits, 1);
        // MainWindowExit switched this off for the whole application, so it is put back for the
        // tests that follow.
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    // Every device command of the window reaches its role's endpoint with the phone's id four
    // ways; the status names the command by its title.
    void deviceCommands_data()
    {
        QTest::addColumn<bool>("staff");
        QTest::newRow("personal") << false;
        QTest::newRow("staff") << true;
    }

    void deviceCommands()
    {
        QFETCH(bool, staff);
        // The staff sign-in happens here, after init() cleared the log, but every case below
        // clears it again before it counts.
        const Ticket ticket = staff ? QCoro::waitFor(m_api->loginStaff(m_sim.apiBase(), QStringLiteral("ops"), QStringLiteral("ops123")))
                                    : m_demo;
        auto *w = dynamic_cast<CloudPhoneWindowController *>(m->openReturning(ticket, phone(kPhoneA), {}, true));
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->dual()->framed(), kWait);
        const Role role = staff ? Role::staff : Role::personal;
        // The loop below takes its expected paths from resolve() itself. Comparing one action with
        // literal paths first makes sure that the two roles really lead to different endpoints.
        QCOMPARE(CtrlPaths::resolve(QStringLiteral("reboot"), role), staff ? S(u"device.reboot.json") : S(u"client/reboot"));
        struct Case
        {
            // `run` triggers the command, `action` is resolved to the path it should reach, and
            // `status` is the text expected once the answer is in.
            std::function<void()> run;
            QString action;
            QString status;
        };
        const QList<CastDarkMenu::Item> settings = w->settingsItems();
        // The cases pick menu rows by position, so the size and the separator at 3 are checked
        // first. A row added or moved has to be followed in the indices below.
        QCOMPARE(settings.size(), 6);
        QVERIFY(settings[3].isSeparator());
        const QList<Case> cases{{settings[4].action, QStringLiteral("reboot"), S(u"重启已下发")},
                                {settings[1].action, QStringLiteral("clear_bg"), S(u"清理后台已下发")},
                                {settings[5].action, QStringLiteral("client/control_center_show"), S(u"控制中心已下发")},
                                {[w] { w->onHome(); }, QStringLiteral("home"), S(u"主页已下发")},
                                {[w] { w->onTasks(); }, QStringLiteral("two_home"), S(u"多任务已下发")}};
        for (const Case &c : cases) {
            // The log and the status line are both emptied for each case, so neither a request nor
            // a text left by the previous command can satisfy the checks.
            m_sim.clearLog();
            w->setStatusText(QString());
            c.run();
            QTRY_COMPARE_WITH_TIMEOUT(w->statusField()->text(), c.status, kWait);
            const QString path = CtrlPaths::resolve(c.action, role);
            const QList<QJsonObject> hits = requests(path);
            QVERIFY2(hits.size() == 1, qPrintable(path));
            if (c.action == QLatin1String("home"))
                continue; // the client's own home call
            const QJsonObject fields = hits.first().value(QLatin1String("fields")).toObject();
            // The test asks for the id within each field's text, which fits a field with a single
            // id as well as one written as a list.
            for (const char *key : {"id", "sbid", "ids", "sbids"})
                QVERIFY2(fields.value(QLatin1String(key)).toString().contains(QStringLiteral("100001")), key);
        }
    }

    // Rotating twice: unlock then lock, "已横屏" then "已竖屏", landscape 654 × 376, then 390 × 640.
    void rotateTwice()
    {
        // Turning swaps the sides of the 340 × 604 slot while the 50 points beside it and the 36
        // above and below stay: 604 + 50 = 654 by 340 + 36 = 376. Turned back, it is 340 + 50 =
        // 390 by 604 + 36 = 640.
        CloudPhoneWindowController *w = open(kPhoneA);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(w->dual()->framed(), kWait);
        m_sim.clearLog();
        w->onRotate();
        // This text is set within onRotate(), before the phone has answered. The one waited for
        // below replaces it when the command's answer arrives.
        QCOMPARE(w->statusField()->text(), S(u"已横屏"));
        QVERIFY(w->phoneView()->landscape());
        QTRY_COMPARE(w->size(), QSize(654, 376));
        // The first command's answer is awaited before turning back, so the order of the two
        // requests in the log is certain.
        QTRY_COMPARE_WITH_TIMEOUT(w->statusField()->text(), S(u"横屏已下发"), kWait);
        w->onRotate();
        QCOMPARE(w->statusField()->text(), S(u"已竖屏"));
        QTRY_COMPARE(w->size(), QSize(390, 640));
        QCOMPARE(w->viewW(), 340);
        QTRY_COMPARE_WITH_TIMEOUT(w->statusField()->text(), S(u"竖屏锁已下发"), kWait);
        QStringList paths;
        for (const QJsonValue &v : m_sim.log())
            paths << v.toObject().value(QLatin1String("path")).toString();
        // The whole log is compared, so any further request made by the two turns would fail this
        // as well.
        QCOMPARE(paths, (QStringList{CtrlPaths::resolve(QStringLiteral("unlock_orientation"), Role::personal),
                                     CtrlPaths::resolve(QStringLiteral("lock_orientation"), Role::personal)}));
    }

    // A turned window taken into a grid turns back as its rotate button does: the phone is told.
    void gridTurnsBackWithThePhone()
    {
        // Both phones are open beforehand and `a` is still used after the grid, so this also
        // relies on the grid taking over open windows instead of replacing them.
        CloudPhoneWindowController *a = open(kPhoneA);
        QVERIFY(open(kPhoneB));
        QTRY_VERIFY_WITH_TIMEOUT(a->dual()->framed(), kWait);
        a->onRotate();
        QTRY_COMPARE_WITH_TIMEOUT(a->statusField()->text(), S(u"横屏已下发"), kWait);
        // Cleared once the turn to landscape has been answered; otherwise its own unlock request
        // would be found by the check below that there is none.
        m_sim.clearLog();
        QCOMPARE(gridText(m, m_demo, {phone(kPhoneA), phone(kPhoneB)}, 3, 1), S(u"已网格开画 2 台（3×1）"));
        // The window has turned by the time openGrid returns; the phone's answer is waited for
        // separately.
        QVERIFY(!a->landscape());
        QCOMPARE(a->viewW(), 260);
        QTRY_COMPARE_WITH_TIMEOUT(a->statusField()->text(), S(u"竖屏锁已下发"), kWait);
        const QString lock = CtrlPaths::resolve(QStringLiteral("lock_orientation"), Role::personal);
        QCOMPARE(requests(lock).size(), 1);
        QVERIFY(requests(CtrlPaths::resolve(QStringLiteral("unlock_orientation"), Role::personal)).isEmpty());
        const QJsonObject fields = requests(lock).first().value(QLatin1String("fields")).toObject();
        QCOMPARE(fields.value(QLatin1String("id")).toString(), QStringLiteral("100001"));
    }

    // 标清 checked on a new window; choosing it again asks the gateway for the stream anew.
    void qualityMenu()
    {
        CloudPhoneWindowController *w = open(kPhoneA);
        QTRY_VERIFY_WITH_TIMEOUT(w->dual()->framed(), kWait);
        const QList<CastDarkMenu::Item> rows = w->qualityItems();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].title, S(u"低清"));
        QCOMPARE(rows[1].title, S(u"标清"));
        QCOMPARE(rows[2].title, S(u"超清"));
        QCOMPARE((QList<bool>{rows[0].checked, rows[1].checked, rows[2].checked}), (QList<bool>{false, true, false}));
        // Stream requests seen by the gateway: of the live video socket, plus one per earlier socket.
        const auto connects = [&] {
            return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/media/state")).value(QLatin1String("connects")).toInt();
        };
        // Gives 0 while the phone has no video socket, as between two connections, so a fall in
        // this number does not mean that a request was lost.
        const auto videoStreamRequests = [&] {
            for (const QJsonValue &v : socketsOf(kPhoneA)) {
                if (v.toObject().value(QLatin1String("role")).toString() == QLatin1String("video"))
                    return v.toObject().value(QLatin1String("streamRequests")).toInt();
            }
            return 0;
        };
        const int connectsBefore = connects();
        const int requestsBefore = videoStreamRequests();
        QVERIFY(requestsBefore >= 1);
        // Opens the menu to see that the panel carries the same check mark. It is then dismissed,
        // and the choice is made through the row's action taken earlier.
        w->onQuality();
        QVERIFY(CastDarkMenu::panel());
        const auto items = CastDarkMenu::panel()->items();
        QVERIFY(items[1].checked);
        CastDarkMenu::dismiss();
        rows[1].action();
        QCOMPARE(w->statusField()->text(), S(u"清晰度 · 标清"));
        QCOMPARE(w->qualityBtn()->text(), S(u"标清"));
        // A renewed choice may open a new connection, whose own count starts afresh, or ask again
        // on the same socket. Either counts as a new request. The next wait then makes sure that
        // the live socket has one.
        QTRY_VERIFY_WITH_TIMEOUT(connects() > connectsBefore || videoStreamRequests() > requestsBefore, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(videoStreamRequests() >= 1, kWait);
        rows[2].action();
        QCOMPARE(w->qualityBtn()->text(), S(u"超清"));
        QVERIFY(w->qualityItems()[2].checked);
    }

    // An empty clipboard is reported on the status line. The log is cleared after that, so the
    // single paste request counted at the end belongs to the text.
    void paste()
    {
        CloudPhoneWindowController *w = open(kPhoneA);
        QTRY_VERIFY_WITH_TIMEOUT(w->dual()->framed(), kWait);
        QGuiApplication::clipboard()->clear();
        w->onPaste();
        QTRY_COMPARE_WITH_TIMEOUT(w->statusField()->text(), S(u"剪贴板是空的"), kWait);
        m_sim.clearLog();
        QGuiApplication::clipboard()->setText(S(u"你好 zelqora"));
        w->onPaste();
        QTRY_COMPARE_WITH_TIMEOUT(w->statusField()->text(), S(u"已发送到云机"), kWait);
        QCOMPARE(requests(CtrlPaths::resolve(QStringLiteral("paste"), Role::personal)).size(), 1);
    }

    // The screenshot lands under the pictures folder, its name on the status line, the file handed
    // to the opener; a failing one shows the error and opens nothing.
    void screenshot()
    {
        QTemporaryDir pictures;
        // The client is shared by all the tests and this folder is deleted when the test returns,
        // so the setting is emptied again at the end.
        m_api->setPicturesFolder(pictures.path());
        CloudPhoneWindowController *w = open(kPhoneA);
        QList<QUrl> opened;
        // Stands in for the desktop's opener, so no viewer is started. Its call also tells the
        // test that the screenshot has been written.
        w->setFileOpener([&opened](const QUrl &u) { opened << u; });
        QTRY_VERIFY_WITH_TIMEOUT(w->dual()->framed(), kWait);
        QCOMPARE(w->settingsItems()[0].title, S(u"截图"));
        w->settingsItems()[0].action();
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kWait);
        const QFileInfo file(opened.first().toLocalFile());
        QVERIFY(file.exists());
        QVERIFY(file.absoluteFilePath().startsWith(pictures.path()));
        QCOMPARE(w->statusField()->text(), S(u"已保存 ") + file.fileName());

        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/fault"),
                      {{QStringLiteral("route"), QStringLiteral("*")}, {QStringLiteral("mode"), QStringLiteral("404")}});
        // A marker text: any other text shows that the failed screenshot has reported, and the
        // checks below then make sure that it reported neither success nor an empty line.
        w->setStatusText(QStringLiteral("x"));
        w->snapshot();
        QTRY_VERIFY_WITH_TIMEOUT(w->statusField()->text() != QStringLiteral("x"), kWait);
        QVERIFY(!w->statusField()->text().startsWith(S(u"已保存")));
        QVERIFY(!w->statusField()->text().isEmpty());
        QTest::qWait(100);
        QCOMPARE(opened.size(), 1);
        m_api->setPicturesFolder(QString());
    }

    // 上一台 in the first phone's window closes it and opens the last phone.
    void switchToPrevious()
    {
        // The order of this list decides what previous and next mean. From the first entry,
        // previous wraps round to the last, so phone A gives way to phone C.
        const QList<DeviceItem> dir{phone(kPhoneA), phone(kPhoneB), phone(kPhoneC)};
        auto *w = dynamic_cast<CloudPhoneWindowController *>(m->openReturning(m_demo, dir[0], dir, false));
        QVERIFY(w);
        QCOMPARE(w->switchItems()[0].title, S(u"上一台"));
        QCOMPARE(w->switchItems()[1].title, S(u"下一台"));
        w->switchItems()[0].action();
        QCOMPARE(m->controllerIds(), QList<qint64>{kPhoneC});
        QVERIFY(!w->isVisible());
    }

    // Takes the three app sheets in turn: install runs to its end and closes itself, uninstall is
    // cancelled, and launch is left open for cleanup() to close with its window.
    void sheets()
    {
        CloudPhoneWindowController *w = open(kPhoneA);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QList<CastDarkMenu::Item> apps = w->appsItems();
        QCOMPARE((QStringList{apps[0].title, apps[1].title, apps[2].title}),
                 (QStringList{S(u"安装应用"), S(u"启动应用"), S(u"卸载应用")}));
        apps[0].action();
        QPointer<QvSheet> sheet = w->pkgSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->windowTitle(), S(u"安装应用"));
        // Modal to its parent alone, so the sheet blocks this phone's window and leaves the others
        // usable.
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->parentWidget(), w);
        QTRY_COMPARE(sheet->width(), 540);
        QVERIFY(sheet->height() >= 460); // taller content is shown whole
        auto *shelf = qobject_cast<PkgShelfSheet *>(sheet.data());
        QVERIFY(shelf);
        QTRY_VERIFY_WITH_TIMEOUT(!shelf->rows().isEmpty(), kWait);
        shelf->pick(shelf->rows().first().key);
        shelf->startInstall();
        // The window lets go of the sheet first and the object is deleted later, so the guarded
        // pointer has a wait of its own below.
        QTRY_VERIFY_WITH_TIMEOUT(!w->pkgSheet(), kWait);
        QVERIFY(!w->statusField()->text().isEmpty());
        QVERIFY(w->statusField()->text() != S(u"已出画"));
        QTRY_VERIFY(!sheet);

        apps[2].action();
        QCOMPARE(w->pkgSheet()->windowTitle(), S(u"卸载应用"));
        QTRY_COMPARE(w->pkgSheet()->width(), 540);
        QVERIFY(w->pkgSheet()->height() >= 480);
        // Sends the signal directly, without a click on the cancel button. The window must have
        // let go of the sheet by the time the emit returns.
        emit w->pkgSheet()->cancelRequested();
        QVERIFY(!w->pkgSheet());
        apps[1].action();
        QCOMPARE(w->pkgSheet()->windowTitle(), S(u"启动应用"));
    }

    // An app run answering after its sheet was cancelled reports in the status line, and leaves
    // the sheet opened since then alone.
    void lateAnswerLeavesANewerSheet()
    {
        CloudPhoneWindowController *w = open(kPhoneA);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The answer is held back for 800 ms, long enough for the first sheet to be cancelled and
        // the next one opened before it arrives.
        m_sim.setFault({{S(u"path"), S(u"client/run_app")}, {S(u"body"), S(u"{\"ok\":true}")}, {S(u"delayMs"), 800}});
        const QList<CastDarkMenu::Item> apps = w->appsItems();
        apps[1].action();
        auto *first = qobject_cast<AppPickSheet *>(w->pkgSheet());
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(!first->busy(), kWait);
        first->setManual(S(u"com.example.app"));
        // Submit and cancel follow each other without a return to the event loop, so the answer
        // cannot come in between.
        first->submitButton()->click();
        first->cancelButton()->click();
        QVERIFY(!w->pkgSheet());
        apps[0].action();
        QPointer<QvSheet> second = w->pkgSheet();
        QVERIFY(second);
        QTRY_COMPARE_WITH_TIMEOUT(w->statusField()->text(), S(u"启动应用已下发 · com.example.app"), kWait);
        // The late answer belongs to the first sheet. If its handler closed whatever sheet the
        // window has now, this one would be gone.
        QCOMPARE(w->pkgSheet(), second.data());
        QVERIFY(second->isVisible());
    }

    // A notice (the phone is held for maintenance) is shown, not waited for: nothing is left
    // waiting under it, so a page or view that goes meanwhile is not returned into.
    // A notice is not waited for, yet it stays modal like a question: while either is up, a click
    // on the main window or on a phone window does not get through.
    void alertsAreModalButNotWaitedFor()
    {
        QPushButton main(QStringLiteral("main window"));
        int clicks = 0;
        connect(&main, &QPushButton::clicked, this, [&clicks] { ++clicks; });
        main.resize(300, 200);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        CloudPhoneWindowController *w = open(kPhoneB);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QSignalSpy chip(w->syncBtn(), &QAbstractButton::clicked);
        // The clicks go to the native windows, so they pass through Qt's input handling, where a
        // modal dialog blocks them. Sent straight to the widgets they would miss that block. The
        // point 150, 100 is the middle of the 300 × 200 button.
        const auto clickThrough = [&] {
            QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, QPoint(150, 100));
            QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                              w->syncBtn()->mapTo(w, w->syncBtn()->rect().center()));
        };

        // Reports every phone as held until it is taken out again below. cleanup() does not reset
        // it, and the later parts of this test need it gone.
        m->setPrivacyCheck([](qint64) { return true; });
        bool answeredInside = false;
        // It can fire only if openReturning runs an event loop of its own. In that case it closes
        // the notice, so the test fails with a message where it would otherwise hang.
        QTimer answer; // answers the notice if the call waits for it
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                answeredInside = true;
                box->buttons().first()->click();
            }
        });
        answer.start(20);
        CastWindowPort *held = m->openReturning(m_demo, phone(kPhoneA), {}, false);
        // Stopped before the next wait, or it would answer the notice that the test is about to
        // examine.
        answer.stop();
        m->setPrivacyCheck({});
        QVERIFY(!held);
        QVERIFY2(!answeredInside, "the call waited for the notice");
        QPointer<QMessageBox> box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->text(), S(u"运维维护中，请稍候"));
        QVERIFY(QTest::qWaitForWindowExposed(box));
        clickThrough();
        QCOMPARE(clicks, 0);
        QCOMPARE(chip.size(), 0);
        box->buttons().first()->click();
        QTRY_VERIFY(!box);

        // The staff grid's question, the same way; its answer comes later.
        Ticket staff = m_demo;
        staff.role = Role::staff;
        QString reported;
        QObject asker;
        m->openGrid({staff, {phone(kPhoneA)}, 1, 1, {}, &asker, {}, [&reported](const QString &t) { reported = t; }});
        // Still empty because the question is open: openGrid has returned and the callback comes
        // with the answer.
        QVERIFY(reported.isEmpty());
        box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QCOMPARE(box->text(), S(u"将暂停在租客户的缩略图和视频"));
        QVERIFY(QTest::qWaitForWindowExposed(box));
        clickThrough();
        QCOMPARE(clicks, 0);
        QCOMPARE(chip.size(), 0);
        box->buttons().at(1)->click(); // 取消
        QTRY_VERIFY(!box);
        QCOMPARE(reported, S(u"已取消"));
        QVERIFY(!m->controller(kPhoneA));

        // With nothing up, the same clicks get through.
        clickThrough();
        // The counterpart to the zeros above: the same clicks do hit both targets, so it was the
        // dialogs that held them back and not a wrong position.
        QCOMPARE(clicks, 1);
        QCOMPARE(chip.size(), 1);
    }

    // Qt hides a window whose flags are changed through setWindowFlags, so visibility is checked
    // after each of the two toggles along with the flag and the tint.
    void pin()
    {
        CloudPhoneWindowController *w = open(kPhoneA);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->onPin();
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w->isVisible());
        QCOMPARE(w->pinBtn()->tint(), CastColors::amber);
        w->onPin();
        QVERIFY(!(w->windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(w->isVisible());
        QCOMPARE(w->pinBtn()->tint(), CastColors::textMid);
    }

    // A right click sends the back key to its own phone; to the other open phone only while
    // synchronisation is on.
    void backKey()
    {
        CloudPhoneWindowController *a = open(kPhoneA);
        CloudPhoneWindowController *b = open(kPhoneB);
        QTRY_VERIFY_WITH_TIMEOUT(a->dual()->framed() && b->dual()->framed(), kWait);
        const QString path = CtrlPaths::resolve(QStringLiteral("client/keyevent"), Role::personal);
        // Counts the back requests by their id field, since both phones use the same path and the
        // path alone would not tell them apart.
        const auto backsFor = [&](qint64 id) {
            int n = 0;
            for (const QJsonObject &r : requests(path))
                n += r.value(QLatin1String("fields")).toObject().value(QLatin1String("id")).toString() == QString::number(id);
            return n;
        };
        m_sim.clearLog();
        // Marker texts: A's must be replaced by the command's answer, while B's has to stay as
        // proof that its window did nothing.
        a->setStatusText(QStringLiteral("a"));
        b->setStatusText(QStringLiteral("b"));
        mouse(a->phoneView(), QEvent::MouseButtonPress, QPointF(50, 50), Qt::RightButton, Qt::RightButton);
        mouse(a->phoneView(), QEvent::MouseButtonRelease, QPointF(50, 50), Qt::RightButton, Qt::NoButton);
        QTRY_COMPARE_WITH_TIMEOUT(a->statusField()->text(), S(u"返回已下发"), kWait);
        QTest::qWait(200);
        QCOMPARE(backsFor(kPhoneA), 1);
        QCOMPARE(backsFor(kPhoneB), 0);
        QCOMPARE(b->statusField()->text(), QStringLiteral("b"));

        // Switching synchronisation on also rewrites both status lines, so the waits below cannot
        // be met by the text left from the first click.
        QCOMPARE(m->toggleSync(), S(u"同步中 · 点主控画面，其它开窗会跟"));
        m_sim.clearLog();
        mouse(a->phoneView(), QEvent::MouseButtonPress, QPointF(50, 50), Qt::RightButton, Qt::RightButton);
        mouse(a->phoneView(), QEvent::MouseButtonRelease, QPointF(50, 50), Qt::RightButton, Qt::NoButton);
        QTRY_COMPARE_WITH_TIMEOUT(a->statusField()->text(), S(u"返回已下发"), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(b->statusField()->text(), S(u"返回已下发"), kWait);
        QCOMPARE(backsFor(kPhoneA), 1);
        QCOMPARE(backsFor(kPhoneB), 1);
    }

    // onSync shows the registry's answer on this window's line after every window restyled.
    void syncChip()
    {
        // With one phone open, synchronisation is refused. With two, the window that asked ends on
        // the manager's answer and the other on the text of its new look. If the restyling came
        // after the answer, A would show "同步已开" too.
        CloudPhoneWindowController *a = open(kPhoneA);
        a->onSync();
        QCOMPARE(a->statusField()->text(), S(u"再开一台云机再开同步"));
        CloudPhoneWindowController *b = open(kPhoneB);
        a->onSync();
        QCOMPARE(a->statusField()->text(), S(u"同步中 · 点主控画面，其它开窗会跟"));
        QCOMPARE(b->statusField()->text(), S(u"同步已开"));
        QCOMPARE(a->syncBtn()->text(), S(u"同步·开"));
        // Changes the status line and leaves synchronisation on, as the next step shows: B's
        // button turns it off.
        a->onMaster();
        QCOMPARE(a->statusField()->text(), S(u"主控（展示）"));
        // The state belongs to the manager and not to a window, so either one can end what the
        // other began. Again the one that asked shows the answer.
        b->onSync();
        QCOMPARE(b->statusField()->text(), S(u"已关闭同步"));
        QCOMPARE(a->statusField()->text(), S(u"同步已关"));
    }

private:
    // Members are destroyed in reverse order, so the client goes before the simulator it talks to.
    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("20")}};
    std::unique_ptr<QvApi> m_api;
    // Replaced by a new sign-in before each test.
    Ticket m_demo;
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its generated
// moc code has to be included after it.
QTEST_MAIN(TstCastWindow)
#include "tst_castwindow.moc"

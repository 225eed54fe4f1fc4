// The phone session against zelqora-sim: the opening sequence and its status texts, busy starts,
// the control acknowledgement and its time-out, touches on the wire, mirroring between windows,
// back-off, takeover, network changes, commands, quality, and a stop while the start is out.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "async/Clock.h"
#include "cast/DizIdoroPhoneView.h"
#include "cast/DualCast.h"
#include "windows/CastWindowManager.h"
#include "windows/CastWindowPort.h"

#include <algorithm>
#include <map>

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTest>

#include <memory>

namespace {
// With --devices 20 the customer "demo" owns 100001 … 100018.
constexpr qint64 kPhoneA = 100001;
constexpr qint64 kPhoneB = 100002;
constexpr qint64 kPhoneC = 100003;

QString S(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// One phone window's worth: a view, its session, and every status the session published.
// The session is declared last so it goes first: what it reports into outlives it.
struct Window
{
    QStringList statuses;
    QList<qint64> statusAtMs; // when each status was published, on opened's clock
    QElapsedTimer opened;
    bool framedAtShown = false; // framed already true when "已出画" was published
    qint64 viewClockUs = 0;
    std::unique_ptr<DizIdoroPhoneView> view;
    std::unique_ptr<DualCast> cast;

    void press(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, at, view->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &e);
    }
    // A click and a short drag: down, one move, up.
    void drag(QPointF from, QPointF to)
    {
        press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        viewClockUs += 20'000;
        press(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        press(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    QStringList reconnectTexts() const
    {
        QStringList out;
        for (const QString &s : statuses) {
            if (s.startsWith(S("重连 ")) || s == S("重连中…"))
                out << s;
        }
        return out;
    }
};

// The manual clock, also telling which of its waits are still pending and how long each asked
// for, so a drive can let them go one at a time.
class DriveClock : public ManualClock
{
public:
    struct Pending
    {
        QDateTime due;
        qint64 ms = 0;
        bool woken = false; // let go, its waiter not yet resumed
    };

    QCoro::Task<bool> sleep(qint64 ms, CancelToken token = {}) override
    {
        const quint64 id = ++m_lastId;
        m_pending.emplace(id, Pending{now().addMSecs(qMax<qint64>(0, ms)), ms});
        // Forgotten however the wait ends, also when its frame goes without waking.
        const auto forget = qScopeGuard([self = QPointer<DriveClock>(this), id] {
            if (self)
                self->m_pending.erase(id);
        });
        co_return co_await ManualClock::sleep(ms, std::move(token));
    }

    // The pending wait, not yet let go, that falls due first (of equal ones, the older).
    std::optional<Pending> earliest() const
    {
        std::optional<Pending> out;
        for (const auto &entry : m_pending) {
            if (!entry.second.woken && (!out || entry.second.due < out->due))
                out = entry.second;
        }
        return out;
    }

    // Moves time on to due, letting go every wait due by then.
    void advanceTo(const QDateTime &due)
    {
        advance(qMax<qint64>(0, now().msecsTo(due)));
        for (auto &entry : m_pending)
            entry.second.woken = entry.second.woken || entry.second.due <= now();
    }

    // Waits let go whose waiters have not resumed yet (they resume through the event loop).
    bool resuming() const
    {
        return std::any_of(m_pending.cbegin(), m_pending.cend(),
                           [](const auto &entry) { return entry.second.woken; });
    }

private:
    quint64 m_lastId = 0;
    std::map<quint64, Pending> m_pending;
};

bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}
} // namespace

class TstDualCast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }

    void init()
    {
        m_sim.reset();
        m_api = std::make_unique<QvApi>();
        m_api->setRequestTimeoutMs(15000);
        m_demo = signIn(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"));
        QVERIFY(!m_demo.token.isEmpty());
        m_sim.clearLog();
        CastWindowManager::shared()->setSync(false);
        m_clock = std::make_unique<DriveClock>();
        m_paths = std::make_unique<ManualNetworkPathSource>();
        m_keepAliveMs = 0;
    }

    void cleanup()
    {
        CastWindowManager::shared()->closeAll();
        CastWindowManager::shared()->setWindowFactory({});
        m_windows.clear(); // before the clock and the path source they wait on
        QTest::qWait(50);
    }

    // "准备", "开流", "等待画面", "已出画"; stop before start; control socket before video socket.
    void healthyStart()
    {
        Window &w = open(m_demo, kPhoneA, nullptr, false);
        QCOMPARE(w.cast->status(), S("准备"));
        w.cast->bind(w.view.get());
        w.cast->bind(w.view.get()); // a second bind opens nothing more
        QTRY_VERIFY_WITH_TIMEOUT(w.cast->framed(), 10000);
        QCOMPARE(w.statuses, (QStringList{S("开流"), S("等待画面"), S("已出画")}));
        QVERIFY(w.framedAtShown);
        QCOMPARE(streamPaths(), (QStringList{S("websocket/stop"), S("websocket/start")}));

        const QJsonArray sockets = socketsOf(kPhoneA);
        QCOMPARE(sockets.size(), 2);
        QCOMPARE(sockets[0].toObject().value(QLatin1String("role")).toString(), S("pending")); // control
        const QJsonObject video = sockets[1].toObject();
        QCOMPARE(video.value(QLatin1String("role")).toString(), S("video"));
        QCOMPARE(video.value(QLatin1String("w")).toInt(), 750);
        QCOMPARE(video.value(QLatin1String("h")).toInt(), 1334);
        QCOMPARE(video.value(QLatin1String("bps")).toInt(), 1800000);
        QCOMPARE(video.value(QLatin1String("fps")).toInt(), 30);
        QCOMPARE(video.value(QLatin1String("gop")).toInt(), 100000);
    }

    void busyStart_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("startsBeforeSuccess");
        const QString busy = S("设备已启动，请勿重复开流");
        QTest::newRow("已启动 inside a sentence") << busy << 1 << QStringList{S("开流"), S("等待画面")} << 2;
        QTest::newRow("ALREADY in capitals") << S("Stream ALREADY running") << 1 << QStringList{S("开流"), S("等待画面")} << 2;
        QTest::newRow("占用") << S("通道被占用") << 1 << QStringList{S("开流"), S("等待画面")} << 2;
        // A second busy answer ends the run: never a third start within it.
        QTest::newRow("busy twice") << busy << 2 << QStringList{S("开流"), busy, S("重连中…"), S("开流"), S("等待画面")} << 3;
        QTest::newRow("not busy") << S("余额不足") << 1 << QStringList{S("开流"), S("余额不足"), S("重连中…"), S("开流"), S("等待画面")} << 2;
    }

    void busyStart()
    {
        QFETCH(QString, message);
        QFETCH(int, refusals);
        QFETCH(QStringList, statuses);
        QFETCH(int, startsBeforeSuccess);
        streamSwitch({{QStringLiteral("mode"), QStringLiteral("refuse")}, {QStringLiteral("msg"), message}, {QStringLiteral("times"), refusals}});
        Window &w = open(m_demo, kPhoneA);
        QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(S("等待画面")), 10000);
        QCOMPARE(w.statuses.mid(0, w.statuses.indexOf(S("等待画面")) + 1), statuses);
        const QStringList paths = streamPaths();
        // Every start is preceded by a stop.
        QCOMPARE(paths.count(S("websocket/start")), startsBeforeSuccess);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (paths[i] == S("websocket/start"))
                QCOMPARE(paths.value(i - 1), S("websocket/stop"));
        }
    }

    void acknowledgement_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("acked");
        QTest::newRow("action, whatever else") << S(R"({"action":"websocket/connect","body":{"ok":false}})") << 0 << true;
        QTest::newRow("ok true without action") << S(R"({"body":{"ok":true}})") << 0 << true;
        QTest::newRow("ok as text") << S(R"({"body":{"ok":"true"}})") << 0 << false;
        QTest::newRow("w at the top") << S(R"({"action":"screen/info","w":720})") << 0 << true;
        QTest::newRow("w in the body") << S(R"({"body":{"w":720}})") << 0 << true;
        QTest::newRow("body's w comes first") << S(R"({"action":"screen/info","body":{"w":0},"w":1080})") << 0 << false;
        QTest::newRow("another action") << S(R"({"action":"screen/info"})") << 0 << false;
        QTest::newRow("not JSON") << S("hello") << 0 << false;
        QTest::newRow("an array") << S(R"([{"action":"websocket/connect"}])") << 0 << false;
        QTest::newRow("silence") << QString() << 0 << false;
        QTest::newRow("after the time-out") << S(R"({"action":"websocket/connect"})") << 600 << false;
    }

    void acknowledgement()
    {
        QFETCH(QString, reply);
        QFETCH(int, delayMs);
        QFETCH(bool, acked);
        ackSwitch({{QStringLiteral("text"), reply}, {QStringLiteral("delayMs"), delayMs}});
        ManualClock &clock = *m_clock;
        Window &w = open(m_demo, kPhoneA, &clock);
        QVERIFY(spinUntil([&] { return clock.sleepers() > 0; }, 5000));
        clock.advance(200); // the pause after the first stop
        // The control socket is up and has said who it is.
        QVERIFY(spinUntil([&] { return !socketsOf(kPhoneA).isEmpty(); }, 5000));
        if (acked) {
            QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(S("等待画面")), 5000);
            return;
        }
        QTest::qWait(150);
        QVERIFY(!w.statuses.contains(S("等待画面")));
        clock.advance(DualCast::kAckTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(S("重连中…")), 5000);
        QCOMPARE(w.statuses, (QStringList{S("开流"), S("控制连接超时"), S("控制连接失败"), S("重连中…")}));
        QTest::qWait(delayMs + 200); // a late acknowledgement changes nothing
        QCOMPARE(w.cast->status(), S("重连中…"));
        QCOMPARE(socketsOf(kPhoneA).size(), 0); // torn down, and no video socket
    }

    void touchesOnTheWire()
    {
        Window &w = open(m_demo, kPhoneA);
        QTRY_VERIFY_WITH_TIMEOUT(w.cast->framed(), 10000);
        // The view is half the phone's size: one point is two phone pixels.
        w.drag(QPointF(187.5, 333.5), QPointF(200, 340));
        const QStringList expected{S(R"({"action":"touch/down","body":{"x":375,"y":667,"finger":0}})"),
                                   S(R"({"action":"touch/move","body":{"x":400,"y":680,"finger":0}})"),
                                   S(R"({"action":"touch/up","body":{"x":400,"y":680,"finger":0}})")};
        QVERIFY(spinUntil([&] { return rawTouches(kPhoneA).size() >= 3; }, 5000));
        QCOMPARE(rawTouches(kPhoneA), expected);
        QCOMPARE(w.cast->touchCount(), 3);
    }

    void mirroring()
    {
        Window &a = open(m_demo, kPhoneA);
        Window &b = open(m_demo, kPhoneB);
        Window &c = open(m_demo, kPhoneC);
        QTRY_VERIFY_WITH_TIMEOUT(a.cast->framed() && b.cast->framed() && c.cast->framed(), 15000);
        CastWindowManager *manager = CastWindowManager::shared();
        const std::map<qint64, DualCast *> sessions{{kPhoneA, a.cast.get()}, {kPhoneB, b.cast.get()}, {kPhoneC, c.cast.get()}};
        manager->setWindowFactory([&sessions](const Ticket &, const DeviceItem &device) {
            return new SessionCastWindow(device.id, sessions.at(device.id));
        });
        for (qint64 id : {kPhoneA, kPhoneB, kPhoneC})
            QVERIFY(manager->openReturning(m_demo, DeviceItem{.id = id}, {}, true));
        c.cast->stop(); // a stopping session is skipped
        const QStringList bBefore = b.statuses;

        manager->setSync(true);
        a.drag(QPointF(100, 100), QPointF(110, 100));
        QVERIFY(spinUntil([&] { return rawTouches(kPhoneB).size() >= 3; }, 5000));
        QTest::qWait(100);
        QCOMPARE(rawTouches(kPhoneB), rawTouches(kPhoneA)); // the same text, never sent back
        QCOMPARE(rawTouches(kPhoneA).size(), 3);
        QVERIFY(rawTouches(kPhoneC).isEmpty());
        QCOMPARE(b.statuses, bBefore);
        QCOMPARE(b.cast->touchCount(), 0);

        manager->setSync(false);
        a.drag(QPointF(50, 50), QPointF(60, 50));
        QVERIFY(spinUntil([&] { return rawTouches(kPhoneA).size() >= 6; }, 5000));
        QTest::qWait(100);
        QCOMPARE(rawTouches(kPhoneB).size(), 3);
    }

    // A gateway that refuses every control socket: "重连中…", then 1, 2, 5, 10 and 30 seconds, and
    // 30 again; after a picture the next failure starts over without a delay.
    void backoff()
    {
        ackSwitch({{QStringLiteral("refuse"), true}});
        DriveClock &clock = *m_clock;
        Window &w = open(m_demo, kPhoneA, &clock);
        const QStringList expected{S("重连中…"), S("重连 1s…"), S("重连 2s…"), S("重连 5s…"),
                                   S("重连 10s…"), S("重连 30s…"), S("重连 30s…")};
        driveUntil(clock, w, [&] { return w.reconnectTexts().size() >= 7; });
        QCOMPARE(w.reconnectTexts(), expected);
        QCOMPARE(w.cast->attempt(), 7); // one step per failure
        QCOMPARE(w.statuses.count(S("控制连接失败")), 7);

        ackSwitch({});
        driveUntil(clock, w, [&] { return w.cast->framed(); });
        QCOMPARE(w.cast->attempt(), 0);
        w.statuses.clear();
        mediaFault({{QStringLiteral("deviceId"), kPhoneA}, {QStringLiteral("drop"), true}});
        QTRY_VERIFY_WITH_TIMEOUT(!w.reconnectTexts().isEmpty(), 5000);
        QCOMPARE(w.reconnectTexts().first(), S("重连中…"));
    }

    void takeover()
    {
        ManualNetworkPathSource &paths = *m_paths;
        NetworkPath online;
        online.satisfied = true;
        online.wifi = true;
        paths.setCurrent(online);
        Window &w = open(m_demo, kPhoneA, nullptr, true, &paths);
        QTRY_VERIFY_WITH_TIMEOUT(w.cast->framed(), 10000);
        mediaFault({{QStringLiteral("deviceId"), kPhoneA}, {QStringLiteral("supersede"), true}});
        QTRY_COMPARE_WITH_TIMEOUT(w.cast->status(), S("已在其他设备打开"), 5000);
        QVERIFY(!w.cast->framed());
        m_sim.clearLog();
        QTest::qWait(800);
        QVERIFY(streamPaths().isEmpty());
        w.cast->setQuality(StreamQuality::high); // no stream held: nothing reopens
        QTest::qWait(300);
        QVERIFY(streamPaths().isEmpty());

        // The network goes and comes back: told, but no reconnect while taken over.
        NetworkPath offline;
        paths.report(offline);
        QCOMPARE(w.cast->status(), S("网络中断"));
        paths.report(online);
        QTest::qWait(300);
        QCOMPARE(w.cast->status(), S("网络中断"));
        QVERIFY(streamPaths().isEmpty());

        // Only the reconnect command takes the phone back.
        w.cast->ctrl(QStringLiteral("reconnect"), S("重连"));
        QTRY_COMPARE_WITH_TIMEOUT(w.cast->status(), S("重连已下发"), 5000);
        const QJsonObject command = lastRequest(QStringLiteral("client/reconnect"));
        QCOMPARE(command.value(QLatin1String("fields")).toObject().value(QLatin1String("id")).toString(), QString::number(kPhoneA));
        QCOMPARE(command.value(QLatin1String("fields")).toObject().value(QLatin1String("sbid")).toString(), QString::number(kPhoneA));
        QTRY_COMPARE_WITH_TIMEOUT(w.cast->status(), S("已出画"), 10000);
        QCOMPARE(w.statuses.mid(w.statuses.indexOf(S("重连已下发"))), (QStringList{S("重连已下发"), S("等待画面"), S("已出画")}));
        QCOMPARE(videoSocket(kPhoneA).value(QLatin1String("bps")).toInt(), 2500000);
    }

    // Reports of the network path; the waits of the reconnects they start are never let run.
    void networkChanges()
    {
        ManualClock &clock = *m_clock;
        ManualNetworkPathSource &paths = *m_paths;
        NetworkPath wifi;
        wifi.satisfied = true;
        wifi.wifi = true;
        paths.setCurrent(wifi);
        Window &w = open(m_demo, kPhoneA, &clock, false, &paths);
        QTest::qWait(50);
        QVERIFY(w.statuses.isEmpty()); // the first report only sets the baseline

        paths.report(wifi); // nothing changed
        QVERIFY(w.statuses.isEmpty());
        NetworkPath eth = wifi;
        eth.wifi = false;
        eth.ethernet = true;
        paths.report(eth);
        QCOMPARE(w.statuses, (QStringList{S("网络切换"), S("重连中…")}));
        NetworkPath expensive = eth;
        expensive.expensive = true;
        QCOMPARE(expensive.fingerprint(), S("eth+exp"));
        paths.report(expensive);
        QCOMPARE(w.statuses.last(), S("重连中…")); // attempt back at 0 for every change

        w.statuses.clear();
        paths.report(NetworkPath{});
        paths.report(NetworkPath{});
        QCOMPARE(w.statuses, QStringList{S("网络中断")});
        paths.report(wifi);
        QCOMPARE(w.statuses, (QStringList{S("网络中断"), S("重连中…")}));
        QCOMPARE(w.cast->attempt(), 1);
        QVERIFY(streamPaths().isEmpty());
    }

    // An opening cancelled while its control socket waits for the acknowledgement (a network
    // change starts a newer one) says nothing, tears down only its own socket and leaves the
    // back-off alone; the newer opening alone reaches the picture.
    void cancelledOpeningLeavesNewerAlone()
    {
        DriveClock &clock = *m_clock;
        ManualNetworkPathSource &paths = *m_paths;
        NetworkPath wifi;
        wifi.satisfied = true;
        wifi.wifi = true;
        paths.setCurrent(wifi);
        ackSwitch({{QStringLiteral("text"), QString()}}); // connect messages go unanswered
        Window &w = open(m_demo, kPhoneA, &clock, true, &paths);
        QVERIFY(spinUntil([&] { return clock.sleepers() > 0; }, 5000));
        clock.advance(200); // the pause after the first stop
        QVERIFY(spinUntil([&] { return socketsOf(kPhoneA).size() == 1; }, 5000)); // waiting for its ack

        // The newer one is acknowledged, late as on a busy machine: that is no time-out.
        ackSwitch({{QStringLiteral("delayMs"), 300}});
        w.statuses.clear();
        NetworkPath eth = wifi;
        eth.wifi = false;
        eth.ethernet = true;
        paths.report(eth);
        driveUntil(clock, w, [&] { return w.cast->framed(); });
        QVERIFY(w.cast->framed());
        QCOMPARE(w.statuses, (QStringList{S("网络切换"), S("重连中…"), S("开流"), S("等待画面"), S("已出画")}));
        QCOMPARE(w.cast->attempt(), 0);
        QCOMPARE(socketsOf(kPhoneA).size(), 2); // the newer control socket and its video socket
        QCOMPARE(streamPaths().count(S("websocket/start")), 2); // the cancelled opening and the newer one
    }

    // Two network changes in a row: the first reconnect is cancelled in its random wait and runs
    // nothing; only the second opens the stream.
    void reconnectCancelledInItsWaitDoesNothing()
    {
        DriveClock &clock = *m_clock;
        ManualNetworkPathSource &paths = *m_paths;
        NetworkPath wifi;
        wifi.satisfied = true;
        wifi.wifi = true;
        paths.setCurrent(wifi);
        Window &w = open(m_demo, kPhoneA, &clock, true, &paths);
        driveUntil(clock, w, [&] { return w.cast->framed(); });
        QVERIFY(w.cast->framed());
        m_sim.clearLog();
        w.statuses.clear();

        NetworkPath eth = wifi;
        eth.wifi = false;
        eth.ethernet = true;
        // Cancelled waits may stay listed until the clock moves: count new ones only.
        const int idle = clock.sleepers();
        paths.report(eth);
        QVERIFY(spinUntil([&] { return clock.sleepers() > idle; }, 5000)); // the first one's spread
        const int first = clock.sleepers();
        NetworkPath expensive = eth;
        expensive.expensive = true;
        paths.report(expensive);
        QVERIFY(spinUntil([&] { return clock.sleepers() > first; }, 5000)); // the second one's
        QTest::qWait(100);
        QVERIFY(streamPaths().isEmpty()); // the cancelled one ran nothing on its wake-up

        // Framed again: a picture of the new opening ("已出画" after the changes).
        driveUntil(clock, w, [&] { return w.statuses.contains(S("已出画")); });
        QVERIFY(w.statuses.contains(S("已出画")));
        QCOMPARE(streamPaths().count(S("websocket/start")), 1);
        QCOMPARE(w.cast->attempt(), 0);
    }

    void commands_data()
    {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("fields");
        const QStringList four{S("id"), S("sbid"), S("ids"), S("sbids")};
        const QStringList two{S("id"), S("sbid")};
        QTest::newRow("reboot") << false << S("reboot") << S("client/reboot") << four;
        QTest::newRow("reboot, staff") << true << S("reboot") << S("device.reboot.json") << four;
        QTest::newRow("home key") << false << S("home") << S("home") << two;
        QTest::newRow("home key by its staff path") << true << S("device.home.json") << S("device.home.json") << two;
        QTest::newRow("back key") << false << S("client/keyevent") << S("client/keyevent") << four;
        QTest::newRow("clear background") << true << S("clear_bg") << S("device.two_home.json") << four;
    }

    void commands()
    {
        QFETCH(bool, staff);
        QFETCH(QString, action);
        QFETCH(QString, path);
        QFETCH(QStringList, fields);
        const Ticket ticket = staff ? signIn(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123")) : m_demo;
        m_sim.clearLog();
        Window &w = open(ticket, kPhoneA, nullptr, false);
        w.cast->ctrl(action, S("命令"));
        QTRY_COMPARE_WITH_TIMEOUT(w.cast->status(), S("命令已下发"), 5000);
        const QJsonObject sent = lastRequest(path).value(QLatin1String("fields")).toObject();
        QStringList names = sent.keys();
        names.removeAll(S("token"));
        QStringList want = fields;
        want.sort();
        QCOMPARE(names, want);
        for (const QString &f : fields)
            QCOMPARE(sent.value(f).toString(), QString::number(kPhoneA));
    }

    void commandRefusedAndPaste()
    {
        Window &w = open(m_demo, kPhoneA, nullptr, false);
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/reboot")},
                        {QStringLiteral("body"), QStringLiteral(R"({"ok":false,"msg":"设备离线"})")},
                        {QStringLiteral("times"), 1}});
        w.cast->ctrl(QStringLiteral("reboot"), S("重启"));
        QTRY_COMPARE_WITH_TIMEOUT(w.cast->status(), S("设备离线"), 5000);

        w.cast->paste(S(" \n\t "));
        QCOMPARE(w.cast->status(), S("剪贴板是空的"));
        w.cast->paste(S("  你好 世界\n"));
        QTRY_COMPARE_WITH_TIMEOUT(w.cast->status(), S("已发送到云机"), 5000);
        const QJsonObject sent = lastRequest(QStringLiteral("client/paste")).value(QLatin1String("fields")).toObject();
        QCOMPARE(sent.value(QLatin1String("text")).toString(), S("你好 世界"));
        QCOMPARE(sent.value(QLatin1String("sbid")).toString(), QString::number(kPhoneA));
        int pastes = 0;
        for (const QJsonValue &v : m_sim.log())
            pastes += v.toObject().value(QLatin1String("path")).toString() == S("client/paste");
        QCOMPARE(pastes, 1);
    }

    void qualityReopensTheStream()
    {
        Window &w = open(m_demo, kPhoneA);
        QTRY_VERIFY_WITH_TIMEOUT(w.cast->framed(), 10000);
        m_sim.clearLog();
        w.statuses.clear();
        w.cast->setQuality(StreamQuality::low);
        QCOMPARE(w.statuses.value(0), S("清晰度 · 低清"));
        QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(S("已出画")), 10000);
        QCOMPARE(w.statuses, (QStringList{S("清晰度 · 低清"), S("等待画面"), S("已出画")}));
        QCOMPARE(streamPaths(), (QStringList{S("websocket/stop"), S("websocket/start")}));
        const QJsonObject video = videoSocket(kPhoneA);
        QCOMPARE(video.value(QLatin1String("bps")).toInt(), 1000000);
        QCOMPARE(video.value(QLatin1String("fps")).toInt(), 24);
    }

    // A ticket the server has let expire: its refusal stays on view and nothing tries again with
    // it, neither the opening nor a reopen after a quality change.
    void deadTicketStopsTheRetries_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("opening") << false;
        QTest::newRow("reopen after a quality change") << true;
    }
    void deadTicketStopsTheRetries()
    {
        QFETCH(bool, reopen);
        DriveClock &clock = *m_clock;
        if (!reopen)
            QCOMPARE(m_sim.expireSessions(QStringLiteral("demo")), 1);
        Window &w = open(m_demo, kPhoneA, &clock);
        if (reopen) {
            driveUntil(clock, w, [&] { return w.cast->framed(); });
            QVERIFY(w.cast->framed());
            QCOMPARE(m_sim.expireSessions(QStringLiteral("demo")), 1);
            m_sim.clearLog();
            w.statuses.clear();
            w.cast->setQuality(StreamQuality::low);
        }
        driveUntil(clock, w, [&] { return w.cast->status() == S("登录已失效"); });
        QCOMPARE(w.cast->status(), S("登录已失效"));
        // Whatever waits were pending run out; no retry follows.
        clock.advance(120000);
        QTest::qWait(300);
        clock.advance(120000);
        QTest::qWait(300);
        const QString first = reopen ? S("清晰度 · 低清") : S("开流");
        QCOMPARE(w.statuses, (QStringList{first, S("登录已失效")}));
        QCOMPARE(streamPaths().count(S("websocket/start")), 1);
        QCOMPARE(w.cast->attempt(), 0);
    }

    // A gateway that goes quiet without closing, after the picture was up: the socket whose ping
    // hears nothing back by the next one fails, or Qt gives up on a frame that stopped, and the
    // session takes its usual way back (the stand-in's own gateway answers the reconnect's start).
    void quietGatewayReconnects_data()
    {
        QTest::addColumn<QString>("gateway"); // ready-line key of the hostile gateway
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("keepAliveMs"); // 0: the production intervals
        QTest::addColumn<QString>("failure"); // the status published before the reconnect's
        QTest::addColumn<int>("withinMs");    // the longest from the first picture to the failure; 0: any
        const QString heartbeat = S("媒体网关无响应（心跳超时）");
        const QString readTimeout = S("媒体网关无响应（读取超时）");
        // Sixty pictures (two seconds) outlast the video socket's first answered ping: its deadline
        // holds from then on.
        QTest::newRow("video: message begun, never finished")
            << "mediaHostile"
            << "frames=60&video=stall&everyMs=100" << 1000 << heartbeat << 0;
        QTest::newRow("video: half-open") << "mediaHostile"
                                          << "frames=60&video=mute" << 1000 << heartbeat << 0;
        QTest::newRow("control: half-open") << "mediaHostile"
                                            << "frames=10&control=mute" << 1000 << S("控制断开") << 0;
        // A gateway that stops in the middle of a frame for more than 5 s makes Qt's WebSocket layer
        // close the socket itself, through the same closing state as the gateway's close frame: a
        // failure with a reconnect, on either socket and over ws or wss, never a takeover. At the
        // production intervals Qt's limit comes before the first ping's deadline. Over wss Qt leaves
        // a phone-sized picture's half frame unread without a time-out; there the video socket's
        // keep-alive notices it, once the gateway has answered a ping on it.
        QTest::newRow("video ws: frame begun, not a byte more")
            << "mediaHostile"
            << "frames=10&video=hold" << 0 << readTimeout << 0;
        QTest::newRow("video ws: frame resumes after 6 s")
            << "mediaHostile"
            << "frames=10&video=pause&pauseMs=6000" << 0 << readTimeout << 0;
        QTest::newRow("video ws: between fragments, pings answered")
            << "mediaHostile"
            << "frames=10&video=fragment" << 0 << readTimeout << 0;
        QTest::newRow("video wss: frame begun after pings answered")
            << "mediaHostileWss"
            << "frames=60&video=hold" << 1000 << heartbeat << 0;
        // Ten pictures (a third of a second) end long before the first timed ping, whose pong the
        // frame then begun holds back: the ping sent with the stream request was answered, so the
        // video socket's deadline holds, and over ws it comes before Qt's own limit. Two
        // intervals, and a second for a busy machine.
        QTest::newRow("video wss: frame begun before the first timed ping")
            << "mediaHostileWss"
            << "frames=10&video=hold" << 1000 << heartbeat << 3000;
        QTest::newRow("video ws: frame begun before the first timed ping")
            << "mediaHostile"
            << "frames=10&video=hold" << 1000 << heartbeat << 3000;
        QTest::newRow("control ws: frame begun, not a byte more")
            << "mediaHostile"
            << "frames=10&control=hold" << 0 << S("控制断开") << 0;
        QTest::newRow("control wss: frame begun, not a byte more")
            << "mediaHostileWss"
            << "frames=10&control=hold" << 0 << S("控制断开") << 0;
    }
    void quietGatewayReconnects()
    {
        QFETCH(QString, gateway);
        QFETCH(QString, mode);
        QFETCH(int, keepAliveMs);
        QFETCH(QString, failure);
        QFETCH(int, withinMs);
        m_keepAliveMs = keepAliveMs;
        const QString hostile = m_sim.ready().value(gateway).toString();
        streamSwitch({{QStringLiteral("gateway"), QString(hostile + QStringLiteral("/gateway?") + mode)}});
        Window &w = open(m_demo, kPhoneA);
        QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(S("已出画")), 10000);
        streamSwitch({{QStringLiteral("gateway"), QString()}});
        QTRY_COMPARE_WITH_TIMEOUT(w.statuses.count(S("已出画")), 2, 20000);
        const qsizetype framed = w.statuses.indexOf(S("已出画"));
        QCOMPARE(w.statuses.mid(framed + 1),
                 (QStringList{failure, S("重连中…"), S("开流"), S("等待画面"), S("已出画")}));
        QVERIFY(!w.cast->isSuperseded());
        QCOMPARE(socketsOf(kPhoneA).size(), 2);
        const qint64 gaveUpMs = w.statusAtMs.at(framed + 1) - w.statusAtMs.at(framed);
        QVERIFY2(withinMs == 0 || gaveUpMs <= withinMs, qPrintable(QString::number(gaveUpMs)));
    }

    // Gateways owe pongs on the control socket only. A video socket that never answered a ping is
    // not given up by its deadline, however long its phone's screen stands still (twenty intervals
    // here, two hundred seconds at the production interval); the control socket still watches the
    // gateway.
    void videoPongsAreNotOwed()
    {
        m_keepAliveMs = 300;
        const QString hostile = m_sim.ready().value(QStringLiteral("mediaHostile")).toString();
        streamSwitch({{QStringLiteral("gateway"),
                       QString(hostile + QStringLiteral("/gateway?frames=10&videoPings=ignore"))}});
        Window &w = open(m_demo, kPhoneA);
        QTRY_VERIFY_WITH_TIMEOUT(w.cast->framed(), 10000);
        const QStringList before = w.statuses;
        QTest::qWait(20 * m_keepAliveMs);
        QCOMPARE(w.statuses, before);
        QVERIFY(w.cast->framed());
    }

    // Once one socket of a session fails, the other is ended with it: during the back-off it would
    // only fail in its turn and report a second failure, pushing the back-off a step further. The
    // back-off here never ends (the manual clock is not driven), so either socket had every chance.
    void oneReportPerFailure_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("failure");
        QTest::newRow("video first, control after it")
            << QStringLiteral("frames=30&video=mute&control=mute&controlMuteMs=1500")
            << S("媒体网关无响应（心跳超时）");
        QTest::newRow("control first, video after it")
            << QStringLiteral("frames=90&video=mute&control=mute&controlMuteMs=800") << S("控制断开");
    }
    void oneReportPerFailure()
    {
        QFETCH(QString, mode);
        QFETCH(QString, failure);
        m_keepAliveMs = 300;
        const QString hostile = m_sim.ready().value(QStringLiteral("mediaHostile")).toString();
        streamSwitch({{QStringLiteral("gateway"), QString(hostile + QStringLiteral("/gateway?") + mode)}});
        Window &w = open(m_demo, kPhoneA, m_clock.get());
        driveUntil(*m_clock, w, [&] { return w.statuses.contains(S("已出画")); });
        QVERIFY(w.statuses.contains(S("已出画")));
        const auto afterFramed = [&] { return w.statuses.mid(w.statuses.indexOf(S("已出画")) + 1); };
        QTRY_VERIFY_WITH_TIMEOUT(afterFramed().contains(S("重连中…")), 10000);
        QTest::qWait(4000); // past the other socket's own failure, had it stayed
        QCOMPARE(afterFramed(), (QStringList{failure, S("重连中…")}));
    }

    // A phone whose screen stands still sends no video for many intervals; its gateway still answers
    // the pings, so nothing changes: no status, no reconnect, the same sockets.
    void stillScreenStaysConnected()
    {
        m_keepAliveMs = 300;
        Window &w = open(m_demo, kPhoneA);
        QTRY_VERIFY_WITH_TIMEOUT(w.cast->framed(), 10000);
        const QStringList before = w.statuses;
        m_sim.clearLog();
        // The stall outlasts the span looked at by far: the checks after it still fall inside it
        // on a slow machine.
        mediaFault({{QStringLiteral("deviceId"), kPhoneA}, {QStringLiteral("stallMs"), 6000}});
        const int frames = videoSocket(kPhoneA).value(QLatin1String("frames")).toInt(); // the stall is on
        QTest::qWait(3000); // the span looked at: ten intervals
        QCOMPARE(w.statuses, before);
        QVERIFY(w.cast->framed());
        QVERIFY(streamPaths().isEmpty());
        QCOMPARE(socketsOf(kPhoneA).size(), 2);
        QVERIFY2(videoSocket(kPhoneA).value(QLatin1String("frames")).toInt() - frames <= 1, "the screen stood still");
        QTRY_VERIFY_WITH_TIMEOUT(videoSocket(kPhoneA).value(QLatin1String("frames")).toInt() > frames + 5, 10000);
        QCOMPARE(w.statuses, before);
    }

    // Stopped while the start request is out: one "websocket/stop" follows, and nothing else.
    void stopDuringStart()
    {
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("websocket/start")}, {QStringLiteral("delayMs"), 1200}, {QStringLiteral("times"), 1}});
        Window &w = open(m_demo, kPhoneA);
        QVERIFY(spinUntil([&] { return streamPaths().contains(S("websocket/start")); }, 5000));
        w.cast->stop();
        w.cast->stop();
        QTest::qWait(2000);
        const QStringList paths = streamPaths();
        QCOMPARE(paths.mid(paths.indexOf(S("websocket/start"))), (QStringList{S("websocket/start"), S("websocket/stop")}));
        QCOMPARE(socketsOf(kPhoneA).size(), 0);
        QCOMPARE(w.statuses, QStringList{S("开流")});
        w.cast.reset(); // and it goes away cleanly
        QTest::qWait(50);
    }

private:
    Ticket signIn(Role role, const QString &user, const QString &password)
    {
        auto task = role == Role::staff ? m_api->loginStaff(m_sim.apiBase(), user, password)
                                        : m_api->loginPersonal(m_sim.apiBase(), user, password);
        try {
            return QCoro::waitFor(std::move(task));
        } catch (const std::exception &) {
            return {};
        }
    }

    Window &open(const Ticket &ticket, qint64 id, Clock *clock = nullptr, bool bind = true,
                 NetworkPathSource *paths = nullptr)
    {
        auto w = std::make_unique<Window>();
        w->view = std::make_unique<DizIdoroPhoneView>(nullptr, CastRenderBackend::Software);
        w->view->resize(375, 667);
        Window *raw = w.get();
        w->view->setMonotonicClock([raw] { return raw->viewClockUs; });
        DualCast::Deps deps;
        deps.clock = clock;
        deps.paths = paths ? paths : &m_quietPaths;
        deps.spreadMs = [] { return 0; };
        deps.keepAliveMs = m_keepAliveMs;
        w->cast = std::make_unique<DualCast>(ticket, id, m_api.get(), nullptr, deps);
        w->opened.start();
        connect(w->cast.get(), &DualCast::statusChanged, this, [raw](const QString &s) {
            raw->statuses << s;
            raw->statusAtMs << raw->opened.elapsed();
        });
        connect(w->cast.get(), &DualCast::statusChanged, this, [raw](const QString &s) {
            if (s == S("已出画"))
                raw->framedAtShown = raw->cast->framed();
        });
        if (bind)
            w->cast->bind(w->view.get());
        m_windows.push_back(std::move(w));
        return *m_windows.back();
    }

    // Lets the session's waits on the manual clock go one at a time, earliest first, until done()
    // holds; each time the work after the woken wait runs on to its next wait before the clock
    // moves again. A wait as long as the acknowledgement's time-out while the session opens
    // ("开流") is that time-out: it is left to the real acknowledgement, however late a busy
    // machine brings it.
    void driveUntil(DriveClock &clock, const Window &w, const std::function<bool()> &done)
    {
        const auto next = [&]() -> std::optional<QDateTime> {
            const std::optional<DriveClock::Pending> p = clock.earliest();
            if (!p || (p->ms == DualCast::kAckTimeoutMs && w.cast->status() == S("开流")))
                return std::nullopt;
            return p->due;
        };
        QElapsedTimer t;
        t.start();
        std::optional<QDateTime> due;
        while (!done() && t.elapsed() < 40000) {
            if (!spinUntil([&] { return done() || (due = next()).has_value(); }, 20000))
                break;
            if (done())
                break;
            clock.advanceTo(*due);
            spinUntil([&] { return !clock.resuming(); }, 20000);
        }
    }

    QStringList streamPaths()
    {
        QStringList out;
        for (const QJsonValue &v : m_sim.log()) {
            const QString path = v.toObject().value(QLatin1String("path")).toString();
            if (path.startsWith(QLatin1String("websocket/")))
                out << path;
        }
        return out;
    }

    QJsonObject lastRequest(const QString &path)
    {
        QJsonObject hit;
        for (const QJsonValue &v : m_sim.log()) {
            if (v.toObject().value(QLatin1String("path")).toString() == path)
                hit = v.toObject();
        }
        return hit;
    }

    QJsonObject mediaState() { return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/media/state")); }

    QJsonArray socketsOf(qint64 id)
    {
        QJsonArray out;
        for (const QJsonValue &v : mediaState().value(QLatin1String("sockets")).toArray()) {
            if (v.toObject().value(QLatin1String("deviceId")).toInteger() == id)
                out.append(v);
        }
        return out;
    }

    QJsonObject videoSocket(qint64 id)
    {
        for (const QJsonValue &v : socketsOf(id)) {
            if (v.toObject().value(QLatin1String("role")).toString() == QLatin1String("video"))
                return v.toObject();
        }
        return {};
    }

    QStringList rawTouches(qint64 id)
    {
        QStringList out;
        for (const QJsonValue &v : mediaState().value(QLatin1String("touches")).toArray()) {
            if (v.toObject().value(QLatin1String("deviceId")).toInteger() == id)
                out << v.toObject().value(QLatin1String("raw")).toString();
        }
        return out;
    }

    void streamSwitch(const QJsonObject &body) { m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/streams/switch"), body); }
    void mediaFault(const QJsonObject &body) { m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/media/fault"), body); }
    void ackSwitch(const QJsonObject &ack) { mediaFault({{QStringLiteral("ack"), ack}}); }

    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("20")}};
    std::unique_ptr<QvApi> m_api;
    Ticket m_demo;
    ManualNetworkPathSource m_quietPaths; // never reports
    std::unique_ptr<DriveClock> m_clock;
    std::unique_ptr<ManualNetworkPathSource> m_paths;
    int m_keepAliveMs = 0; // of the sessions opened next; 0: the production intervals
    std::vector<std::unique_ptr<Window>> m_windows;
};

QTEST_MAIN(TstDualCast)
#include "tst_dualcast.moc"

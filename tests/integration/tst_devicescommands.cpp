// The devices page's command side against zelqora-sim: batch commands (ascending ids, at most
// four in flight, refusals counted out, no second run), the staff network query, prompt
// submissions with their fields and refreshes, nothing submitted twice, operations state, work
// groups, the staff switch, initialisation, snapshots, the grid through a fake window registry,
// and a page that goes away while its batch runs.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "cards/DeviceCardAction.h"
#include "devices/CastWindowsAccess.h"
#include "devices/DevicesAlertSheets.h"
#include "devices/DevicesPageCommands.h"
#include "devices/DevicesPageModel.h"
#include "devices/DevicesPagePresentations.h"
#include "devices/DevicesWindowAccess.h"
#include "devices/MultiWindowPopover.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"
#include "sheets/DevicePromptSheet.h"
#include "sheets/AppPickSheet.h"
#include "sheets/OwnershipConsentSheet.h"
#include "sheets/PkgShelfSheet.h"
#include "sheets/SheetButton.h"
#include "sheets/StaffSwitchSheet.h"
#include "shell/ShellNav.h"
#include "windows/CastWindowManager.h"
#include "windows/CastWindowPort.h"

#include <QClipboard>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Milliseconds. It is both the request timeout set in Page::signIn and the limit of the settle
// waits, so a request that gets no answer runs into both limits at about the same time.
constexpr int kWait = 15000;
// Tests name other phones by an offset from this id, for example kDemoFirst + 5 is 100006. Some
// rows of handle_data spell such ids out as text (100004, 100006, 100010), so a change here has to
// be carried over there.
constexpr qint64 kDemoFirst = 100001;

// The window registry's grid rule, enough to see what the page hands it.
class FakeWindows : public DevicesWindowAccess
{
public:
    // Ids in the order they were opened. Single opens and grid opens append to the same list, so
    // handle clears it before each row.
    QList<qint64> opened;
    // Takes the ids of the whole request, including phones beyond the grid's capacity, whereas
    // opened takes just those that fit.
    QList<qint64> gridAsked;
    int closeAllCalls = 0;
    bool sync = false;

    // Records the id alone. The ticket and the list of devices passed along are ignored.
    void open(const Ticket &, const DeviceItem &device, const QList<DeviceItem> &) override
    {
        opened << device.id;
    }
    // Calls done before returning, so the grid test can read the banner on the very next line
    // without running the event loop.
    void openGrid(CastGridRequest request) override { request.done(gridText(request.devices, request.cols, request.rows)); }
    // Opens as many phones as the grid holds, in the order given, and returns the text for the
    // banner. Ten phones on 3×2 give n = min(10, 6) = 6 and "勾了 10 台，按 3×2 打开 6 台"; four phones
    // give n = 4 and "已网格开画 4 台（3×2）".
    QString gridText(const QList<DeviceItem> &devices, int cols, int rows)
    {
        // Answered before anything is recorded. The grid test gets here with a selection that held
        // an id but matched no listed phone.
        if (devices.isEmpty())
            return u"请先勾选设备"_s;
        for (const DeviceItem &d : devices)
            gridAsked << d.id;
        // size() is a qsizetype, so it is narrowed to int to be compared with the int product.
        const int n = std::min<int>(int(devices.size()), cols * rows);
        for (int i = 0; i < n; ++i)
            opened << devices.at(i).id;
        const QString grid = QString::number(cols) + u"×"_s + QString::number(rows);
        // Compares the number asked for, not n: n can't exceed cols * rows, so a test on n would
        // pick the first text every time and hide that some phones were left out.
        if (devices.size() <= cols * rows)
            return u"已网格开画 "_s + QString::number(n) + u" 台（"_s + grid + u"）"_s;
        return u"勾了 "_s + QString::number(devices.size()) + u" 台，按 "_s + grid + u" 打开 "_s +
               QString::number(n) + u" 台"_s;
    }
    void closeAll() override { ++closeAllCalls; }
    // Flips the state first, so the returned text describes the state after the call.
    QString toggleSync() override
    {
        sync = !sync;
        return sync ? u"同步中 · 点主控画面，其它开窗会跟"_s : u"已关闭同步"_s;
    }
    bool syncOn() const override { return sync; }
    // Counts opens, not distinct windows: the same id opened twice counts twice, and closeAll does
    // not lower the number.
    int openCount() const override { return int(opened.size()); }
    // The callback is dropped, so a page over this fake gets no notice of window changes.
    void watch(QObject *, std::function<void()>) override {}
};

// A signed-in session with one devices page over it.
struct Page
{
    // Members are destroyed in reverse order of declaration. The commands go first, then the
    // model, then the store, and the api, nav, windows and settings they were given pointers to go
    // after them. Keep this order when adding a member.
    QTemporaryDir dir;
    // An ini file inside the temporary folder keeps the user's own settings out of the test and
    // stops one Page from seeing what another one saved.
    QSettings settings{dir.filePath(u"z.conf"_s), QSettings::IniFormat};
    LoginPrefs prefs{&settings};
    MemorySecretStore secrets;
    QvApi api;
    ShellNav nav;
    FakeWindows windows;
    // These three are pointers because they can be built only after the login, and because tests
    // drop the model and the commands to play a closed page while the store and the api live on.
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<DevicesPageModel> model;
    std::unique_ptr<DevicesPageCommands> commands;
    // Paths the command side asked to reveal, in order. The snapshot test reads its saved file
    // from here.
    QStringList revealed;

    // Logs in, fetches the phones and then builds the page over them. Without a ticket it returns
    // false with model and commands still null, so a caller must check the result before using
    // either. An empty phone list also returns false, although the page exists by then.
    bool signIn(Role role, const QString &user, const QString &password, const QString &apiBase)
    {
        api.setRequestTimeoutMs(kWait);
        store = std::make_unique<SessionStore>(&api, SessionStore::Options{&secrets, &prefs, nullptr, false});
        // waitFor runs an event loop until the coroutine ends, so the steps below can be written
        // as plain sequential code.
        QCoro::waitFor(store->login(role, user, password, apiBase));
        if (!store->ticket())
            return false;
        QCoro::waitFor(store->refreshDevices());
        // The model comes first because the commands are built with a raw pointer to it.
        model = std::make_unique<DevicesPageModel>(store.get(), &nav, &settings);
        commands = std::make_unique<DevicesPageCommands>(model.get(), &api, store.get(), &nav, &windows);
        // Records the path instead of showing the file. The lambda captures this, which holds
        // because commands is a member and goes before the Page does.
        commands->setReveal([this](const QString &path) { revealed << path; });
        return !store->devices().isEmpty();
    }
    // Waits until nothing of the command side runs any more.
    bool settle(const QString &key) const
    {
        // Looks at this one key, not at other work in progress. An idle key returns true at once
        // and a timeout returns false. It dereferences commands, so it can't be called after
        // commands was reset.
        return QTest::qWaitFor([&] { return !commands->isRunning(key); }, kWait);
    }
    bool settlePrompt() const
    {
        // Prompt submissions are followed through promptBusy and not through a key, so settle
        // can't be used for them.
        return QTest::qWaitFor([&] { return !commands->promptBusy(); }, kWait);
    }
    // Returns a copy that a later list refresh does not change. An unknown id gives a default
    // DeviceItem, which is why tests check the id of the result before relying on it.
    DeviceItem device(qint64 id) const
    {
        const DeviceItem *d = model->core().device(id);
        return d ? *d : DeviceItem{};
    }
    // The phones nobody leases (staff), in list order.
    QList<qint64> idle() const
    {
        QList<qint64> ids;
        for (const DeviceItem &d : store->devices()) {
            if (d.leaseIdle)
                ids << d.id;
        }
        return ids;
    }
    // The complement of idle(): both split the same list on leaseIdle, so a phone is in exactly
    // one of the two.
    QList<qint64> leasedIds() const
    {
        QList<qint64> ids;
        for (const DeviceItem &d : store->devices()) {
            if (!d.leaseIdle)
                ids << d.id;
        }
        return ids;
    }
};

// The message under a field of the consent sheet (in the field's own column), or empty.
QString messageBeside(QLineEdit *field)
{
    // Looks at direct children alone, so labels nested deeper in the sheet don't match. A label
    // that repeats the field's placeholder is not taken for a message, nor is a hidden or empty
    // one; the first label left wins.
    for (QLabel *l : field->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (!l->isHidden() && !l->text().isEmpty() && l->text() != field->placeholderText())
            return l->text();
    }
    return {};
}
} // namespace

// One simulator process serves the whole class. A test signs in through a Page, may set faults
// that delay or replace answers, acts on the command side, waits for it to settle, and then
// compares the banner, the model and the simulator's request log.
class TestDevicesCommands : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{u"--devices"_s, u"320"_s}};
    // Created by the first row of handle and reused by its other rows; the other tests build a
    // local Page. It is declared after m_sim so that it is destroyed while the simulator still
    // exists.
    std::unique_ptr<Page> m_shared;

    // Returns the logged requests for exactly this path, in log order; an empty method matches any
    // method. Callers often take value(0), which on an empty list is an empty object, so a request
    // that was not sent shows up as a failed comparison and not as a crash.
    QList<QJsonObject> requests(const QString &path, const QString &method = {})
    {
        QList<QJsonObject> found;
        for (const QJsonValue &r : m_sim.log()) {
            const QJsonObject o = r.toObject();
            if (o.value(QLatin1String("path")).toString() == path &&
                (method.isEmpty() || o.value(QLatin1String("method")).toString() == method))
                found << o;
        }
        return found;
    }
    // A field that is absent, empty or not a string gives an empty string in each case. To show
    // that a field was not sent at all, look it up with contains, as initFields does.
    static QString field(const QJsonObject &request, const char *name)
    {
        return request.value(QLatin1String("fields")).toObject().value(QLatin1String(name)).toString();
    }
    // Builds a fault that answers a path with ok:false and the message. The message is pasted into
    // the JSON text without escaping, so it must hold no quotes or backslashes.
    static QJsonObject refusal(const QString &path, const QString &msg, const QJsonObject &fields = {})
    {
        QJsonObject f{{u"path"_s, path},
                      {u"body"_s, QString(u"{\"ok\":false,\"msg\":\""_s + msg + u"\"}"_s)}};
        // Without fields the fault applies to the path as a whole; with them it is narrowed to
        // matching requests. batchCountsOnlySent uses both forms.
        if (!fields.isEmpty())
            f.insert(u"fields"_s, fields);
        return f;
    }
    // Staff see the staff commands, the personal account the owner's ones, so the flag decides
    // what a test can do.
    bool signIn(Page &page, bool staff = false)
    {
        const bool ok = staff ? page.signIn(Role::staff, u"ops"_s, u"ops123"_s, m_sim.apiBase())
                              : page.signIn(Role::personal, u"demo"_s, u"demo123"_s, m_sim.apiBase());
        // The login and the first list fetch were logged too. Without this, a check that
        // device_list was fetched again after an action would pass at once.
        m_sim.clearLog();
        return ok;
    }

private slots:
    // QtTest runs this once before the others, and a failure here keeps all test functions from
    // running.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }
    // Runs before each test function and also before each of its data rows.
    void init()
    {
        // The rows of handle share one signed-in session (a reset would end it).
        if (QByteArrayView(QTest::currentTestFunction()) == "handle" && m_shared) {
            // Just the faults and the log go, so the signed-in session stays valid. The first row
            // still has no m_shared and therefore takes the full reset below.
            m_sim.clearFaults();
            m_sim.clearLog();
            return;
        }
        // Ends the sessions of earlier tests, so a test has to sign in after this point.
        m_sim.reset();
    }

    void batchCountsOnlySent()
    {
        Page page;
        QVERIFY(signIn(page));
        // The fields narrow the refusal to the middle phone: three requests go out, one is
        // refused, and the banner has to say 2.
        m_sim.setFault(
            refusal(u"client/reboot"_s, u"设备离线"_s, {{u"id"_s, QString::number(kDemoFirst + 1)}}));
        page.model->setSelected({kDemoFirst + 2, kDemoFirst, kDemoFirst + 1});
        page.commands->press(CommandRowKeys::reboot);
        // Checked without running the event loop: the press itself has to mark the command as
        // running and disable its chip, otherwise a quick second press could slip in.
        QVERIFY(page.commands->isRunning(u"reboot"_s));
        QVERIFY(!page.commands->rowChips().chip(CommandRowKeys::reboot)->enabled);
        QVERIFY(page.settle(u"reboot"_s));
        QCOMPARE(page.model->banner(), u"重启已下发 · 2 台"_s);
        const QList<QJsonObject> sent = requests(u"client/reboot"_s);
        QCOMPARE(sent.size(), 3);
        // A set, because several requests are in flight at once and their order in the log is not
        // what is tested here.
        QSet<QString> ids;
        for (const QJsonObject &r : sent) {
            QCOMPARE(r.value(u"method"_s).toString(), u"POST"_s);
            const QString id = field(r, "id");
            // A batch sends one request per phone, and that request repeats the single id under
            // all four names.
            QCOMPARE(field(r, "sbid"), id);
            QCOMPARE(field(r, "ids"), id);
            QCOMPARE(field(r, "sbids"), id);
            ids.insert(id);
        }
        // Three requests with three different ids: no phone was left out and none was asked twice.
        QCOMPARE(ids.size(), 3);
        QVERIFY(page.commands->rowChips().chip(CommandRowKeys::reboot)->enabled);

        // Every phone refused: the last refusal stays, nothing counts as sent.
        m_sim.clearFaults();
        // No fields this time, so all three phones are refused and the banner shows the refusal
        // text in place of a count.
        m_sim.setFault(refusal(u"client/reboot"_s, u"设备离线"_s));
        // Nothing is selected again, so this also relies on the first batch having left the
        // selection as it was.
        page.commands->press(CommandRowKeys::reboot);
        QVERIFY(page.settle(u"reboot"_s));
        QCOMPARE(page.model->banner(), u"设备离线"_s);
    }

    void secondPressSendsNothing()
    {
        Page page;
        QVERIFY(signIn(page));
        // The delay keeps the first batch in flight while the two further attempts arrive.
        m_sim.setFault({{u"path"_s, u"client/reboot"_s}, {u"delayMs"_s, 400}});
        page.model->setSelected({kDemoFirst, kDemoFirst + 1, kDemoFirst + 2});
        page.commands->press(CommandRowKeys::reboot);
        page.commands->press(CommandRowKeys::reboot);
        // The direct call bypasses the chip, so the running check has to hold there too. Without
        // it the log would show up to 9 requests instead of 3.
        page.commands->batchCtrl(u"reboot"_s, u"重启"_s);
        QVERIFY(page.settle(u"reboot"_s));
        QCOMPARE(requests(u"client/reboot"_s).size(), 3);
        QCOMPARE(page.model->banner(), u"重启已下发 · 3 台"_s);
    }

    void bigBatchFourAtOnce()
    {
        Page page;
        QVERIFY(signIn(page));
        QSet<qint64> all;
        for (const DeviceItem &d : page.store->devices())
            all.insert(d.id);
        // The count comes from the --devices 320 argument m_sim was started with; change both
        // together.
        QCOMPARE(all.size(), 320);
        // A QSet has no defined order, so the ids are sorted before the 300 lowest are taken.
        QList<qint64> sorted = all.values();
        std::sort(sorted.begin(), sorted.end());
        all = QSet<qint64>(sorted.cbegin(), sorted.cbegin() + 300);
        page.model->setSelected(all);
        // Makes the requests overlap. If the answers came at once, the peak measured below could
        // be 1 even with parallel sending.
        m_sim.setFault({{u"path"_s, u"home"_s}, {u"delayMs"_s, 15}});
        page.commands->press(CommandRowKeys::home);
        // A longer limit than kWait: 300 requests, four at a time with 15 ms each, need at least
        // 75 rounds, or about 1.1 s before any other cost.
        QVERIFY(QTest::qWaitFor([&] { return !page.commands->isRunning(u"home"_s); }, 60000));
        QCOMPARE(page.model->banner(), u"主页已下发 · 300 台"_s);
        QMap<QString, int> seen;
        for (const QJsonObject &r : requests(u"home"_s))
            ++seen[field(r, "sbid").isEmpty() ? field(r, "id") : field(r, "sbid")];
        // 300 different phones and, below, a count of 1 for each: together they rule out skipped
        // and repeated phones.
        QCOMPARE(seen.size(), 300);
        for (int n : std::as_const(seen))
            QCOMPARE(n, 1);
        // The simulator reports the highest number of requests it held at once for each path. At
        // least 2 shows that the batch runs in parallel, at most 4 that it keeps its limit.
        const QJsonObject inflight = m_sim.control(u"GET"_s, u"/_sim/inflight"_s);
        const int most =
            inflight.value(u"paths"_s).toObject().value(u"home"_s).toObject().value(u"max"_s).toInt();
        QVERIFY2(most >= 2 && most <= 4, qPrintable(QString::number(most)));
    }

    void staffNetworkAndOps()
    {
        Page page;
        QVERIFY(signIn(page, true));
        const QList<qint64> idle = page.idle();
        QVERIFY(idle.size() >= 2);
        // The selection is a set, so the order of the ids in the request below has to come from
        // the command side and not from this line.
        page.model->setSelected({idle.at(1), idle.at(0)});
        page.commands->press(CommandRowKeys::network);
        QVERIFY(page.settle(CommandRowKeys::network));
        // Just the start is compared, because the rest depends on what the query reports for the
        // phones.
        QVERIFY2(page.model->banner().startsWith(u"网络 · "_s), qPrintable(page.model->banner()));
        QCOMPARE(field(requests(u"ops.device.network.json"_s).value(0), "ids"),
                 QString::number(idle.at(0)) + u","_s + QString::number(idle.at(1)));

        // The network query left the selection alone, and the next command works on the same two
        // phones.
        m_sim.clearLog();
        page.commands->press(CommandRowKeys::markNew);
        QVERIFY(page.settle(CommandRowKeys::markNew));
        QCOMPARE(page.model->banner(), u"已标新机"_s);
        const QJsonObject ops = requests(u"apiphone.opsstate.json"_s).value(0);
        QCOMPARE(field(ops, "OpsState"), u"10"_s);
        // Unlike a reboot batch, a state change sends a single request with the ids joined by
        // commas.
        QCOMPARE(field(ops, "sbids"), QString::number(idle.at(0)) + u","_s + QString::number(idle.at(1)));
        // A successful state change empties the selection; the network query before it did not.
        QVERIFY(page.model->selected().isEmpty());
        // The phones and then the work groups are fetched again.
        QVERIFY(!requests(u"ops/group"_s, u"GET"_s).isEmpty());
    }

    void staffSwitch()
    {
        Page page;
        QVERIFY(signIn(page, true));
        QList<DeviceItem> leased, idle;
        for (const DeviceItem &d : page.store->devices())
            (d.leaseIdle ? idle : leased) << d;
        // Two customers: refused before any request.
        DeviceItem peerPhone;
        // Keeps the last phone whose holder differs from that of the first leased one. If there is
        // none the id stays 0 and the check below ends the test.
        for (const DeviceItem &d : leased) {
            if (d.holder != leased.first().holder)
                peerPhone = d;
        }
        QVERIFY(peerPhone.id);
        page.model->setSelected({leased.first().id, peerPhone.id});
        page.commands->submitStaffSwitch();
        // Read without settling: the refusal is set inside the call, before any request could
        // start.
        QCOMPARE(page.model->banner(), u"一次只能换同一客户的在租设备"_s);
        // A phone nobody leases has no customer to switch for and gets the same refusal.
        page.model->setSelected({idle.first().id});
        page.commands->submitStaffSwitch();
        QCOMPARE(page.model->banner(), u"一次只能换同一客户的在租设备"_s);
        // Named mode takes one phone and a number.
        page.model->setSelected({leased.at(0).id, leased.at(1).id});
        page.model->setSwitchRandom(false);
        page.model->setSwitchCid(u"88"_s);
        page.commands->submitStaffSwitch();
        QCOMPARE(page.model->banner(), u"指定换入一次只能一台，并填写空闲设备号"_s);
        // Covers all three refusals so far, since the log was last cleared at sign-in.
        QVERIFY(requests(u"apiphone.multswitch.json"_s).isEmpty());

        // The fixed answer makes the switch succeed whatever the simulator holds under 88.
        m_sim.setFault({{u"path"_s, u"apiphone.multswitch.json"_s}, {u"body"_s, u"{\"ok\":true}"_s}});
        page.model->setSelected({leased.at(0).id});
        // The spaces have to be gone in both the request and the banner: " 88 " becomes "88".
        page.model->setSwitchCid(u" 88 "_s);
        page.commands->submitStaffSwitch();
        QVERIFY(page.settle(CommandRowKeys::staffSwitch));
        QCOMPARE(page.model->banner(), u"已换到 88"_s);
        const QJsonObject sw = requests(u"apiphone.multswitch.json"_s).value(0);
        QCOMPARE(field(sw, "cids"), u"88"_s);
        // The customer comes from the selected phone's holder; nobody types it.
        QCOMPARE(field(sw, "user"), leased.at(0).holder);
        QVERIFY(page.model->selected().isEmpty());
    }

    void promptSubmissions()
    {
        Page page;
        QVERIFY(signIn(page));
        // A copy from before the rename. It keeps the old name, which is why the check after the
        // rename looks the phone up again.
        const DeviceItem first = page.device(kDemoFirst);
        QVERIFY(first.id);

        // Remark: trimmed, then the list again.
        page.model->setPrompt(DevicePrompt::remark(first));
        page.commands->submitPrompt(DevicePrompt::remark(first), u"  新名字 "_s);
        // Set within the call, which is what lets the second submitConsent further down be turned
        // away.
        QVERIFY(page.commands->promptBusy());
        QVERIFY(page.settlePrompt());
        QCOMPARE(page.model->banner(), u"设备名已更新"_s);
        QVERIFY(!page.model->prompt());
        // The new name reaches the page through the list fetched after the submission.
        QVERIFY(page.device(kDemoFirst).name == u"新名字"_s);

        // A grant keeps the account whole and sends the hours given, once for a double click.
        m_sim.clearLog();
        page.model->setPrompt(DevicePrompt::auth(first));
        page.commands->submitConsent(DevicePrompt::auth(first), u"peer"_s, 12);
        // Arrives while the first is still busy, so it is dropped and the log holds one grant.
        page.commands->submitConsent(DevicePrompt::auth(first), u"peer"_s, 12);
        QVERIFY(page.settlePrompt());
        const QList<QJsonObject> grants = requests(u"user/authto"_s);
        QCOMPARE(grants.size(), 1);
        QCOMPARE(field(grants.first(), "user"), u"peer"_s);
        QCOMPARE(field(grants.first(), "val"), u"12"_s);
        QCOMPARE(field(grants.first(), "dty"), u"4"_s);
        QCOMPARE(field(grants.first(), "agree"), u"1"_s);
        QCOMPARE(page.model->banner(), u"授权已提交"_s);
        QVERIFY(!requests(u"client/device_list"_s, u"GET"_s).isEmpty());

        // A batch grant over a mixed selection sends the owned phones only.
        m_sim.clearLog();
        qint64 shared = 0;
        // Ends with the last shared phone; with none, shared stays 0 and the check below stops the
        // test.
        for (const DeviceItem &d : page.store->devices()) {
            if (d.isShared)
                shared = d.id;
        }
        QVERIFY(shared);
        // Two owned phones and one shared: the request carries 100003,100004, the banner counts 2,
        // and all 3 stay selected.
        page.model->setSelected({kDemoFirst + 3, shared, kDemoFirst + 2});
        // The stand-in knows no such account; what matters is what goes out.
        m_sim.setFault({{u"path"_s, u"user/authto"_s}, {u"body"_s, u"{\"ok\":true}"_s}, {u"times"_s, 1}});
        // The consent form takes the account and the hours apart, so the "|" is part of the name
        // here and is not split as it is in a typed value.
        page.commands->submitConsent(DevicePrompt::authBatch(), u"a|b"_s, 5);
        QVERIFY(page.settlePrompt());
        const QJsonObject batch = requests(u"user/authto"_s).value(0);
        QCOMPARE(field(batch, "ids"),
                 QString::number(kDemoFirst + 2) + u","_s + QString::number(kDemoFirst + 3));
        QCOMPARE(field(batch, "user"), u"a|b"_s);
        QCOMPARE(page.model->banner(), u"授权已提交 · 2 台"_s);
        QCOMPARE(page.model->selected().size(), 3);

        // A batch transfer empties the selection.
        m_sim.clearLog();
        page.model->setSelected({kDemoFirst + 4});
        // The last argument is the hours of a grant. A transfer has none, so 0 is accepted here
        // although a grant refuses it.
        page.commands->submitConsent(DevicePrompt::moveBatch(), u"peer"_s, 0);
        QVERIFY(page.settlePrompt());
        const QJsonObject move = requests(u"client/move"_s).value(0);
        QCOMPARE(field(move, "touser"), u"peer"_s);
        QCOMPARE(field(move, "agree"), u"1"_s);
        QCOMPARE(page.model->banner(), u"移机已提交 · 1 台"_s);
        // A transfer drops the selection, unlike the batch grant above, which kept it.
        QVERIFY(page.model->selected().isEmpty());

        // Folders: create and rename refresh the folders, a move the phones.
        m_sim.clearLog();
        // Submitted without setPrompt: the call works from the prompt it is given, not from the
        // one the model shows.
        page.commands->submitPrompt(DevicePrompt::newGroup(), u" 新的 "_s);
        QVERIFY(page.settlePrompt());
        QCOMPARE(page.model->banner(), u"已新建分组"_s);
        QCOMPARE(field(requests(u"client/group"_s).value(0), "name"), u"新的"_s);
        m_sim.clearLog();
        page.commands->submitPrompt(DevicePrompt::renameGroup(1), u"改"_s);
        QVERIFY(page.settlePrompt());
        QCOMPARE(page.model->banner(), u"分组已改名"_s);
        // A rename changes no phone, so just the folders are fetched; the move below has to fetch
        // the phones instead.
        QVERIFY(requests(u"client/device_list"_s, u"GET"_s).isEmpty());
        QVERIFY(!requests(u"client/group"_s, u"GET"_s).isEmpty());
        m_sim.clearLog();
        // The value has to be a folder number. "x" is refused with a text, and the prompt side is
        // free again for "2".
        page.commands->submitPrompt(DevicePrompt::moveGroup(first), u"x"_s);
        QVERIFY(page.settlePrompt());
        QCOMPARE(page.model->banner(), u"请选择分组"_s);
        page.commands->submitPrompt(DevicePrompt::moveGroup(first), u"2"_s);
        QVERIFY(page.settlePrompt());
        QCOMPARE(page.model->banner(), u"已更换分组"_s);
        QVERIFY(!requests(u"client/device_list"_s, u"GET"_s).isEmpty());

        // Deleting the focused folder unfocuses it, then folders and phones are fetched again.
        m_sim.clearLog();
        page.model->setFocusFolderId(4);
        page.commands->deleteGroup(4);
        // The test polls the banner because a folder deletion is a plain call here, with no prompt
        // or known key to settle on.
        QTRY_COMPARE_WITH_TIMEOUT(page.model->banner(), u"已删除分组"_s, kWait);
        QVERIFY(!page.model->focusFolderId());
        // The banner can appear before the fetches are done. The phones are fetched last, so once
        // they are in the log the folders can be checked without another wait.
        QTRY_VERIFY_WITH_TIMEOUT(!requests(u"client/device_list"_s, u"GET"_s).isEmpty(), kWait);
        QVERIFY(!requests(u"client/group"_s, u"GET"_s).isEmpty());
        // Folder 0 holds the ungrouped phones and can't be deleted. The refusal must also leave
        // the focus on folder 2.
        page.model->setFocusFolderId(2);
        page.commands->deleteGroup(0);
        QTRY_COMPARE_WITH_TIMEOUT(page.model->banner(), u"不能删未分组"_s, kWait);
        QCOMPARE(page.model->focusFolderId(), std::optional<qint64>(2));

        // A refusal closes the prompt with its text.
        page.model->setPrompt(DevicePrompt::remark(first));
        // Spaces alone trim to an empty name, which is refused.
        page.commands->submitPrompt(DevicePrompt::remark(first), u"   "_s);
        QVERIFY(page.settlePrompt());
        QCOMPARE(page.model->banner(), u"名称不能为空"_s);
        QVERIFY(!page.model->prompt());
    }

    // Hours from the consent sheet or typed as "账号|天数" go out only when the request's integer
    // holds them; anything else is refused by name instead of wrapping to another number.
    void grantHoursRange_data()
    {
        QTest::addColumn<QString>("prompt"); // auth, authBatch, or typed (auth through submitPrompt)
        QTest::addColumn<QString>("value");  // the account, or the whole typed value
        // Used by the auth and authBatch rows. Typed rows carry their hours after the "|" in value
        // and leave this at 0.
        QTest::addColumn<qint64>("hours");
        QTest::addColumn<QString>("sent"); // the "val" sent, "" when nothing may go out
        // 4294967297 cut to 32 bits would be 1, a plausible number of hours, so a silent wrap
        // would grant something nobody asked for.
        QTest::newRow("2^32+1") << u"auth"_s << u"peer"_s << qint64(4294967297) << QString();
        // One more than a signed 32-bit integer holds; it would wrap to a negative number.
        QTest::newRow("2^31") << u"auth"_s << u"peer"_s << qint64(2147483648) << QString();
        QTest::newRow("zero") << u"auth"_s << u"peer"_s << qint64(0) << QString();
        QTest::newRow("batch 2^31") << u"authBatch"_s << u"peer"_s << qint64(2147483648) << QString();
        QTest::newRow("typed 2^32+1") << u"typed"_s << u"peer|4294967297"_s << qint64(0) << QString();
        QTest::newRow("typed -5") << u"typed"_s << u"peer|-5"_s << qint64(0) << QString();
        // 2147483647 is the last value that fits and has to go out unchanged, which pins the limit
        // from the other side.
        QTest::newRow("largest") << u"auth"_s << u"peer"_s << qint64(2147483647) << u"2147483647"_s;
        QTest::newRow("typed largest") << u"typed"_s << u"peer|2147483647"_s << qint64(0) << u"2147483647"_s;
    }
    // Sends the value by the way its row names, then expects either one grant with exactly the
    // given hours or a refusal and no request at all.
    void grantHoursRange()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, value);
        QFETCH(qint64, hours);
        QFETCH(QString, sent);
        Page page;
        QVERIFY(signIn(page));
        const DeviceItem phone = page.device(kDemoFirst);
        // Needed by the batch row, which takes its phones from the selection; the other rows name
        // the phone in the prompt.
        page.model->setSelected({kDemoFirst});
        const DevicePrompt asked =
            prompt == u"authBatch"_s ? DevicePrompt::authBatch() : DevicePrompt::auth(phone);
        page.model->setPrompt(asked);
        // The typed rows use the same auth prompt but go through submitPrompt, where the account
        // and the hours have to be split out of one text.
        if (prompt == u"typed"_s)
            page.commands->submitPrompt(asked, value);
        else
            page.commands->submitConsent(asked, value, hours);
        QVERIFY(page.settlePrompt());
        // The prompt closes after a grant and after a refusal alike.
        QVERIFY(!page.model->prompt());
        const QList<QJsonObject> grants = requests(u"user/authto"_s);
        // An empty sent column marks a row that has to be refused.
        if (sent.isEmpty()) {
            QCOMPARE(page.model->banner(), u"请填写授权小时数"_s);
            QVERIFY(grants.isEmpty());
        } else {
            QCOMPARE(page.model->banner(), u"授权已提交"_s);
            QCOMPARE(grants.size(), 1);
            QCOMPARE(field(grants.first(), "val"), sent);
        }
    }

    void initFields()
    {
        Page page;
        QVERIFY(signIn(page));
        page.model->setSelected({kDemoFirst + 5});
        page.commands->submitInit();
        QVERIFY(page.settle(CommandRowKeys::init));
        QJsonObject one = requests(u"client/init"_s).value(0);
        // A single phone is sent as a list of one and also under the single-id fields; the second
        // half shows that sbid disappears once there are two.
        QCOMPARE(field(one, "ids"), QString::number(kDemoFirst + 5));
        QCOMPARE(field(one, "sbid"), QString::number(kDemoFirst + 5));
        QCOMPARE(field(one, "id"), QString::number(kDemoFirst + 5));
        // Lets value(0) below mean the second request and not the first.
        m_sim.clearLog();
        page.model->setSelected({kDemoFirst + 9, kDemoFirst + 5});
        page.commands->submitInit();
        QVERIFY(page.settle(CommandRowKeys::init));
        const QJsonObject two = requests(u"client/init"_s).value(0);
        QCOMPARE(field(two, "sbids"),
                 QString::number(kDemoFirst + 5) + u","_s + QString::number(kDemoFirst + 9));
        // Uses contains, because field would give an empty string for a missing and for an empty
        // sbid alike.
        QVERIFY(!two.value(u"fields"_s).toObject().contains(u"sbid"_s));
        // Initialising leaves the selection in place.
        QCOMPARE(page.model->selected().size(), 2);
    }

    void snapshot()
    {
        Page page;
        QVERIFY(signIn(page));
        QTemporaryDir pictures;
        // Sends saved pictures to a temporary folder that is removed with the test.
        page.api.setPicturesFolder(pictures.path());
        // A snapshot sets two banners, one for progress and one for the result. Each change is
        // collected because the model keeps just the latest.
        QStringList banners;
        QObject::connect(page.model.get(), &DevicesPageModel::bannerChanged,
                         [&banners](const QString &t) { banners << t; });
        // The epoch has to go up by exactly one for a saved snapshot and stay there for a failed
        // one.
        const qint64 epoch = page.store->thumbEpoch();
        page.commands->snap(page.device(kDemoFirst));
        QVERIFY(QTest::qWaitFor([&] { return banners.size() >= 2; }, kWait));
        QCOMPARE(banners.value(0), u"正在截图 · #"_s + QString::number(kDemoFirst));
        QCOMPARE(banners.value(1), u"已保存到「图片/Zelqora/截图」"_s);
        QCOMPARE(page.store->thumbEpoch(), epoch + 1);
        QCOMPARE(page.revealed.size(), 1);
        QVERIFY(QFileInfo::exists(page.revealed.first()));
        QVERIFY(page.revealed.first().startsWith(QDir(pictures.path()).filePath(u"Zelqora/截图"_s)));

        // A failure says why and reveals nothing.
        banners.clear();
        // The thumbnail routes and, on the next line, all API paths fail, so no source for the
        // picture is left.
        m_sim.control(u"POST"_s, u"/_sim/thumbs/fault"_s, {{u"route"_s, u"*"_s}, {u"mode"_s, u"404"_s}});
        m_sim.setFault({{u"path"_s, u"*"_s}, {u"status"_s, 500}});
        page.commands->snap(page.device(kDemoFirst));
        QVERIFY(QTest::qWaitFor([&] { return banners.size() >= 2; }, kWait));
        // The wording of the failure is left open; it just must not claim that the file was saved.
        QVERIFY(banners.at(1) != u"已保存到「图片/Zelqora/截图」"_s);
        QCOMPARE(page.store->thumbEpoch(), epoch + 1);
        // Still the one path from the first snapshot.
        QCOMPARE(page.revealed.size(), 1);
    }

    void grid()
    {
        Page page;
        QVERIFY(signIn(page));
        QSet<qint64> ten;
        for (int i = 9; i >= 0; --i)
            ten.insert(kDemoFirst + 20 + i);
        page.model->setSelected(ten);
        page.commands->openGrid();
        // The command side asks for 3×2, so ten phones exceed the six places and the fake's longer
        // text comes back.
        QCOMPARE(page.model->banner(), u"勾了 10 台，按 3×2 打开 6 台"_s);
        // The six lowest ids in ascending order, although a QSet was handed in.
        QCOMPARE(page.windows.opened, (QList<qint64>{kDemoFirst + 20, kDemoFirst + 21, kDemoFirst + 22,
                                                     kDemoFirst + 23, kDemoFirst + 24, kDemoFirst + 25}));
        page.model->setSelected({});
        page.commands->openGrid();
        // This text comes from the command side itself, which stops an empty selection before it
        // reaches the window registry.
        QCOMPARE(page.model->banner(), u"请先在右侧卡片勾选设备"_s);
        // Not empty, so it passes that first check. The id matches no phone, the registry gets an
        // empty list, and the fake's own text appears.
        page.model->setSelected({999});
        page.commands->openGrid();
        QCOMPARE(page.model->banner(), u"请先勾选设备"_s); // unlisted ids are dropped first
        page.commands->closeAllWindows();
        QCOMPARE(page.windows.closeAllCalls, 1);
        QCOMPARE(page.model->banner(), u"已关闭全部控机窗"_s);
        page.commands->press(CommandRowKeys::sync);
        // The chip title is read after the toggle and so has to follow the registry's state.
        QCOMPARE(page.commands->rowChips().chip(CommandRowKeys::sync)->title, u"同步中"_s);
    }

    // The staff grid asks before it opens leased phones and goes on from the answer, which comes
    // from the event loop: by then the page may be gone, or the session that asked may have ended
    // (the page then goes soon after). The answer opens nothing and writes nothing.
    void answerAfterTheGridsPageWent_data()
    {
        QTest::addColumn<bool>("popover");
        QTest::addColumn<bool>("pageGoes");
        QTest::newRow("command, page gone") << false << true;
        QTest::newRow("popover, page gone") << true << true;
        QTest::newRow("command, signed out") << false << false;
        QTest::newRow("popover, signed out") << true << false;
    }
    // Holds back the answer to the grid's question, takes the page or the session away, and then
    // answers. The test passes if no window opens and a page that is still there keeps its banner.
    void answerAfterTheGridsPageWent()
    {
        QFETCH(bool, popover);
        QFETCH(bool, pageGoes);
        Page page;
        QVERIFY(signIn(page, true));
        // The shared registry outlives this test, so whatever is set on it has to be taken off
        // again.
        CastWindowManager *registry = CastWindowManager::shared();
        QList<std::function<void(int)>> asked;
        // Keeps the callback instead of showing an alert, which lets the test choose the moment of
        // the answer.
        registry->setAlertRunner([&asked](const CastAlert &, QObject *, std::function<void(int)> answered) {
            if (answered)
                asked << answered;
        });
        registry->setWindowFactory([](const Ticket &, const DeviceItem &d) { return new SessionCastWindow(d.id, nullptr); });
        QPointer<MultiWindowPopover> pop;
        // Also when a check fails: the runner captures this test's locals, the popover its page.
        const auto restore = qScopeGuard([registry, &pop] {
            delete pop.data();
            registry->setAlertRunner({});
            registry->setWindowFactory({});
        });
        CastWindowsAccess windows(registry);
        // Replaces the commands signIn built over the fake with ones over the real registry, since
        // the question about leased phones is asked there.
        page.commands = std::make_unique<DevicesPageCommands>(page.model.get(), &page.api, page.store.get(), &page.nav,
                                                              &windows);
        const QList<qint64> leased = page.leasedIds();
        QVERIFY(leased.size() >= 2);
        page.model->setSelected({leased[0], leased[1]});
        pop = new MultiWindowPopover(page.commands.get(), nullptr);
        if (popover) {
            QPushButton *open = nullptr;
            // Finds the button by its label. It has to be enabled, because click() on a disabled
            // button does nothing and the test would then fail with no hint why.
            for (QPushButton *b : pop->findChildren<QPushButton *>()) {
                if (b->text() == u"开启"_s)
                    open = b;
            }
            QVERIFY(open && open->isEnabled());
            open->click();
        } else {
            page.commands->openGrid();
        }
        // The question was asked once and the open now waits for its answer.
        QCOMPARE(asked.size(), 1);
        if (pageGoes) {
            // The popover and the commands each point to the object removed after them, so they go
            // in this order.
            delete pop.data();
            page.commands.reset();
            page.model.reset();
        } else {
            // The model and the commands stay; just the ticket they asked with is gone.
            QCoro::waitFor(page.store->logout());
            QVERIFY(!page.store->ticket());
        }
        // Taken before the answer, so that any text the answer wrote would show as a difference.
        const QString banner = page.model ? page.model->banner() : QString();
        // The callback is removed from the list before it runs. 0 is the index of the button that
        // goes on, so an open that was still alive would proceed.
        asked.takeFirst()(0); // 继续开画
        QVERIFY(registry->openIds().isEmpty());
        if (page.model)
            QCOMPARE(page.model->banner(), banner);
    }

    // Every card action once, on a phone inside a selection of three (kDemoFirst + 3, 5, 9):
    // what goes out, which flag or prompt it sets, where it navigates, what the selection becomes.
    void handle_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");   // request expected, "" none
        QTest::addColumn<QString>("banner"); // after it settled, "" not checked
        // The first word picks the check in handle ("opened", "clipboard", "selected" and so on)
        // and the rest is the expected value; an empty state skips these checks.
        QTest::addColumn<QString>("state");  // what the page shows afterwards
        const QString id = QString::number(kDemoFirst + 5);
        QTest::newRow("cast") << u"cast"_s << QString() << QString() << u"opened "_s + id;
        QTest::newRow("home") << u"home"_s << u"home"_s << u"主页已下发 · #"_s + id << QString();
        QTest::newRow("tasks") << u"tasks"_s << u"two_home"_s << u"多任务已下发 · #"_s + id << QString();
        QTest::newRow("reboot") << u"reboot"_s << u"client/reboot"_s << u"重启已下发 · #"_s + id << QString();
        QTest::newRow("reconnect") << u"reconnect"_s << u"client/reconnect"_s << u"重连已下发 · #"_s + id
                                   << QString();
        QTest::newRow("copy") << u"copy"_s << QString() << u"已复制 "_s + id << u"clipboard "_s + id;
        // The action toggles: 100006 is part of the selection, so 100004 and 100010 remain.
        QTest::newRow("select") << u"select"_s << QString() << QString() << u"selected 100004,100010"_s;
        // Checks the progress text alone; the result of the snapshot is not awaited.
        QTest::newRow("snap") << u"snap"_s << QString() << QString() << u"banner 正在截图 · #"_s + id;
        // The shared session is a personal account, so the answer is a text that points to the
        // staff side and no request is expected.
        QTest::newRow("network") << u"network"_s << QString() << u"网络查询请用运维台（员工账号）"_s
                                 << QString();
        // The phone is part of the selection, so the install, like run and uninstall below, takes
        // all three phones.
        QTest::newRow("install") << u"install"_s << QString() << QString() << u"pkg 100004,100006,100010"_s;
        QTest::newRow("run") << u"run"_s << QString() << QString() << u"app run 100004,100006,100010"_s;
        QTest::newRow("uninstall") << u"uninstall"_s << QString() << QString()
                                   << u"app uninstall 100004,100006,100010"_s;
        QTest::newRow("remark") << u"remark"_s << QString() << QString() << u"prompt remark-"_s + id;
        QTest::newRow("renew") << u"renew"_s << QString() << QString() << u"renew "_s + id;
        QTest::newRow("auth") << u"auth"_s << QString() << QString() << u"prompt auth-"_s + id;
        QTest::newRow("authBack") << u"authBack"_s << u"user/authback"_s << u"已收回授权 · #"_s + id
                                  << QString();
        QTest::newRow("move") << u"move"_s << QString() << QString() << u"prompt move-"_s + id;
        QTest::newRow("opsSell") << u"opsSell"_s << QString() << QString() << u"sell "_s + id;
        // Staff actions on a card narrow the selection to that card's phone, so 100006 alone is
        // left of the three.
        QTest::newRow("opsRepair") << u"opsRepair"_s << u"apiphone.opsstate.json"_s << QString()
                                   << u"selected "_s + id;
        QTest::newRow("opsGroup") << u"opsGroup"_s << QString() << QString() << u"move "_s + id;
    }
    void handle()
    {
        QFETCH(QString, action);
        QFETCH(QString, path);
        QFETCH(QString, banner);
        QFETCH(QString, state);
        // Signs in once. init leaves the session alone for the following rows.
        if (!m_shared) {
            m_shared = std::make_unique<Page>();
            QVERIFY(signIn(*m_shared));
        }
        Page &page = *m_shared;
        // A fresh page over the same session for every row.
        page.nav.setSelectedDeviceIds({});
        page.nav.navigate(ShellPage::devices);
        page.windows.opened.clear();
        // The commands point to the model, so they have to go before the assignment below destroys
        // the old one.
        page.commands.reset();
        page.model = std::make_unique<DevicesPageModel>(page.store.get(), &page.nav, &page.settings);
        page.commands = std::make_unique<DevicesPageCommands>(page.model.get(), &page.api, page.store.get(),
                                                              &page.nav, &page.windows);
        if (action == u"authBack"_s) // the stand-in would say this phone was never granted
            m_sim.setFault({{u"path"_s, u"user/authback"_s}, {u"body"_s, u"{\"ok\":true}"_s}});
        const auto act = DeviceCardActions::fromRawValue(action);
        QVERIFY(act);
        const DeviceItem phone = page.device(kDemoFirst + 5);
        // Three phones, so a row can tell an action on the phone alone from one on the selection
        // or one that narrows it.
        page.model->setSelected({kDemoFirst + 9, kDemoFirst + 5, kDemoFirst + 3});
        page.commands->handle(*act, phone);
        // The banner or state is read after the request was logged; rows without a path act at
        // once.
        if (!path.isEmpty())
            QVERIFY(QTest::qWaitFor([&] { return !requests(path).isEmpty(); }, kWait));
        if (!banner.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(page.model->banner(), banner, kWait);
        if (path == u"apiphone.opsstate.json"_s)
            QCOMPARE(field(requests(path).first(), "OpsState"), u"30"_s);
        const auto joined = [](QList<qint64> ids) {
            QStringList out;
            for (qint64 i : ids)
                out << QString::number(i);
            return out.join(u',');
        };
        // Sorted because a QSet gives its ids in no defined order, while the expected texts are
        // ascending.
        QList<qint64> sel = page.model->selected().values();
        std::sort(sel.begin(), sel.end());
        const QString id = QString::number(phone.id);
        if (state.startsWith(u"opened "_s))
            QCOMPARE(page.windows.opened, QList<qint64>{phone.id});
        else if (state.startsWith(u"clipboard "_s))
            QCOMPARE(QGuiApplication::clipboard()->text(), id);
        else if (state.startsWith(u"selected "_s))
            QCOMPARE(u"selected "_s + joined(sel), state);
        else if (state.startsWith(u"banner "_s))
            QCOMPARE(u"banner "_s + page.model->banner(), state);
        else if (state.startsWith(u"pkg "_s))
            QCOMPARE(u"pkg "_s + (page.model->pkgOpen() ? joined(page.model->pkgTargets()) : QString()),
                     state);
        else if (state.startsWith(u"app "_s))
            QCOMPARE(u"app "_s +
                         (page.model->appPickPurpose() == AppPickPurpose::run ? u"run "_s : u"uninstall "_s) +
                         (page.model->appPickOpen() ? joined(page.model->appPickIds()) : QString()),
                     state);
        else if (state.startsWith(u"prompt "_s))
            QCOMPARE(u"prompt "_s + (page.model->prompt() ? page.model->prompt()->id() : QString()), state);
        else if (state.startsWith(u"renew "_s)) {
            // Renewing hands the phone over through the nav's selection, so the nav holds one id
            // while the page keeps its three.
            QCOMPARE(page.nav.page(), ShellPage::renew);
            QCOMPARE(page.nav.selectedDeviceIds(), QSet<qint64>{phone.id});
            QCOMPARE(sel.size(), 3); // the page's own selection stays
        } else if (state.startsWith(u"sell "_s)) {
            // Selling opens a confirmation instead of sending anything, already narrowed to this
            // phone.
            QVERIFY(page.model->sellConfirmOpen());
            QCOMPARE(sel, QList<qint64>{phone.id});
        } else if (state.startsWith(u"move "_s)) {
            QVERIFY(page.model->moveOpen());
            QCOMPARE(sel, QList<qint64>{phone.id});
        }
        // Outside the selection an install targets that phone alone.
        if (action == u"install"_s) {
            page.commands->handle(*act, page.device(kDemoFirst + 7));
            QCOMPARE(page.model->pkgTargets(), QList<qint64>{kDemoFirst + 7});
        }
        // Lets the row's work end before the next row destroys the commands. Keys that are not
        // running return at once, so the whole list can be tried for each row.
        for (const QString &key : {u"home"_s, u"two_home"_s, u"reboot"_s, u"reconnect"_s, u"ops30"_s})
            QVERIFY(page.settle(key));
    }

    // A card action for a staff operation that is still running says so, sends nothing more and
    // leaves the selection the running operation works on as it was.
    void cardActionWhileRunning_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("banner");
        QTest::newRow("network") << u"network"_s << u"ops.device.network.json"_s
                                 << u"网络查询仍在进行，请稍候"_s;
        QTest::newRow("opsRepair") << u"opsRepair"_s << u"apiphone.opsstate.json"_s
                                   << u"标维修仍在进行，请稍候"_s;
        QTest::newRow("opsSell") << u"opsSell"_s << u"apiphone.opsstate.json"_s
                                 << u"上架可售仍在进行，请稍候"_s;
        QTest::newRow("opsGroup") << u"opsGroup"_s << u"ops/group_move"_s << u"移动分组仍在进行，请稍候"_s;
    }
    void cardActionWhileRunning()
    {
        QFETCH(QString, action);
        QFETCH(QString, path);
        QFETCH(QString, banner);
        Page page;
        QVERIFY(signIn(page, true));
        const QList<qint64> idle = page.idle();
        // Two phones for the running operation and a third for the card.
        QVERIFY(idle.size() >= 3);
        // The opsGroup row needs a group to move the phones to.
        QVERIFY(!page.store->opsGroups().isEmpty());
        const QSet<qint64> running{idle.at(0), idle.at(1)};
        page.model->setSelected(running);
        // The same operation started from the command row or its sheet, still under way.
        if (action == u"network"_s)
            page.commands->press(CommandRowKeys::network);
        else if (action == u"opsRepair"_s)
            page.commands->setOps(30, u"已转入维修"_s);
        else if (action == u"opsSell"_s)
            page.commands->setOps(40, u"已上架可售"_s);
        else
            page.commands->moveSelected(page.store->opsGroups().last().id);
        // Exactly one operation runs, and its key is read from the set because it differs from the
        // action's name.
        QCOMPARE(page.commands->running().size(), 1);
        const QString key = *page.commands->running().cbegin();

        // A phone outside the running selection, so if the action narrowed the selection before it
        // was turned away, the comparison below would show it.
        page.commands->handle(*DeviceCardActions::fromRawValue(action), page.device(idle.at(2)));
        QCOMPARE(page.model->banner(), banner);
        QCOMPARE(page.model->selected(), running);
        QVERIFY(!page.model->sellConfirmOpen());
        QVERIFY(!page.model->moveOpen());
        QVERIFY(page.settle(key));
        // Counted after the operation has ended, so a second request sent meanwhile would be in
        // the log too.
        QCOMPARE(requests(path).size(), 1);
    }

    // The sheets over the page: one request for a double click, replaced by a new prompt, closed
    // when the submission ends; alerts follow the selection; staff sheets go before their task.
    void presentations()
    {
        Page page;
        QVERIFY(signIn(page));
        // The host has to be shown, since isVisible is false for a child of a hidden widget.
        QWidget host;
        host.resize(900, 600);
        host.show();
        DevicesPagePresentations shown(page.commands.get(), &page.api, nullptr, &host);
        const DeviceItem first = page.device(kDemoFirst);

        page.model->setPrompt(DevicePrompt::remark(first));
        // A guarded pointer, because the sheet may be deleted once another one replaces it. The
        // check below accepts both a deleted and a hidden sheet.
        QPointer<DevicePromptSheet> remark = qobject_cast<DevicePromptSheet *>(shown.promptSheet());
        QVERIFY(remark && remark->isVisible());
        page.model->setPrompt(DevicePrompt::auth(first)); // another prompt replaces the sheet
        QVERIFY(!remark || !remark->isVisible());
        auto *consent = qobject_cast<OwnershipConsentSheet *>(shown.promptSheet());
        QVERIFY(consent);
        // Presented as the home page presents it: off until filled in, refused hours named.
        QVERIFY(!consent->confirmButton()->isEnabled());
        // 0 hours brings up the message and 24 takes it away again, both while typing and before
        // anything is submitted.
        consent->hoursField()->setText(u"0"_s);
        QCOMPARE(messageBeside(consent->hoursField()), u"请填写授权小时数"_s);
        consent->hoursField()->setText(u"24"_s);
        QCOMPARE(messageBeside(consent->hoursField()), QString());
        consent->userField()->setText(u"peer"_s);
        consent->setAgree(true);
        // Three attempts follow: this click, a click on the by then disabled button, and a direct
        // confirm() that does not go through the button. One request may result.
        consent->confirmButton()->click();
        QVERIFY(!consent->confirmButton()->isEnabled()); // no second submission while it runs
        consent->confirmButton()->click();
        consent->confirm();
        QVERIFY(page.settlePrompt());
        QCOMPARE(requests(u"user/authto"_s).size(), 1);
        QCOMPARE(field(requests(u"user/authto"_s).first(), "val"), u"24"_s);
        QVERIFY(!page.model->prompt());
        QVERIFY(!shown.promptSheet());

        page.model->setSelected({kDemoFirst, kDemoFirst + 1});
        page.model->setInitConfirmOpen(true);
        DevicesConfirmSheet *alert = shown.initAlert();
        QVERIFY(alert && alert->isVisible());
        QCOMPARE(alert->messageLabel()->text(),
                 u"对已选 2 台云机执行初始化？此操作会重置机内环境，请确认后继续。"_s);
        // The open alert has to recount when the selection changes, or the user would confirm for
        // 2 phones while 1 is initialised.
        page.model->setSelected({kDemoFirst});
        QCOMPARE(alert->messageLabel()->text(),
                 u"对已选 1 台云机执行初始化？此操作会重置机内环境，请确认后继续。"_s);
        m_sim.clearLog();
        alert->confirmButton()->click();
        // The alert closes on the click, before the initialisation is done.
        QVERIFY(!page.model->initConfirmOpen());
        QVERIFY(!shown.initAlert());
        QVERIFY(page.settle(CommandRowKeys::init));
        QCOMPARE(requests(u"client/init"_s).size(), 1);
    }

    // A run or an install that answers after 取消 reports in the banner, but closes only the
    // sheet it came from, never one opened since.
    void lateAnswerLeavesANewerSheet_data()
    {
        QTest::addColumn<bool>("install");
        QTest::newRow("app run") << false;
        QTest::newRow("install") << true;
    }
    void lateAnswerLeavesANewerSheet()
    {
        QFETCH(bool, install);
        Page page;
        QVERIFY(signIn(page));
        QWidget host;
        host.resize(900, 600);
        host.show();
        DevicesPagePresentations shown(page.commands.get(), &page.api, nullptr, &host);
        // The first entry on the shelf may be an app or a plugin, and each has its own path, so
        // both are delayed and counted.
        const QStringList paths = install ? QStringList{u"client/install_app"_s, u"client/install_plugin"_s}
                                          : QStringList{u"client/run_app"_s};
        // 800 ms leaves time to cancel the first sheet and open the second before the answer
        // arrives.
        for (const QString &path : paths)
            m_sim.setFault({{u"path"_s, path}, {u"body"_s, u"{\"ok\":true}"_s}, {u"delayMs"_s, 800}});
        int answered = 0;
        // The connection's context object. It is declared after answered and so destroyed first,
        // which ends the connection before the counter variable goes.
        QObject counter;
        QObject::connect(page.api.session(), &QNetworkAccessManager::finished, &counter, [&](QNetworkReply *r) {
            for (const QString &path : paths)
                answered += r->url().path().endsWith(path);
        });
        // Opens the sheet through the model, as the page does, and returns the one now shown; it
        // is called twice to get an older and a newer sheet.
        const auto open = [&] {
            if (install) {
                page.model->setPkgTargets({kDemoFirst});
                page.model->setPkgOpen(true);
            } else {
                page.model->setAppPickIds({kDemoFirst});
                page.model->setAppPickPurpose(AppPickPurpose::run);
                page.model->setAppPickOpen(true);
            }
            return install ? shown.pkgSheet() : shown.appPickSheet();
        };

        QvSheet *first = open();
        QString done;
        if (auto *shelf = qobject_cast<PkgShelfSheet *>(first)) {
            QTRY_VERIFY_WITH_TIMEOUT(!shelf->busy() && !shelf->rows().isEmpty(), kWait);
            shelf->pick(shelf->rows().first().key);
            // Built from the shelf's rows before the sheet is cancelled, while they can still be
            // read.
            done = u"已下发安装 · "_s + shelf->rows().first().name + u" · 1 台"_s;
            shelf->installButton()->click();
            shelf->cancelButton()->click();
        } else {
            auto *apps = qobject_cast<AppPickSheet *>(first);
            QVERIFY(apps);
            QTRY_VERIFY_WITH_TIMEOUT(!apps->busy(), kWait);
            // A typed package name avoids depending on which apps the simulator lists.
            apps->setManual(u"com.example.app"_s);
            done = u"启动应用已下发 · com.example.app"_s;
            apps->submitButton()->click();
            apps->cancelButton()->click();
        }
        QVERIFY(!page.model->pkgOpen() && !page.model->appPickOpen());
        QvSheet *second = open();
        // Has to be a new sheet and not the cancelled one shown again, or the checks below would
        // prove nothing.
        QVERIFY(second && second != first);
        // Guards the premise: had the answer come already, the test would pass without trying the
        // late case.
        QVERIFY2(answered == 0, "answered before the second sheet opened");
        QTRY_COMPARE_WITH_TIMEOUT(answered, 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(page.model->banner(), done, kWait);
        // The answer belongs to the first sheet, so the open flag, shared by both sheets, must
        // still be set.
        QVERIFY(page.model->pkgOpen() || page.model->appPickOpen());
        QCOMPARE(install ? shown.pkgSheet() : shown.appPickSheet(), second);
        QVERIFY(second->isVisible());
    }

    // The staff switch sheet counts the selection as it is now, like the alerts.
    void switchSheetCountFollowsTheSelection()
    {
        Page page;
        QVERIFY(signIn(page, true));
        QWidget host;
        host.resize(900, 600);
        host.show();
        DevicesPagePresentations shown(page.commands.get(), &page.api, nullptr, &host);
        QList<qint64> leased;
        for (const DeviceItem &d : page.store->devices()) {
            if (!d.leaseIdle)
                leased << d.id;
        }
        QVERIFY(leased.size() >= 3);
        // Three leased phones first, then one, then none: the button has to read 换 3 台, 换 1 台 and
        // 换 0 台 on the same sheet.
        page.model->setSelected({leased.at(0), leased.at(1), leased.at(2)});
        page.commands->press(CommandRowKeys::staffSwitch);
        auto *sheet = qobject_cast<StaffSwitchSheet *>(shown.switchSheet());
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->submitButton()->title(), u"换 3 台"_s);
        page.model->setSelected({leased.at(0)});
        QCOMPARE(sheet->submitButton()->title(), u"换 1 台"_s);
        // A state change that succeeds meanwhile empties the selection.
        m_sim.setFault({{u"path"_s, u"apiphone.opsstate.json"_s}, {u"body"_s, u"{\"ok\":true}"_s}});
        // The state change empties the selection under the open sheet, which stays open and shows
        // the new count.
        page.commands->setOps(10, u"已标新机"_s);
        QVERIFY(page.settle(CommandRowKeys::markNew));
        QVERIFY(page.model->selected().isEmpty());
        QCOMPARE(shown.switchSheet(), sheet);
        QCOMPARE(sheet->submitButton()->title(), u"换 0 台"_s);
    }

    // Removes the commands and the model while a batch and a prompt submission are under way, then
    // checks that the requests not yet sent still go out.
    void pageGoesMidBatch()
    {
        Page page;
        QVERIFY(signIn(page));
        // With nine phones and at most four in flight, the batch needs three rounds (4 + 4 + 1),
        // so some phones have not been asked yet when the page goes.
        m_sim.setFault({{u"path"_s, u"client/reconnect"_s}, {u"delayMs"_s, 300}});
        QSet<qint64> ids;
        for (int i = 0; i < 9; ++i)
            ids.insert(kDemoFirst + i);
        page.model->setSelected(ids);
        // Counted at the client: the page's tasks must see their replies before the test ends.
        int answered = 0;
        QObject::connect(page.api.session(), &QNetworkAccessManager::finished, [&answered](QNetworkReply *r) {
            if (r->url().path().endsWith(u"client/reconnect"_s))
                ++answered;
        });
        page.commands->press(CommandRowKeys::reconnect);
        page.model->setPrompt(DevicePrompt::remark(page.device(kDemoFirst)));
        // Runs alongside the batch, so two independent tasks outlive the page.
        page.commands->submitPrompt(DevicePrompt::remark(page.device(kDemoFirst)), u"离开前"_s);
        // Straight after the submission, with no event loop in between, so no answer has been
        // handled yet. The commands go before the model they point to.
        page.commands.reset();
        page.model.reset();
        // The requests still finish, and the list refresh after the remark still runs.
        QVERIFY(QTest::qWaitFor([&] { return answered == 9; }, kWait));
        // All nine phones were asked, once in total each by count, although the page was gone
        // after the first round.
        QCOMPARE(requests(u"client/reconnect"_s).size(), 9);
        QVERIFY(
            QTest::qWaitFor([&] { return !requests(u"client/device_list"_s, u"GET"_s).isEmpty(); }, kWait));
    }
};

// Creates the application object that the sheets, as widgets, and the clipboard check in handle
// need.
QTEST_MAIN(TestDevicesCommands)
#include "tst_devicescommands.moc"

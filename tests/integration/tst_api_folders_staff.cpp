// Customer folders and staff work groups and maintenance commands against zelqora-sim: the fields
// each request carries, the refusals made before any request, and what the world does with them.
#include "ApiOutcome.h"
#include "SimProcess.h"

#include "api/QvApi.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {
using Fields = QMap<QString, QString>;

// With --devices 20 the seed gives demo the phones 100001…100018 (folders cycling 0, 0, 1, 2, 3),
// peer 100019…100028, and idle stock 100029…100048.
constexpr qint64 kDemoFirst = 100001;
// Tests address phones as offsets from these two constants, so a change of the device count or the
// seed moves them all. By the folder cycle, kDemoFirst + 2 starts in folder 1.
constexpr qint64 kIdleFirst = 100029;
} // namespace

// The tests share one simulated server, and look at a command from two sides: the log shows what
// the client sent, and the server's control address shows what became of the phones. Steps
// expected to succeed go through run(); expected refusals are read from the error of attempt() or
// attemptValue().
class TstApiFoldersStaff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }

    // Runs before each test and each data row, so both sign-ins are repeated against a freshly
    // reset world.
    void init()
    {
        m_sim.reset();
        m_api = std::make_unique<QvApi>();
        m_api->setRequestTimeoutMs(15000);
        m_demo = signIn(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"));
        m_ops = signIn(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123"));
        // A failed sign-in leaves a ticket with an empty token, which stops the test here and not
        // at some later, less clear check.
        QVERIFY(!m_demo.token.isEmpty() && !m_ops.token.isEmpty());
        // Drops the two sign-ins. The checks for an empty log and the single-request lookup in
        // only() count from here.
        m_sim.clearLog();
    }

    void folderList()
    {
        const QList<DeviceGroup> groups = QCoro::waitFor(m_api->listDeviceGroups(m_demo));
        const QList<DeviceGroup> expected{{0, QStringLiteral("常用（未分组）"), 0}, {1, QStringLiteral("游戏挂机"), 0},
                                          {2, QStringLiteral("测试机"), 0},       {3, QStringLiteral("未命名"), 0},
                                          {4, QStringLiteral("备用"), 0}};
        // Order counts too: the unfiled folder comes first, with id 0.
        QCOMPARE(groups, expected);
        // Has to be read before another folder listing, as only() expects a single request to the
        // path.
        const QJsonObject get = only(QStringLiteral("client/group"));
        QCOMPARE(get.value(QLatin1String("method")).toString(), QStringLiteral("GET"));
        QCOMPARE(header(get, "token"), m_demo.token);

        // Staff have no folders: nothing is asked.
        m_sim.clearLog();
        QVERIFY(QCoro::waitFor(m_api->listDeviceGroups(m_ops)).isEmpty());
        QVERIFY(m_sim.log().isEmpty());

        // A failed list is the unfiled folder alone, never an error.
        m_sim.setFault({{QStringLiteral("path"), QStringLiteral("client/group")}, {QStringLiteral("status"), 502},
                        {QStringLiteral("body"), QStringLiteral("<html>bad gateway</html>")}, {QStringLiteral("contentType"), QStringLiteral("text/html")}});
        // The 502 is swallowed, so a caller of this method gets one folder and no exception to
        // handle.
        QCOMPARE(QCoro::waitFor(m_api->listDeviceGroups(m_demo)), (QList<DeviceGroup>{{0, QStringLiteral("常用（未分组）"), 0}}));
    }

    // One folder's life from creation to deletion. The steps build on each other, as they share
    // its id and the phone moved into it.
    void folderLifecycle()
    {
        // Create: the name goes out trimmed and the folder appears.
        QVERIFY(run(m_api->createDeviceGroup(m_demo, QStringLiteral("  新分组 \n"))));
        // Creating and listing use the same path, so this must be read before the listing below
        // adds a second request to it.
        QCOMPARE(fields(QStringLiteral("client/group")).value(QLatin1String("name")).toString(), QStringLiteral("新分组"));
        const QList<DeviceGroup> groups = QCoro::waitFor(m_api->listDeviceGroups(m_demo));
        QCOMPARE(groups.last().name, QStringLiteral("新分组"));
        // The server chooses the id; the client learns it from the listing, where the new folder
        // stands last.
        const qint64 id = groups.last().id;

        // Rename.
        m_sim.clearLog();
        QVERIFY(run(m_api->renameDeviceGroup(m_demo, id, QStringLiteral(" 改名 "))));
        QCOMPARE(fields(QStringLiteral("client/group_put")),
                 (QJsonObject{{QStringLiteral("id"), QString::number(id)}, {QStringLiteral("name"), QStringLiteral("改名")},
                              {QStringLiteral("token"), m_demo.token}}));
        QCOMPARE(QCoro::waitFor(m_api->listDeviceGroups(m_demo)).last().name, QStringLiteral("改名"));

        // Move one phone in: the folder twice, the phone three times.
        m_sim.clearLog();
        QVERIFY(run(m_api->moveDeviceGroup(m_demo, kDemoFirst, id)));
        // The POST to this path moves phones, while a GET lists them. It is therefore checked
        // before listDevices() is called below.
        const QJsonObject move = only(QStringLiteral("client/device_list"));
        QCOMPARE(move.value(QLatin1String("method")).toString(), QStringLiteral("POST"));
        const QString phone = QString::number(kDemoFirst);
        const QString folder = QString::number(id);
        QCOMPARE(move.value(QLatin1String("fields")).toObject(),
                 (QJsonObject{{QStringLiteral("groupId"), folder}, {QStringLiteral("groupid"), folder},
                              {QStringLiteral("devList"), phone}, {QStringLiteral("devlist"), phone},
                              {QStringLiteral("sbids"), phone}, {QStringLiteral("token"), m_demo.token}}));
        // Asks the server's world directly, so the move is proved by its effect and not just by a
        // positive reply.
        QCOMPARE(device(kDemoFirst).value(QLatin1String("groupId")).toInteger(), id);
        const QList<DeviceItem> list = QCoro::waitFor(m_api->listDevices(m_demo));
        // The first phone in demo's list is kDemoFirst, the one just moved.
        QCOMPARE(list.first().folderLabel, QStringLiteral("改名"));

        // Delete: the phone falls back to the unfiled folder.
        QVERIFY(run(m_api->deleteDeviceGroup(m_demo, id)));
        QCOMPARE(device(kDemoFirst).value(QLatin1String("groupId")).toInteger(), 0);
        // Back to the five folders of the seed.
        QCOMPARE(QCoro::waitFor(m_api->listDeviceGroups(m_demo)).size(), 5);

        // Back to the unfiled folder sends "0".
        QVERIFY(run(m_api->moveDeviceGroup(m_demo, kDemoFirst + 2, 0)));
        // This phone began in folder 1, so a 0 here is a real change.
        QCOMPARE(device(kDemoFirst + 2).value(QLatin1String("groupId")).toInteger(), 0);
    }

    // Refusals made before any request, in the order the checks are made.
    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        // Folder and name are both wrong here; the expected text shows that the folder is checked
        // first.
        QTest::newRow("rename folder 0, empty name") << QStringLiteral("rename0") << QStringLiteral("不能改未分组");
        QTest::newRow("rename, blank name") << QStringLiteral("renameBlank") << QStringLiteral("分组名不能空");
        QTest::newRow("create, blank name") << QStringLiteral("createBlank") << QStringLiteral("分组名不能空");
        QTest::newRow("delete folder -1") << QStringLiteral("delete-1") << QStringLiteral("不能删未分组");
        QTest::newRow("work group, blank name") << QStringLiteral("opsCreateBlank") << QStringLiteral("组名不能空");
        QTest::newRow("work group move, no phone") << QStringLiteral("opsMoveNone") << QStringLiteral("先勾选设备");
        QTest::newRow("state, no phone") << QStringLiteral("stateNone") << QStringLiteral("先勾选设备");
        // A replacement phone is named, but that does not make up for the missing outgoing one.
        QTest::newRow("switch, no outgoing phone") << QStringLiteral("switchNone") << QStringLiteral("先勾选在租设备");
        // The account is judged before the selection: a customer without phones is told to use the
        // staff console, not to select something.
        QTest::newRow("network query as customer, no phone") << QStringLiteral("netCustomer")
                                                             << QStringLiteral("网络查询请用运维台（员工账号）");
        QTest::newRow("network query, no phone") << QStringLiteral("netNone") << QStringLiteral("请先勾选设备");
        // The list is not empty as given; 0 and -3 are dropped first, and nothing is left.
        QTest::newRow("init, only ids below 1") << QStringLiteral("initNone") << QStringLiteral("先勾选设备");
    }
    void refusedBeforeSending()
    {
        QFETCH(QString, op);
        QFETCH(QString, expected);
        // Stays empty if op matches no branch or the call succeeds. Both then fail the comparison,
        // since each row expects a text.
        QString error;
        if (op == QLatin1String("rename0"))
            error = QCoro::waitFor(attempt(m_api->renameDeviceGroup(m_demo, 0, QString()))).error;
        else if (op == QLatin1String("renameBlank"))
            error = QCoro::waitFor(attempt(m_api->renameDeviceGroup(m_demo, 2, QStringLiteral(" \t")))).error;
        else if (op == QLatin1String("createBlank"))
            error = QCoro::waitFor(attempt(m_api->createDeviceGroup(m_demo, QStringLiteral("  ")))).error;
        else if (op == QLatin1String("delete-1"))
            error = QCoro::waitFor(attempt(m_api->deleteDeviceGroup(m_demo, -1))).error;
        else if (op == QLatin1String("opsCreateBlank"))
            error = QCoro::waitFor(attempt(m_api->createOpsGroup(m_ops, QStringLiteral("\n")))).error;
        else if (op == QLatin1String("opsMoveNone"))
            error = QCoro::waitFor(attempt(m_api->moveOpsGroup(m_ops, {}, 2))).error;
        else if (op == QLatin1String("stateNone"))
            error = QCoro::waitFor(attempt(m_api->setOpsState(m_ops, {}, 30))).error;
        else if (op == QLatin1String("switchNone"))
            error = QCoro::waitFor(attempt(m_api->adminSwitch(m_ops, QStringLiteral("demo"), {}, {kIdleFirst}))).error;
        else if (op == QLatin1String("netCustomer"))
            error = QCoro::waitFor(attemptValue(m_api->queryNetwork(m_demo, {}))).error;
        else if (op == QLatin1String("netNone"))
            error = QCoro::waitFor(attemptValue(m_api->queryNetwork(m_ops, {}))).error;
        else if (op == QLatin1String("initNone"))
            error = QCoro::waitFor(attemptValue(m_api->initDevices(m_ops, {0, -3}))).error;
        QCOMPARE(error, expected);
        // The refusal came from the client itself: not one request was logged.
        QVERIFY(m_sim.log().isEmpty());
    }

    void postOkTexts_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty object") << QStringLiteral("{}") << QStringLiteral("操作失败");
        QTest::newRow("code 202 alone") << QStringLiteral(R"({"code":202})") << QStringLiteral("操作失败");
        // An empty msg gives way to the general text here, whereas queryNetwork() keeps it empty.
        QTest::newRow("empty msg") << QStringLiteral(R"({"success":false,"msg":""})") << QStringLiteral("操作失败");
        // The closing full stop stays.
        QTest::newRow("msg kept whole") << QStringLiteral(R"({"success":false,"msg":"名称重复."})") << QStringLiteral("名称重复.");
    }
    void postOkTexts()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // The same body is planted on a customer path and then on a staff path, to show that both
        // commands word a refusal alike.
        m_sim.setFault(canned(QStringLiteral("client/group"), body));
        QCOMPARE(QCoro::waitFor(attempt(m_api->createDeviceGroup(m_demo, QStringLiteral("x")))).error, expected);
        m_sim.setFault(canned(QStringLiteral("ops/group_move"), body));
        QCOMPARE(QCoro::waitFor(attempt(m_api->moveOpsGroup(m_ops, {kIdleFirst}, 2))).error, expected);
    }

    void serverRefusals()
    {
        // Folder 99 with a proper name passes the client's own checks, so this text is the
        // server's.
        QCOMPARE(QCoro::waitFor(attempt(m_api->renameDeviceGroup(m_demo, 99, QStringLiteral("x")))).error,
                 QStringLiteral("分组不存在"));
        // Staff commands are the staff server's: the customers' server does not know them.
        QCOMPARE(QCoro::waitFor(attempt(m_api->moveOpsGroup(m_demo, {kDemoFirst}, 2))).error, QStringLiteral("接口不存在"));
        // The client does not check the role for these two commands; the request goes out with the
        // customer's ticket and is refused there.
        QCOMPARE(QCoro::waitFor(attempt(m_api->setOpsState(m_demo, {kDemoFirst}, 30))).error, QStringLiteral("接口不存在"));
        // Another customer's phone cannot be filed.
        QCOMPARE(QCoro::waitFor(attempt(m_api->moveDeviceGroup(m_demo, 100021, 1))).error,
                 QStringLiteral("设备不存在或无权操作"));
    }

    void workGroups()
    {
        QList<OpsWorkGroup> groups = QCoro::waitFor(m_api->listOpsGroups(m_ops));
        QCOMPARE(groups.size(), 4);
        // The seeded inbox: five of the phones are counted in it.
        QCOMPARE(groups.first(), (OpsWorkGroup{1, QStringLiteral("收件箱"), 0, 5}));
        QCOMPARE(only(QStringLiteral("ops/group")).value(QLatin1String("method")).toString(), QStringLiteral("GET"));

        // Customers have no work groups: nothing is asked; a failed list is empty.
        m_sim.clearLog();
        QVERIFY(QCoro::waitFor(m_api->listOpsGroups(m_demo)).isEmpty());
        QVERIFY(m_sim.log().isEmpty());
        // The fault must be used up by the one call after it, because the later listings read the
        // real groups from the same path.
        m_sim.setFault(canned(QStringLiteral("ops/group"), QStringLiteral(R"({"ok":false,"msg":"x"})")));
        QVERIFY(QCoro::waitFor(m_api->listOpsGroups(m_ops)).isEmpty());

        QVERIFY(run(m_api->createOpsGroup(m_ops, QStringLiteral(" 夜班 "))));
        groups = QCoro::waitFor(m_api->listOpsGroups(m_ops));
        QCOMPARE(groups.last().name, QStringLiteral("夜班"));
        // As with folders, the server gives the id and the new group stands last.
        const qint64 night = groups.last().id;

        // Ids go out in the caller's order, repeats kept.
        m_sim.clearLog();
        QVERIFY(run(m_api->moveOpsGroup(m_ops, {kIdleFirst + 5, kIdleFirst + 3, kIdleFirst + 5}, night)));
        // arg() replaces both %1 at once, so the text is "100034,100032,100034".
        QCOMPARE(fields(QStringLiteral("ops/group_move")),
                 (QJsonObject{{QStringLiteral("sbids"), QStringLiteral("%1,%2,%1").arg(kIdleFirst + 5).arg(kIdleFirst + 3)},
                              {QStringLiteral("groupId"), QString::number(night)},
                              {QStringLiteral("token"), m_ops.token}}));
        // Two, not three: the repeated id was sent twice, but the server counts the phone once.
        QCOMPARE(QCoro::waitFor(m_api->listOpsGroups(m_ops)).last().count, 2);

        m_sim.clearLog();
        QVERIFY(run(m_api->setOpsState(m_ops, {kIdleFirst, kIdleFirst + 1}, 30)));
        QCOMPARE(fields(QStringLiteral("apiphone.opsstate.json")).value(QLatin1String("OpsState")).toString(), QStringLiteral("30"));
        // The second phone is looked at, to show that the state reached more than the first id in
        // the list.
        QCOMPARE(device(kIdleFirst + 1).value(QLatin1String("opsState")).toInt(), 30);
    }

    // The phones to take back come first, the replacements second. An empty second list leaves the
    // choice to the server through "mode"; a filled one goes out as "cids". The two fields are not
    // sent together.
    void adminSwitch()
    {
        // The server picks an idle phone of the same model.
        QVERIFY(run(m_api->adminSwitch(m_ops, QStringLiteral("demo"), {kDemoFirst}, {})));
        QJsonObject sent = fields(QStringLiteral("apiphone.multswitch.json"));
        QCOMPARE(sent.value(QLatin1String("mode")).toString(), QStringLiteral("same_cat"));
        QVERIFY(!sent.contains(QLatin1String("cids")));
        QCOMPARE(sent.value(QLatin1String("oids")).toString(), QString::number(kDemoFirst));
        // An empty owner: the phone taken from demo has gone back to stock.
        QCOMPARE(device(kDemoFirst).value(QLatin1String("owner")).toString(), QString());
        QCOMPARE(QCoro::waitFor(m_api->listDevices(m_demo)).size(), 20); // one out, one in

        // Named phones, in order.
        m_sim.clearLog();
        QVERIFY(run(m_api->adminSwitch(m_ops, QStringLiteral("demo"), {kDemoFirst + 1, kDemoFirst + 2},
                                       {kIdleFirst + 9, kIdleFirst + 11})));
        sent = fields(QStringLiteral("apiphone.multswitch.json"));
        // Sent in the order given: "100038,100040".
        QCOMPARE(sent.value(QLatin1String("cids")).toString(), QStringLiteral("%1,%2").arg(kIdleFirst + 9).arg(kIdleFirst + 11));
        QVERIFY(!sent.contains(QLatin1String("mode")));
        QCOMPARE(sent.value(QLatin1String("user")).toString(), QStringLiteral("demo"));
        // The last named replacement now belongs to demo, so the switch went past the first pair.
        QCOMPARE(device(kIdleFirst + 11).value(QLatin1String("owner")).toString(), QStringLiteral("demo"));
    }

    void networkQuery()
    {
        // The higher id is put first on purpose, so that sorting by the client would show in the
        // request and in the answer.
        const auto line = QCoro::waitFor(attemptValue(m_api->queryNetwork(m_ops, {kIdleFirst + 2, kIdleFirst})));
        // Must come before the value is dereferenced below, which is undefined for an empty
        // optional.
        QVERIFY2(line.value, qPrintable(line.error));
        // The first row only: address · domain:port.
        static const QRegularExpression shape(QStringLiteral("^网络 · 10\\.\\d+\\.\\d+\\.\\d+ · node%1\\.sim\\.zelqora\\.example:\\d+$")
                                                  .arg(kIdleFirst + 2));
        // The id is filled in before the pattern is compiled, so the host has to be node100031,
        // the first phone asked for. The address and port may vary.
        QVERIFY2(shape.match(*line.value).hasMatch(), qPrintable(*line.value));
        QCOMPARE(fields(QStringLiteral("ops.device.network.json")),
                 (QJsonObject{{QStringLiteral("ids"), QStringLiteral("%1,%2").arg(kIdleFirst + 2).arg(kIdleFirst)},
                              {QStringLiteral("token"), m_ops.token}}));

        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/staff/switch"), {{QStringLiteral("networkEmpty"), true}});
        // The count of 3 comes from the ids asked about, since the server sends no rows.
        QCOMPARE(QCoro::waitFor(attemptValue(m_api->queryNetwork(m_ops, {1, 2, 3}))).value,
                 std::optional<QString>(QStringLiteral("网络查询：无数据 · 3 台")));

        // Not positive: "msg" whenever it is text, even empty.
        m_sim.setFault(canned(QStringLiteral("ops.device.network.json"), QStringLiteral(R"({"success":false,"msg":""})")));
        auto refused = QCoro::waitFor(attemptValue(m_api->queryNetwork(m_ops, {1})));
        // The error text is empty in this case, so the missing value is what tells a refusal from
        // success.
        QVERIFY(!refused.value);
        QCOMPARE(refused.error, QString());
        m_sim.setFault(canned(QStringLiteral("ops.device.network.json"), QStringLiteral("{}")));
        // With no msg at all the method supplies its own text.
        QCOMPARE(QCoro::waitFor(attemptValue(m_api->queryNetwork(m_ops, {1}))).error, QStringLiteral("网络查询失败"));
    }

    void initialisation()
    {
        // Customers: own phones, ids cleaned, no single-id fields for two phones.
        auto text = QCoro::waitFor(attemptValue(m_api->initDevices(m_demo, {kDemoFirst + 7, 0, kDemoFirst + 3, kDemoFirst + 7})));
        // Four ids went in. The 0 and the repeat are dropped, leaving two to count.
        QCOMPARE(text.value, std::optional<QString>(QStringLiteral("初始化已受理 · 2 台")));
        // Sorted as well: 100008, 0, 100004, 100008 becomes "100004,100008". moveOpsGroup(), by
        // contrast, keeps order and repeats.
        const QString two = QStringLiteral("%1,%2").arg(kDemoFirst + 3).arg(kDemoFirst + 7);
        // The whole set of fields is compared, so an "id" or "sbid" sent for two phones would
        // fail.
        QCOMPARE(fields(QStringLiteral("client/init")),
                 (QJsonObject{{QStringLiteral("ids"), two}, {QStringLiteral("sbids"), two}, {QStringLiteral("token"), m_demo.token}}));

        // Staff, one phone: "id" and "sbid" as well; a positive text is passed on.
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/staff/switch"), {{QStringLiteral("initMsg"), QStringLiteral("已提交初始化")}});
        m_sim.clearLog();
        text = QCoro::waitFor(attemptValue(m_api->initDevices(m_ops, {kIdleFirst})));
        // The server's own text replaces the "初始化已受理" line seen above.
        QCOMPARE(text.value, std::optional<QString>(QStringLiteral("已提交初始化")));
        const QString one = QString::number(kIdleFirst);
        QCOMPARE(fields(QStringLiteral("device.init.json")),
                 (QJsonObject{{QStringLiteral("ids"), one}, {QStringLiteral("sbids"), one}, {QStringLiteral("id"), one},
                              {QStringLiteral("sbid"), one}, {QStringLiteral("token"), m_ops.token}}));
        // The server counts initialisations by phone. Those asked for by the customer and by staff
        // appear in the same table.
        const QJsonObject inits = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/staff/inits"));
        QCOMPARE(inits.value(one).toInt(), 1);
        QCOMPARE(inits.value(QString::number(kDemoFirst + 3)).toInt(), 1);
    }

    void initialisationRefusals_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // msg wins when both texts are present.
        QTest::newRow("msg") << QStringLiteral(R"({"success":false,"msg":"设备忙","error":"e"})") << QStringLiteral("设备忙");
        // Here an empty msg is passed over and "error" is used.
        QTest::newRow("empty msg, error") << QStringLiteral(R"({"success":false,"msg":"","error":"busy"})") << QStringLiteral("busy");
        // An empty error, unlike an empty msg, is taken as it is; the general text appears when
        // the key is missing.
        QTest::newRow("empty error kept") << QStringLiteral(R"({"success":false,"error":""})") << QString();
        QTest::newRow("nothing") << QStringLiteral(R"({"success":false})") << QStringLiteral("初始化失败");
    }
    void initialisationRefusals()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        m_sim.setFault(canned(QStringLiteral("device.init.json"), body));
        const auto r = QCoro::waitFor(attemptValue(m_api->initDevices(m_ops, {kIdleFirst})));
        // Needed besides the text, because one row expects an empty error.
        QVERIFY(!r.value);
        QCOMPARE(r.error, expected);
    }

private:
    // Does not fail by itself: a refused sign-in yields a default Ticket, and init() checks the
    // tokens.
    Ticket signIn(Role role, const QString &user, const QString &password)
    {
        auto task = role == Role::staff ? m_api->loginStaff(m_sim.apiBase(), user, password)
                                        : m_api->loginPersonal(m_sim.apiBase(), user, password);
        return QCoro::waitFor(attemptValue(std::move(task))).value.value_or(Ticket{});
    }
    // For steps that should succeed. The reason for a failure is logged here, since QVERIFY around
    // the call would show no more than a false. The task is used up, so a fresh one is needed for
    // another try.
    bool run(QCoro::Task<> task)
    {
        const Outcome out = QCoro::waitFor(attempt(std::move(task)));
        if (!out.ok)
            qWarning("failed: %s", qPrintable(out.error));
        return out.ok;
    }
    // The one request to path since the log was cleared.
    QJsonObject only(const QString &path)
    {
        QList<QJsonObject> hits;
        for (const QJsonValue &v : m_sim.log()) {
            if (v.toObject().value(QLatin1String("path")).toString() == path)
                hits.append(v.toObject());
        }
        // A wrong number of requests is a warning, not a failure. With none, the empty object
        // makes the caller's comparison fail; with several, the first is returned.
        if (hits.size() != 1)
            qWarning("%lld requests to %s", qlonglong(hits.size()), qPrintable(path));
        return hits.value(0);
    }
    // The form fields of a POST. Since it goes through only(), it has the same need for a log with
    // a single request to the path.
    QJsonObject fields(const QString &path) { return only(path).value(QLatin1String("fields")).toObject(); }
    static QString header(const QJsonObject &entry, const char *name)
    {
        return entry.value(QLatin1String("headers")).toObject().value(QLatin1String(name)).toString();
    }
    // The phone as the server holds it, read past the client under test.
    QJsonObject device(qint64 id)
    {
        return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/device?id=") + QString::number(id));
    }

    // The constants at the top, and the list sizes the tests expect, hold for this device count.
    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("20")}};
    // Replaced in init(). Declared after m_sim, so at the end the client is destroyed before the
    // server it talks to.
    std::unique_ptr<QvApi> m_api;
    // Both tickets are renewed in init() and belong to the client and the world of the current
    // test.
    Ticket m_demo;
    Ticket m_ops;
};

// Runs the tests with an application object but without a GUI. The include after it is needed
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstApiFoldersStaff)
#include "tst_api_folders_staff.moc"

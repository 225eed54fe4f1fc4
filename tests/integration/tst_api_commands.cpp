// Stream start and stop, control commands, remarks, grants, transfers, apps and package shelves
// against zelqora-sim: request log proving the fields and paths per role, refusals made before any
// request, and the effect on the world.
#include "ApiOutcome.h"
#include "SimProcess.h"

#include "api/QvApi.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QTest>

#include <memory>

namespace {
// Builds the expected form when one value goes out under several names: "100001" for id and sbid
// gives both names with that value, plus the token. Values are strings, as they are in the logged
// form, so callers convert numbers first.
QJsonObject fieldSet(const QString &token, const QStringList &names, const QString &value)
{
    QJsonObject o{{QStringLiteral("token"), token}};
    for (const QString &n : names)
        o.insert(n, value);
    return o;
}

// With --devices 20: demo owns 100001…100018 and was granted 100019 and 100020 by peer; idle stock
// begins at 100029.
constexpr qint64 kDemoFirst = 100001;
// On demo's list but owned by peer, so it shows that a granted phone takes commands too.
constexpr qint64 kGrantedToDemo = 100019;
// Not one of demo's phones: staff tests work on it, and demo's commands to it must be refused.
constexpr qint64 kIdleFirst = 100029;
} // namespace

// Each test signs in afresh as a customer, demo, and as staff, ops, and starts with an empty
// request log. A test makes a client call, compares the logged path and fields with what that role
// should send, then asks the simulator what became of the phone. Many operations exist once per
// role, on a client/ or user/ path for customers and on a .json path for staff, so the data-driven
// tests choose ticket, phone and expected path from one "staff" flag.
class TstApiCommands : public QObject
{
    Q_OBJECT

private slots:
    // If the simulator fails to start, Qt Test skips all the tests. The environment is set before
    // init() creates a client.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }

    // The order matters: the world is reset first, then both accounts sign in to the fresh world,
    // and the log is cleared last.
    void init()
    {
        m_sim.reset();
        m_api = std::make_unique<QvApi>();
        m_api->setRequestTimeoutMs(15000);
        m_demo = signIn(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"));
        m_ops = signIn(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123"));
        // signIn gives back an empty ticket on failure, so a missing token is the sign that it
        // failed. A failure here makes Qt Test skip the test about to run.
        QVERIFY(!m_demo.token.isEmpty() && !m_ops.token.isEmpty());
        // Removes the two sign-ins. Tests that expect a log of exactly one entry, or an empty one,
        // rely on this.
        m_sim.clearLog();
    }

    // ---- streams

    void streamStartStop()
    {
        auto open = QCoro::waitFor(attemptValue(m_api->startStream(m_demo, kDemoFirst)));
        QVERIFY2(open.value, qPrintable(open.error));
        // The media gateway's own address, with a token it will accept.
        QCOMPARE(open.value->ws, m_sim.ready().value(QLatin1String("mediaWs")).toString());
        QVERIFY(!open.value->mediaToken.isEmpty());
        // The plain form: no "sbid".
        QCOMPARE(fields(QStringLiteral("websocket/start")),
                 (QJsonObject{{QStringLiteral("id"), QString::number(kDemoFirst)}, {QStringLiteral("player"), QStringLiteral("h264")},
                              {QStringLiteral("token"), m_demo.token}}));

        // A second start while the stream runs is refused with the server's words …
        auto busy = QCoro::waitFor(attemptValue(m_api->startStream(m_demo, kDemoFirst)));
        QCOMPARE(busy.error, QStringLiteral("设备已启动"));
        // … until it is stopped.
        m_sim.clearLog();
        // The result is not examined, as stopStream reports no failure; the logged form and the
        // start that follows show that it worked.
        QCoro::waitFor(m_api->stopStream(m_demo, kDemoFirst));
        QCOMPARE(fields(QStringLiteral("websocket/stop")),
                 (QJsonObject{{QStringLiteral("id"), QString::number(kDemoFirst)}, {QStringLiteral("token"), m_demo.token}}));
        // The same start was refused as busy a moment ago, so success here proves that the stop
        // took effect on the server.
        QVERIFY(QCoro::waitFor(attemptValue(m_api->startStream(m_demo, kDemoFirst))).value);

        // Staff start any phone, on the same path; wss when the server hands one out.
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/streams/switch"), {{QStringLiteral("scheme"), QStringLiteral("wss")}});
        open = QCoro::waitFor(attemptValue(m_api->startStream(m_ops, kIdleFirst)));
        QVERIFY2(open.value, qPrintable(open.error));
        // The simulator announces both gateway addresses when it is ready. After the switch to wss
        // the reply must carry the secure one, and the client must pass it on unchanged.
        QCOMPARE(open.value->ws, m_sim.ready().value(QLatin1String("mediaWss")).toString());
    }

    // A busy phone can be reported in two ways: in a reply that the client has to judge by its
    // text, or with "ok":false in the envelope. In both the user must see the server's text
    // unaltered, including its capitals.
    void busyTexts_data()
    {
        QTest::addColumn<QString>("busyText");
        QTest::addColumn<bool>("okFalse");
        QTest::newRow("占用, judged by the client") << QStringLiteral("设备被占用") << false;
        QTest::newRow("already, refused in the envelope") << QStringLiteral("Stream Already started") << true;
    }
    void busyTexts()
    {
        QFETCH(QString, busyText);
        QFETCH(bool, okFalse);
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/streams/switch"),
                      {{QStringLiteral("busyText"), busyText}, {QStringLiteral("okFalse"), okFalse}});
        // The first start has to succeed, as it is the running stream that makes the second one
        // busy.
        QVERIFY(QCoro::waitFor(attemptValue(m_api->startStream(m_demo, kDemoFirst))).value);
        QCOMPARE(QCoro::waitFor(attemptValue(m_api->startStream(m_demo, kDemoFirst))).error, busyText);
    }

    // An empty "expected" stands for success, so a refusal with an empty text cannot be written as
    // a row here.
    void startReplies_data()
    {
        QTest::addColumn<QJsonObject>("mode");
        QTest::addColumn<QString>("expected"); // empty: success
        const QString addressText = QStringLiteral("媒体地址必须是 ws:// 或 wss://");
        QTest::newRow("no token") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("noToken")}} << QStringLiteral("开流无地址");
        QTest::newRow("no address") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("noAddress")}} << addressText;
        QTest::newRow("blank and capitals") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("wsBlank")}}
                                            << QStringLiteral("开流无地址");
        // A media token at the top level of the reply is accepted as well, so this row expects a
        // stream and not an error.
        QTest::newRow("token at the top") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("topToken")}} << QString();
        QTest::newRow("refused, no msg") << QJsonObject{{QStringLiteral("mode"), QStringLiteral("refuse")}} << QStringLiteral("开流失败");
        // For a stream start an empty "msg" falls back to the client's own text. A customer's
        // refused remark behaves differently: there the empty text is kept.
        QTest::newRow("refused, empty msg")
            << QJsonObject{{QStringLiteral("mode"), QStringLiteral("refuse")}, {QStringLiteral("msg"), QString()}} << QStringLiteral("开流失败");
        QTest::newRow("refused in the envelope")
            << QJsonObject{{QStringLiteral("mode"), QStringLiteral("refuse")}, {QStringLiteral("msg"), QStringLiteral("余额不足")},
                           {QStringLiteral("okFalse"), true}}
            << QStringLiteral("余额不足");
    }
    void startReplies()
    {
        QFETCH(QJsonObject, mode);
        QFETCH(QString, expected);
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/streams/switch"), mode);
        const auto open = QCoro::waitFor(attemptValue(m_api->startStream(m_demo, kDemoFirst)));
        if (expected.isEmpty()) {
            QVERIFY2(open.value, qPrintable(open.error));
            // Guards the rows that succeed: a start that returned an address without a token would
            // otherwise pass.
            QVERIFY(!open.value->mediaToken.isEmpty());
        } else {
            QVERIFY(!open.value);
            QCOMPARE(open.error, expected);
        }
    }

    // The client remembers which phones were refused for maintenance, and the same client is used
    // throughout, so each step builds on the hold left by the one before.
    void maintenanceHold()
    {
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/maintenance"),
                      {{QStringLiteral("sbid"), kDemoFirst}, {QStringLiteral("on"), true}});
        const auto refused = QCoro::waitFor(attemptValue(m_api->startStream(m_demo, kDemoFirst)));
        QVERIFY(refused.error.contains(QStringLiteral("维护")));
        QVERIFY(m_api->isPrivacyHeld(kDemoFirst));
        // The hold belongs to one phone: refusing 100001 must leave 100002 alone.
        QVERIFY(!m_api->isPrivacyHeld(kDemoFirst + 1));

        // Staff work on held phones: no hold for them.
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/maintenance"),
                      {{QStringLiteral("sbid"), kIdleFirst}, {QStringLiteral("on"), true}});
        // The start is refused for staff too, yet no hold is recorded. The ticket's role makes the
        // difference, not the server's answer.
        QVERIFY(!QCoro::waitFor(attemptValue(m_api->startStream(m_ops, kIdleFirst))).value);
        QVERIFY(!m_api->isPrivacyHeld(kIdleFirst));

        // An accepted start lifts the hold at once, even when its address proves unusable.
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/thumbs/maintenance"),
                      {{QStringLiteral("sbid"), kDemoFirst}, {QStringLiteral("on"), false}});
        // The server accepts this start, but its reply has no usable token, so the call still ends
        // in an error. That separates lifting the hold from returning a stream.
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/streams/switch"), {{QStringLiteral("mode"), QStringLiteral("noToken")}});
        QCOMPARE(QCoro::waitFor(attemptValue(m_api->startStream(m_demo, kDemoFirst))).error, QStringLiteral("开流无地址"));
        QVERIFY(!m_api->isPrivacyHeld(kDemoFirst));
    }

    // Covers three kinds of failure: a server that cannot be reached, a refusal in the envelope
    // and a reply that is not JSON. Each must end without an error for the caller.
    void stopNeverRaises()
    {
        // A copy of the ticket is redirected, so m_demo keeps the real base for the calls after
        // it. Port 1 on the local host stands for a server that does not answer.
        Ticket gone = m_demo;
        gone.apiBase = QStringLiteral("https://127.0.0.1:1/backend");
        QVERIFY(QCoro::waitFor(attempt(m_api->stopStream(gone, kDemoFirst))).ok);
        m_sim.setFault(canned(QStringLiteral("websocket/stop"), QStringLiteral(R"({"ok":false,"msg":"x"})")));
        QVERIFY(QCoro::waitFor(attempt(m_api->stopStream(m_demo, kDemoFirst))).ok);
        m_sim.setFault(canned(QStringLiteral("websocket/stop"), QStringLiteral("<html>")));
        QVERIFY(QCoro::waitFor(attempt(m_api->stopStream(m_demo, kDemoFirst))).ok);
    }

    // ---- control commands

    void runCtrl_data()
    {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("idFields");
        // The phone's id goes out under each of these names with the same value. Most commands use
        // all four, and home uses just the first two.
        const QStringList four{QStringLiteral("id"), QStringLiteral("sbid"), QStringLiteral("ids"), QStringLiteral("sbids")};
        const QStringList two{QStringLiteral("id"), QStringLiteral("sbid")};
        QTest::newRow("reboot, customer") << false << QStringLiteral("reboot") << QStringLiteral("client/reboot") << four;
        QTest::newRow("reboot, staff") << true << QStringLiteral("reboot") << QStringLiteral("device.reboot.json") << four;
        // The action may be given as a bare name or as either role's path; the ticket decides
        // which path is used. Here a staff path becomes client/reconnect for a customer.
        QTest::newRow("staff path, customer") << false << QStringLiteral("device.reconnect.json")
                                              << QStringLiteral("client/reconnect") << four;
        // Not all names map by adding a prefix: for a customer clear_bg goes to two_home, and home
        // stays home, both without client/.
        QTest::newRow("clear_bg, customer") << false << QStringLiteral("clear_bg") << QStringLiteral("two_home") << four;
        QTest::newRow("home, customer") << false << QStringLiteral("home") << QStringLiteral("home") << two;
        // The reverse translation: a customer's path handed to a staff ticket becomes the staff
        // path.
        QTest::newRow("home, staff") << true << QStringLiteral("client/home") << QStringLiteral("device.home.json") << two;
        // The names are listed in another order than in "four", but the comparison is between JSON
        // objects, where order does not count. The same four fields are expected.
        QTest::newRow("init, customer") << false << QStringLiteral("init") << QStringLiteral("client/init")
                                        << QStringList{QStringLiteral("ids"), QStringLiteral("sbids"), QStringLiteral("id"), QStringLiteral("sbid")};
        QTest::newRow("init path, staff") << true << QStringLiteral("device.init.json") << QStringLiteral("device.init.json")
                                          << QStringList{QStringLiteral("ids"), QStringLiteral("sbids"), QStringLiteral("id"), QStringLiteral("sbid")};
    }
    void runCtrl()
    {
        QFETCH(bool, staff);
        QFETCH(QString, action);
        QFETCH(QString, path);
        QFETCH(QStringList, idFields);
        // Staff act on an idle stock phone and the customer on one of demo's own, so that neither
        // command is refused for lack of rights.
        const Ticket &t = staff ? m_ops : m_demo;
        const qint64 id = staff ? kIdleFirst : kDemoFirst;
        const Outcome out = QCoro::waitFor(attempt(m_api->runCtrl(t, action, id)));
        QVERIFY2(out.ok, qPrintable(out.error));
        const QJsonArray log = m_sim.log();
        // Counts the whole log and not just one path, so an extra request to any other place fails
        // the test as well.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().toObject().value(QLatin1String("path")).toString(), path);
        // Compares complete objects: a surplus field fails just as a missing one does.
        QCOMPARE(log.first().toObject().value(QLatin1String("fields")).toObject(), fieldSet(t.token, idFields, QString::number(id)));
    }

    void commandsActOnTheWorld()
    {
        QVERIFY(run(m_api->runCtrl(m_demo, QStringLiteral("reboot"), kDemoFirst)));
        // Given as a path, yet the phone records plain "keyevent". The list below also shows that
        // the commands arrived in the order they were sent.
        QVERIFY(run(m_api->runCtrl(m_demo, QStringLiteral("client/keyevent"), kDemoFirst)));
        QVERIFY(run(m_api->runCtrl(m_demo, QStringLiteral("control_center"), kGrantedToDemo)));
        QCOMPARE(device(kDemoFirst).value(QLatin1String("commands")).toArray(),
                 (QJsonArray{QStringLiteral("reboot"), QStringLiteral("keyevent")}));
        // What the phone records can differ from the name asked for: control_center arrives as
        // control_center_show.
        QCOMPARE(device(kGrantedToDemo).value(QLatin1String("commands")).toArray(), QJsonArray{QStringLiteral("control_center_show")});
        // Someone else's phone is refused; staff commands are unknown to the customers' server.
        QCOMPARE(QCoro::waitFor(attempt(m_api->runCtrl(m_demo, QStringLiteral("reboot"), kIdleFirst))).error,
                 QStringLiteral("设备不存在或无权操作"));
        // deviceForm sends the path exactly as given, whereas runCtrl would have turned this staff
        // path into client/reboot for a customer. That is why the customers' server does not know
        // it.
        QCOMPARE(QCoro::waitFor(attempt(m_api->deviceForm(m_demo, QStringLiteral("device.reboot.json"),
                                                          {{QStringLiteral("id"), QString::number(kDemoFirst)}})))
                     .error,
                 QStringLiteral("接口不存在"));
    }

    // A command whose name merely contains "init" is an ordinary command: it never wipes a phone.
    void initOnlyByItsOwnPath()
    {
        const Outcome out = QCoro::waitFor(attempt(m_api->runCtrl(m_demo, QStringLiteral("initial_setup"), kDemoFirst)));
        QVERIFY(!out.ok); // the sim has no such command
        const QJsonArray log = m_sim.log();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().toObject().value(QLatin1String("path")).toString(), QStringLiteral("client/initial_setup"));
        // Asks the simulator for its record of wiped phones. The path check alone would not show
        // that nothing was wiped.
        QVERIFY(m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/staff/inits")).isEmpty());
    }

    void deviceFormTexts_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // Exactly one full stop is cut from the end: two become one, so the text is not stripped
        // of all of them.
        QTest::newRow("msg less one full stop") << QStringLiteral(R"({"success":false,"msg":"设备离线.."})") << QStringLiteral("设备离线.");
        // An empty "msg" gives way to "error", and the full stop is cut from that text as well:
        // "timeout." becomes "timeout".
        QTest::newRow("error when msg empty") << QStringLiteral(R"({"success":false,"msg":"","error":"timeout."})") << QStringLiteral("timeout");
        QTest::newRow("nothing") << QStringLiteral(R"({"code":202})") << QStringLiteral("操作失败");
    }
    void deviceFormTexts()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // The canned reply sits on the path that reboot takes for a customer. If that mapping
        // changed, the reply would not be used and the command would reach the simulator itself.
        m_sim.setFault(canned(QStringLiteral("client/reboot"), body));
        QCOMPARE(QCoro::waitFor(attempt(m_api->runCtrl(m_demo, QStringLiteral("reboot"), kDemoFirst))).error, expected);
    }

    // ---- remarks

    void remarks()
    {
        // The blanks and the line break at the ends are cut, while the blanks and the dot inside
        // the name stay.
        QVERIFY(run(m_api->setDeviceRemark(m_demo, kDemoFirst, QStringLiteral("  客厅 · 主力机 \n"))));
        // Read before listDevices is called, so that the log holds nothing but the rename.
        const QJsonObject put = only(QStringLiteral("client/device_list"));
        QCOMPARE(put.value(QLatin1String("method")).toString(), QStringLiteral("PUT"));
        const QString id = QString::number(kDemoFirst);
        QCOMPARE(put.value(QLatin1String("fields")).toObject(),
                 (QJsonObject{{QStringLiteral("devId"), id}, {QStringLiteral("sbid"), id},
                              {QStringLiteral("name"), QStringLiteral("客厅 · 主力机")}, {QStringLiteral("token"), m_demo.token}}));
        // Takes the first entry as the renamed phone, which holds as long as demo's list begins
        // with 100001.
        QCOMPARE(QCoro::waitFor(m_api->listDevices(m_demo)).first().name, QStringLiteral("客厅 · 主力机"));

        m_sim.clearLog();
        // Staff rename on a path of their own, with the id under "ids" and the text under
        // "remark", where a customer's form says devId, sbid and name.
        QVERIFY(run(m_api->setDeviceRemark(m_ops, kIdleFirst, QStringLiteral("待检"))));
        QCOMPARE(fields(QStringLiteral("apiphone.setremark.json")),
                 (QJsonObject{{QStringLiteral("ids"), QString::number(kIdleFirst)}, {QStringLiteral("remark"), QStringLiteral("待检")},
                              {QStringLiteral("token"), m_ops.token}}));
        QCOMPARE(device(kIdleFirst).value(QLatin1String("name")).toString(), QStringLiteral("待检"));

        // Refused before sending.
        m_sim.clearLog();
        QCOMPARE(QCoro::waitFor(attempt(m_api->setDeviceRemark(m_demo, kDemoFirst, QStringLiteral(" \t ")))).error,
                 QStringLiteral("名称不能为空"));
        // One character repeated 41 times is one over the limit of 40. The blank name was tried as
        // a customer and the long one as staff, so each role meets one of the two checks.
        QCOMPARE(QCoro::waitFor(attempt(m_api->setDeviceRemark(m_ops, kIdleFirst, QString(41, QChar(0x540D))))).error,
                 QStringLiteral("名称最多 40 字"));
        QVERIFY(m_sim.log().isEmpty());

        // A customer's refused remark: "msg" when text, else its own words.
        m_sim.setFault(canned(QStringLiteral("client/device_list"), QStringLiteral(R"({"success":false})")));
        QCOMPARE(QCoro::waitFor(attempt(m_api->setDeviceRemark(m_demo, kDemoFirst, QStringLiteral("x")))).error, QStringLiteral("改名失败"));
        // "msg" is present but empty, so the error is empty too; the client's own words are for a
        // reply without "msg", as in the case before.
        m_sim.setFault(canned(QStringLiteral("client/device_list"), QStringLiteral(R"({"success":false,"msg":""})")));
        QCOMPARE(QCoro::waitFor(attempt(m_api->setDeviceRemark(m_demo, kDemoFirst, QStringLiteral("x")))).error, QString());
    }

    // ---- grants and transfers

    void grantAndTakeBack()
    {
        // Peer signs in before the log is cleared, which keeps this sign-in out of the requests
        // examined below.
        const Ticket peer = signIn(Role::personal, QStringLiteral("peer"), QStringLiteral("peer123"));
        m_sim.clearLog();
        QVERIFY(run(m_api->authTo(m_demo, {kDemoFirst + 7, kDemoFirst + 9}, QStringLiteral("peer"), 24)));
        // The two ids make "100008,100010": joined by a comma without a blank, and sent under both
        // ids and sbids.
        const QString ids = QStringLiteral("%1,%2").arg(kDemoFirst + 7).arg(kDemoFirst + 9);
        QCOMPARE(fields(QStringLiteral("user/authto")),
                 (QJsonObject{{QStringLiteral("ids"), ids}, {QStringLiteral("sbids"), ids}, {QStringLiteral("user"), QStringLiteral("peer")},
                              {QStringLiteral("dty"), QStringLiteral("4")}, {QStringLiteral("val"), QStringLiteral("24")},
                              {QStringLiteral("agree"), QStringLiteral("1")}, {QStringLiteral("token"), m_demo.token}}));
        // Reads the last phone of the list, which shows that the whole list was handled and that
        // "24" was understood as hours.
        QCOMPARE(device(kDemoFirst + 9).value(QLatin1String("grantHours")).toInt(), 24);
        // The grant shows on the receiver's list.
        QCOMPARE(sharedWith(peer, kDemoFirst + 7), QStringLiteral("demo"));

        // The owner takes one back; the receiver gives the other back.
        m_sim.clearLog();
        // The flag tells who is returning the grant: false is the owner, on user/authback, and
        // true is the receiver, on user/authuserback.
        QVERIFY(run(m_api->authBack(m_demo, {kDemoFirst + 7}, false)));
        QCOMPARE(fields(QStringLiteral("user/authback")),
                 (QJsonObject{{QStringLiteral("ids"), QString::number(kDemoFirst + 7)},
                              {QStringLiteral("sbids"), QString::number(kDemoFirst + 7)}, {QStringLiteral("token"), m_demo.token}}));
        QVERIFY(run(m_api->authBack(peer, {kDemoFirst + 9}, true)));
        QCOMPARE(fields(QStringLiteral("user/authuserback")).keys(),
                 (QStringList{QStringLiteral("ids"), QStringLiteral("sbids"), QStringLiteral("token")}));
        // Both phones must be gone from the receiver's list, whichever side ended the grant.
        QCOMPARE(sharedWith(peer, kDemoFirst + 7), QString());
        QCOMPARE(sharedWith(peer, kDemoFirst + 9), QString());

        // Server refusals come back as its words.
        QCOMPARE(QCoro::waitFor(attempt(m_api->authTo(m_demo, {kDemoFirst}, QStringLiteral("nobody"), 2))).error,
                 QStringLiteral("用户不存在"));
        // This phone was never granted, because the grant to "nobody" just before was refused.
        QCOMPARE(QCoro::waitFor(attempt(m_api->authBack(m_demo, {kDemoFirst}, false))).error, QStringLiteral("设备未授权"));
    }

    // The phone list goes out under three names and the receiver under two, all with equal values.
    // Ownership is then checked phone by phone, so a transfer of just the first id would be
    // noticed.
    void transfer()
    {
        const QList<qint64> ids{kDemoFirst + 3, kDemoFirst + 4, kDemoFirst + 5};
        QVERIFY(run(m_api->moveTo(m_demo, ids, QStringLiteral("peer"))));
        const QString joined = QvApi::joinIds(ids);
        QCOMPARE(fields(QStringLiteral("client/move")),
                 (QJsonObject{{QStringLiteral("sbid"), joined}, {QStringLiteral("sbids"), joined}, {QStringLiteral("ids"), joined},
                              {QStringLiteral("touser"), QStringLiteral("peer")}, {QStringLiteral("user"), QStringLiteral("peer")},
                              {QStringLiteral("agree"), QStringLiteral("1")}, {QStringLiteral("token"), m_demo.token}}));
        for (const qint64 id : ids)
            QCOMPARE(device(id).value(QLatin1String("owner")).toString(), QStringLiteral("peer"));
        // Demo starts with 18 phones of its own and two granted ones, 20 in all; three moved away
        // leave 17.
        QCOMPARE(QCoro::waitFor(m_api->listDevices(m_demo)).size(), 17);
    }

    void grantFamilyNeedsPhones_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("authTo") << QStringLiteral("authTo");
        QTest::newRow("authBack") << QStringLiteral("authBack");
        QTest::newRow("authBack as receiver") << QStringLiteral("authBackSharee");
        QTest::newRow("moveTo") << QStringLiteral("moveTo");
    }
    // An empty selection is refused by the client with one shared text. init() has cleared the
    // log, so the empty log at the end shows that no request was made at all.
    void grantFamilyNeedsPhones()
    {
        QFETCH(QString, op);
        Outcome out;
        if (op == QLatin1String("authTo"))
            out = QCoro::waitFor(attempt(m_api->authTo(m_demo, {}, QStringLiteral("peer"), 1)));
        else if (op == QLatin1String("authBack"))
            out = QCoro::waitFor(attempt(m_api->authBack(m_demo, {}, false)));
        else if (op == QLatin1String("authBackSharee"))
            out = QCoro::waitFor(attempt(m_api->authBack(m_demo, {}, true)));
        else
            out = QCoro::waitFor(attempt(m_api->moveTo(m_demo, {}, QStringLiteral("peer"))));
        QCOMPARE(out.error, QStringLiteral("先勾选设备"));
        QVERIFY(m_sim.log().isEmpty());
    }

    // ---- apps and packages

    void appsOfAPhone_data()
    {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<QString>("listPath");
        QTest::addColumn<QString>("runPath");
        QTest::addColumn<QString>("uninstallPath");
        QTest::newRow("customer") << false << QStringLiteral("client/get_apps") << QStringLiteral("client/run_app")
                                  << QStringLiteral("client/uninstall_app");
        QTest::newRow("staff") << true << QStringLiteral("device.get_apps.json") << QStringLiteral("device.run_app.json")
                               << QStringLiteral("device.uninstall_app.json");
    }
    // One phone goes through list, run, refused uninstall and uninstall, so each step depends on
    // the state left by the one before.
    void appsOfAPhone()
    {
        QFETCH(bool, staff);
        QFETCH(QString, listPath);
        QFETCH(QString, runPath);
        QFETCH(QString, uninstallPath);
        const Ticket &t = staff ? m_ops : m_demo;
        const qint64 id = staff ? kIdleFirst : kDemoFirst;
        const QString idText = QString::number(id);

        const auto apps = QCoro::waitFor(attemptValue(m_api->listDeviceApps(t, id)));
        QVERIFY2(apps.value, qPrintable(apps.error));
        QCOMPARE(apps.value->size(), 4);
        // Checked by position, so the order in which the simulator lists a phone's apps is part of
        // what is expected here.
        QCOMPARE(apps.value->at(1), (DeviceAppItem{QStringLiteral("com.zelqora.agent"), QStringLiteral("助手服务"), false, false}));
        QCOMPARE(apps.value->at(2), (DeviceAppItem{QStringLiteral("com.example.chat"), QStringLiteral("聊天"), true, true}));
        // Listing apps sends the id under three names; "sbids" is not among them, unlike in the
        // control commands.
        QCOMPARE(fields(listPath), fieldSet(t.token, {QStringLiteral("id"), QStringLiteral("sbid"), QStringLiteral("ids")}, idText));

        m_sim.clearLog();
        QVERIFY(run(m_api->runApp(t, id, QStringLiteral("com.example.chat"))));
        QJsonObject expected = fieldSet(t.token, {QStringLiteral("bundle"), QStringLiteral("bundleid"), QStringLiteral("pkg")},
                                        QStringLiteral("com.example.chat"));
        // Together with the token this makes six fields. The same object serves again for the
        // uninstall, which sends the same form to another path.
        expected.insert(QStringLiteral("id"), idText);
        expected.insert(QStringLiteral("sbid"), idText);
        QCOMPARE(fields(runPath), expected);

        // System apps stay; others go.
        QCOMPARE(QCoro::waitFor(attempt(m_api->uninstallApp(t, id, QStringLiteral("com.zelqora.settings")))).error,
                 QStringLiteral("系统应用不可卸载"));
        // The refused uninstall went to the same path. Without clearing, the log would hold two
        // such requests, and the first would carry the wrong bundle.
        m_sim.clearLog();
        QVERIFY(run(m_api->uninstallApp(t, id, QStringLiteral("com.example.chat"))));
        QCOMPARE(fields(uninstallPath), expected);
        const QJsonObject state = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/apps/device?id=") + idText);
        QVERIFY(!state.value(QLatin1String("apps")).toArray().contains(QStringLiteral("com.example.chat")));
        // The list holds exactly one run: the refused and the accepted uninstall must not add to
        // it.
        QCOMPARE(state.value(QLatin1String("runs")).toArray(), QJsonArray{QStringLiteral("com.example.chat")});

        // A list that is not positive: "msg" when text, else its own words.
        m_sim.setFault(canned(listPath, QStringLiteral(R"({"code":202})")));
        QCOMPARE(QCoro::waitFor(attemptValue(m_api->listDeviceApps(t, id))).error, QStringLiteral("应用列表加载失败"));
    }

    void appIcons()
    {
        // Kept in alphabetical order, because a QMap returns its keys sorted and they are compared
        // directly with this list.
        const QStringList bundles{QStringLiteral("com.example.chat"), QStringLiteral("com.example.video")};
        const QMap<QString, QUrl> urls = QCoro::waitFor(m_api->appIconUrls(m_demo, kDemoFirst, bundles));
        QCOMPARE(urls.keys(), bundles);
        // The icon address is built on the client's own base and carries a query; what the query
        // holds is not checked.
        QVERIFY(urls.value(bundles.first()).toString().startsWith(m_sim.apiBase() + QStringLiteral("/app_icon.png?")));
        QCOMPARE(fields(QStringLiteral("client/app_icon.sign")),
                 (QJsonObject{{QStringLiteral("sbid"), QString::number(kDemoFirst)}, {QStringLiteral("bundles"), bundles.join(u',')},
                              {QStringLiteral("token"), m_demo.token}}));

        // Never raises: no bundles sends nothing, a failure gives no icons.
        m_sim.clearLog();
        QVERIFY(QCoro::waitFor(m_api->appIconUrls(m_demo, kDemoFirst, {})).isEmpty());
        QVERIFY(m_sim.log().isEmpty());
        // The fault sits on the staff path, so the call that meets it is made with the staff
        // ticket.
        m_sim.setFault(canned(QStringLiteral("device.app_icon.sign.json"), QStringLiteral("not json")));
        QVERIFY(QCoro::waitFor(m_api->appIconUrls(m_ops, kIdleFirst, bundles)).isEmpty());
    }

    void shelves()
    {
        // Customers have no own shelf: "mine" asks for the public one.
        auto pkgs = QCoro::waitFor(attemptValue(m_api->listPkgs(m_demo, QStringLiteral("mine"))));
        QVERIFY2(pkgs.value, qPrintable(pkgs.error));
        QCOMPARE(fields(QStringLiteral("client/pkgs")).value(QLatin1String("shelf")).toString(), QStringLiteral("public"));
        QCOMPARE(pkgs.value->size(), 2);
        QCOMPARE(pkgs.value->first(), (ShelfPkg{QStringLiteral("商城"), QStringLiteral("pkgs/public/Shop-5.0.IPA"), QStringLiteral("public")}));

        m_sim.clearLog();
        pkgs = QCoro::waitFor(attemptValue(m_api->listPkgs(m_ops, QStringLiteral("mine"))));
        QVERIFY2(pkgs.value, qPrintable(pkgs.error));
        // The same request from staff keeps "mine", so replacing it with the public shelf depends
        // on the role.
        QCOMPARE(fields(QStringLiteral("pkgs/list.json")).value(QLatin1String("shelf")).toString(), QStringLiteral("mine"));
        QCOMPARE(pkgs.value->first().key, QStringLiteral("pkgs/mine/ops-tool.ipa"));

        QCOMPARE(QCoro::waitFor(attemptValue(m_api->listPkgs(m_demo, QStringLiteral("nope")))).error, QStringLiteral("货架不存在"));
        // A reply without a list or a message is an error with the client's own text, and not an
        // empty shelf.
        m_sim.setFault(canned(QStringLiteral("client/pkgs"), QStringLiteral("{}")));
        QCOMPARE(QCoro::waitFor(attemptValue(m_api->listPkgs(m_demo, QStringLiteral("base")))).error, QStringLiteral("货架加载失败"));
    }

    void installs_data()
    {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        // Two rules in one row: the ending is matched whatever its case, so .IPA counts as an app,
        // and the blank and line break around the key are cut before that.
        QTest::newRow("app, upper-case IPA") << false << QStringLiteral(" pkgs/public/Shop-5.0.IPA\n") << QStringLiteral("client/install_app");
        QTest::newRow("plug-in") << false << QStringLiteral("pkgs/public/proxy.deb") << QStringLiteral("client/install_plugin");
        QTest::newRow("app, staff") << true << QStringLiteral("pkgs/mine/ops-tool.ipa") << QStringLiteral("device.install_app.json");
        // A .zip is treated as a plug-in, as .deb is for the customer.
        QTest::newRow("plug-in, staff") << true << QStringLiteral("pkgs/base/input-helper.zip")
                                        << QStringLiteral("device.install_plugin.json");
    }
    void installs()
    {
        QFETCH(bool, staff);
        QFETCH(QString, key);
        QFETCH(QString, path);
        const Ticket &t = staff ? m_ops : m_demo;
        const qint64 id = staff ? kIdleFirst : kDemoFirst;
        QVERIFY(run(m_api->installPkg(t, id, key)));
        const QString trimmed = key.trimmed();
        // The trimmed key goes out under three spellings of its name, one with a capital K. Field
        // names are compared exactly, so the capital matters.
        QJsonObject expected = fieldSet(t.token, {QStringLiteral("objectKey"), QStringLiteral("object_key"), QStringLiteral("Key")}, trimmed);
        for (const QString &name : {QStringLiteral("id"), QStringLiteral("sbid"), QStringLiteral("ids")})
            expected.insert(name, QString::number(id));
        QCOMPARE(fields(path), expected);
        // An app shows among the phone's apps; a plug-in among its plug-ins.
        const QJsonObject state = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/apps/device?id=") + QString::number(id));
        // A phone starts with four apps, as appsOfAPhone shows, so one installed app makes five.
        // Plug-ins start empty, and the list must hold just this key.
        if (path.contains(QLatin1String("install_app")))
            QCOMPARE(QCoro::waitFor(attemptValue(m_api->listDeviceApps(t, id))).value->size(), 5);
        else
            QCOMPARE(state.value(QLatin1String("plugins")).toArray(), QJsonArray{trimmed});
    }

    // A key of blanks is empty once trimmed, so the client refuses it itself, with a text of its
    // own.
    void blankObjectKeySendsNothing()
    {
        QCOMPARE(QCoro::waitFor(attempt(m_api->installPkg(m_demo, kDemoFirst, QStringLiteral(" \n ")))).error,
                 QStringLiteral("缺少对象键"));
        QVERIFY(m_sim.log().isEmpty());
    }

private:
    Ticket signIn(Role role, const QString &user, const QString &password)
    {
        auto task = role == Role::staff ? m_api->loginStaff(m_sim.apiBase(), user, password)
                                        : m_api->loginPersonal(m_sim.apiBase(), user, password);
        // A failed sign-in gives a default ticket with an empty token instead of an error, which
        // init() checks for. The task is moved because a coroutine task cannot be copied.
        return QCoro::waitFor(attemptValue(std::move(task))).value.value_or(Ticket{});
    }
    // Takes over the task and waits for it. The error text is printed here because the QVERIFY
    // around the call would show no more than that run() was false.
    bool run(QCoro::Task<> task)
    {
        const Outcome out = QCoro::waitFor(attempt(std::move(task)));
        if (!out.ok)
            qWarning("failed: %s", qPrintable(out.error));
        return out.ok;
    }
    QJsonObject only(const QString &path)
    {
        QList<QJsonObject> hits;
        for (const QJsonValue &v : m_sim.log()) {
            if (v.toObject().value(QLatin1String("path")).toString() == path)
                hits.append(v.toObject());
        }
        // A wrong count gives a warning and does not fail the test by itself. With no request the
        // result is an empty object, so the caller's comparison fails; with several, the first is
        // compared.
        if (hits.size() != 1)
            qWarning("%lld requests to %s", qlonglong(hits.size()), qPrintable(path));
        return hits.value(0);
    }
    QJsonObject fields(const QString &path) { return only(path).value(QLatin1String("fields")).toObject(); }
    // Asks the simulator directly for the phone's state, so a check does not depend on the
    // client's own reading of it.
    QJsonObject device(qint64 id)
    {
        return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/device?id=") + QString::number(id));
    }
    // The grant peer of a phone in the account's list (empty when it is not listed as shared).
    QString sharedWith(const Ticket &t, qint64 id)
    {
        // Goes through the client with the given ticket, and so shows what that account would see.
        // It adds a request to the log, which is why grantAndTakeBack clears the log before its
        // next comparison.
        for (const DeviceItem &d : QCoro::waitFor(m_api->listDevices(t))) {
            if (d.id == id && d.isShared)
                return d.authPeer;
        }
        return {};
    }

    // The phone ids at the top of the file hold for this count of devices; a different count means
    // new constants, and a new total in transfer().
    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("20")}};
    std::unique_ptr<QvApi> m_api;
    // Both tickets are renewed in init(), because each test begins with a reset and a new client.
    Ticket m_demo;
    Ticket m_ops;
};

// No display is needed, as the application object is a QCoreApplication. The moc include has to
// follow the class, which is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstApiCommands)
#include "tst_api_commands.moc"

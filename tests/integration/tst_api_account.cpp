// SMS codes with the picture captcha, SMS sign-in, registration, reset and profile edits against
// zelqora-sim: what goes over the wire (request log) and what the world does with it.
#include "ApiOutcome.h"
#include "SimProcess.h"

#include "api/QvApi.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QTest>

#include <memory>

namespace {
// Matches the path exactly as the sim logs it, without the base address or a leading slash, and
// keeps the log's order. No match gives an empty list, so callers that take first() count on at
// least one such request.
QList<QJsonObject> requestsTo(const QJsonArray &log, const QString &path)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : log) {
        if (v.toObject().value(QLatin1String("path")).toString() == path)
            out.append(v.toObject());
    }
    return out;
}

// An entry without a "fields" object gives an empty object, so a later contains() reads the field
// as absent and value() gives an empty string.
QJsonObject fieldsOf(const QJsonObject &entry)
{
    return entry.value(QLatin1String("fields")).toObject();
}

// Looks in the three places where a sign-in could leak into a request made without one: the token
// header, the authorization header and the form's token field. JSON keys are case-sensitive, so
// the check depends on the log giving header names in lower case.
bool carriesNoCredentials(const QJsonObject &entry)
{
    const QJsonObject headers = entry.value(QLatin1String("headers")).toObject();
    return !headers.contains(QLatin1String("token")) && !headers.contains(QLatin1String("authorization"))
           && !fieldsOf(entry).contains(QLatin1String("token"));
}

// Has no account until smsFlowEndToEnd registers it. Its last four digits, 1234, are what the
// reply's stub is compared with.
const QString kNewTel = QStringLiteral("13700001234");
} // namespace

// Drives a QvApi against one running simulator and checks each operation from two sides: the
// request log shows the path and fields that went out, and the /_sim/ control paths show or set
// the simulator's state, such as captcha answers and SMS codes. QCoro::waitFor finishes a call
// before the next line, so the log already holds its request when it is read. Failures come back
// as an error text to compare, not as an exception in the test body.
class TstApiAccount : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, ahead of all tests; if the simulator does not start, Qt Test runs none of them.
    // The environment is exported before init() builds the first QvApi.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }

    // Qt Test calls this before each test function and again before each data row, so one row's
    // captcha mode or canned reply is followed by a reset before the next row.
    void init()
    {
        m_sim.reset();
        // A new client for each run, so nothing an earlier client remembered can affect the
        // result.
        m_api = std::make_unique<QvApi>();
        m_api->setRequestTimeoutMs(15000);
    }

    void captchaPicture_data()
    {
        QTest::addColumn<bool>("prefix");
        QTest::newRow("data: prefix") << true;
        QTest::newRow("bare Base64") << false;
    }
    void captchaPicture()
    {
        QFETCH(bool, prefix);
        // The mode has to be set before the picture is fetched, as it decides how the simulator
        // writes the picture in its reply: with a data: prefix or as bare Base64. Both must decode
        // to the same size of picture.
        m_sim.control(QStringLiteral("POST"), QStringLiteral("/_sim/account/captcha-mode"),
                      {{QStringLiteral("prefix"), prefix}});
        const auto got = QCoro::waitFor(attemptValue(m_api->fetchCaptcha(m_sim.apiBase())));
        QVERIFY2(got.value, qPrintable(got.error));
        QVERIFY(!got.value->uuid.isEmpty());
        QVERIFY(!got.value->image.isNull());
        QCOMPARE(got.value->image.size(), QSize(120, 40));
        const QList<QJsonObject> gets = requestsTo(m_sim.log(), QStringLiteral("auth/code"));
        QCOMPARE(gets.size(), 1);
        QCOMPARE(gets.first().value(QLatin1String("method")).toString(), QStringLiteral("GET"));
        QVERIFY(carriesNoCredentials(gets.first()));
    }

    void blankCaptchaAnswerSendsNothing()
    {
        const auto captcha = QCoro::waitFor(attemptValue(m_api->fetchCaptcha(m_sim.apiBase())));
        QVERIFY(captcha.value);
        // Fetching the captcha was itself logged. Without clearing here the empty-log check at the
        // end would fail even though sendSms sent nothing.
        m_sim.clearLog();
        const auto sent = QCoro::waitFor(
            attemptValue(m_api->sendSms(m_sim.apiBase(), kNewTel, QStringLiteral("login"), captcha.value->uuid,
                                        QStringLiteral(" \n "))));
        QVERIFY(!sent.value);
        QCOMPARE(sent.error, QStringLiteral("请填写图形验证码"));
        QVERIFY(m_sim.log().isEmpty());
    }

    void wrongCaptchaAnswerIsRefusedByTheServer()
    {
        const auto captcha = QCoro::waitFor(attemptValue(m_api->fetchCaptcha(m_sim.apiBase())));
        QVERIFY(captcha.value);
        const auto sent = QCoro::waitFor(attemptValue(m_api->sendSms(
            m_sim.apiBase(), QStringLiteral("13800138000"), QStringLiteral("login"), captcha.value->uuid, QStringLiteral("????"))));
        QCOMPARE(sent.error, QStringLiteral("图形验证码错误"));
    }

    // The whole SMS life of a new customer: register, sign in by code, reset, sign in by password.
    void smsFlowEndToEnd()
    {
        const QString base = m_sim.apiBase();
        // Register.
        const std::optional<QvApi::SmsCodeSent> reg = requestCode(kNewTel, QStringLiteral("register"));
        QVERIFY(reg);
        QCOMPARE(reg->stub, kNewTel.right(4));
        // At least two bars mean at least three parts. The test never splits the value; it goes
        // back whole as tel_uuid with the registration.
        QVERIFY(reg->uuid.count(u'|') >= 2);
        const QString regCode = smsCode(kNewTel);
        // requestCode has just logged its own requests; from here the log holds what registration
        // sends.
        m_sim.clearLog();
        auto done = QCoro::waitFor(attempt(m_api->registerAccount(base, kNewTel, QStringLiteral("first-pass"),
                                                                  QStringLiteral(" 新用户 "), reg->uuid, regCode)));
        QVERIFY2(done.ok, qPrintable(done.error));
        const QList<QJsonObject> regs = requestsTo(m_sim.log(), QStringLiteral("user/register"));
        QCOMPARE(regs.size(), 1);
        QVERIFY(carriesNoCredentials(regs.first()));
        const QJsonObject regFields = fieldsOf(regs.first());
        // The blanks around the nickname must survive: the client sends it as typed, under
        // "nickname" and not under "nick".
        QCOMPARE(regFields.value(QLatin1String("nickname")).toString(), QStringLiteral(" 新用户 "));
        QVERIFY(!regFields.contains(QLatin1String("nick")));
        QCOMPARE(regFields.value(QLatin1String("tel_uuid")).toString(), reg->uuid);
        QCOMPARE(regFields.value(QLatin1String("tel_code")).toString(), regCode);

        // Sign in by code; the base is cleaned for the ticket.
        const std::optional<QvApi::SmsCodeSent> login = requestCode(kNewTel, QStringLiteral("login"));
        QVERIFY(login);
        const QString loginCode = smsCode(kNewTel);
        // The base gets two blanks in front and a slash, a blank and a line break behind. The
        // request must still arrive, and the ticket must hold the plain base, since later calls
        // build on ticket.apiBase.
        const auto ticket = QCoro::waitFor(attemptValue(
            m_api->loginSms(QStringLiteral("  ") + base + QStringLiteral("/ \n"), kNewTel, login->uuid, loginCode)));
        QVERIFY2(ticket.value, qPrintable(ticket.error));
        QCOMPARE(ticket.value->role, Role::personal);
        QCOMPARE(ticket.value->apiBase, base);
        QCOMPARE(ticket.value->username, kNewTel);
        QVERIFY(QCoro::waitFor(m_api->restoreOk(*ticket.value)));
        // The log was last cleared before registration, so it also holds the code request; picking
        // by path finds the sign-in.
        QVERIFY(carriesNoCredentials(requestsTo(m_sim.log(), QStringLiteral("api/smslogin")).first()));

        // A code is used up by its sign-in.
        const auto again = QCoro::waitFor(attemptValue(m_api->loginSms(base, kNewTel, login->uuid, loginCode)));
        QCOMPARE(again.error, QStringLiteral("短信验证码错误"));

        // Reset, then only the new password signs in.
        const std::optional<QvApi::SmsCodeSent> forgot = requestCode(kNewTel, QStringLiteral("forget"));
        QVERIFY(forgot);
        m_sim.clearLog();
        // The code is read while the arguments are built, after requestCode has had a new one
        // issued. The codes for registration and sign-in would not do here.
        done = QCoro::waitFor(attempt(
            m_api->forget(base, kNewTel, QStringLiteral("second-pass"), forgot->uuid, smsCode(kNewTel))));
        QVERIFY2(done.ok, qPrintable(done.error));
        const QJsonObject forgetFields = fieldsOf(requestsTo(m_sim.log(), QStringLiteral("forget")).first());
        QVERIFY(!forgetFields.contains(QLatin1String("nickname")));
        QCOMPARE(forgetFields.value(QLatin1String("password")).toString(), QStringLiteral("second-pass"));
        // The old password is tried as well, because a reset that merely added a second valid
        // password would pass the check on the next line.
        QVERIFY(!QCoro::waitFor(attemptValue(m_api->loginPersonal(base, kNewTel, QStringLiteral("first-pass")))).value);
        QVERIFY(QCoro::waitFor(attemptValue(m_api->loginPersonal(base, kNewTel, QStringLiteral("second-pass")))).value);
    }

    void codeRequestFields()
    {
        const auto captcha = QCoro::waitFor(attemptValue(m_api->fetchCaptcha(m_sim.apiBase())));
        QVERIFY(captcha.value);
        // The answer comes from the simulator's control path, as the test cannot read the picture.
        // It is fetched before the log is cleared.
        const QString answer = captchaAnswer(captcha.value->uuid);
        m_sim.clearLog();
        const QString tel = QStringLiteral(" 13800138000");
        // The server refuses the blank-led number; what matters is what was sent.
        QCoro::waitFor(attemptValue(m_api->sendSms(m_sim.apiBase(), tel, QStringLiteral("login "), captcha.value->uuid,
                                                   QStringLiteral("  ") + answer.toLower() + QStringLiteral(" "))));
        const QList<QJsonObject> posts = requestsTo(m_sim.log(), QStringLiteral("mobile/getphonecode"));
        QCOMPARE(posts.size(), 1);
        QVERIFY(carriesNoCredentials(posts.first()));
        const QJsonObject f = fieldsOf(posts.first());
        // Of the values sent, the captcha answer alone is trimmed, and its case is left as typed:
        // "  ab3d " goes out as "ab3d". The blank before the number and the one after "login" must
        // arrive untouched.
        QCOMPARE(f.value(QLatin1String("code")).toString(), answer.toLower());
        QCOMPARE(f.value(QLatin1String("tel")).toString(), tel);
        QCOMPARE(f.value(QLatin1String("type")).toString(), QStringLiteral("login "));
        QCOMPARE(f.value(QLatin1String("uuid")).toString(), captcha.value->uuid);
    }

    // Replies the machinery lets through but that are not positive, per operation.
    void envelopeTexts_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // Each operation is paired with its own fallback text, used when the reply gives no
        // message. Five operations with five bodies each make 25 rows.
        const QList<std::pair<QString, QString>> ops{{QStringLiteral("sms"), QStringLiteral("发送失败")},
                                                     {QStringLiteral("register"), QStringLiteral("注册失败")},
                                                     {QStringLiteral("forget"), QStringLiteral("重置失败")},
                                                     {QStringLiteral("nickname"), QStringLiteral("改昵称失败")},
                                                     {QStringLiteral("password"), QStringLiteral("改密失败")}};
        for (const auto &[op, fallback] : ops) {
            QTest::addRow("%s empty object", qPrintable(op)) << op << QStringLiteral("{}") << fallback;
            QTest::addRow("%s code 202", qPrintable(op)) << op << QStringLiteral(R"({"code":202})") << fallback;
            // An empty "msg" still counts as a message, so the expected error is empty and not the
            // fallback.
            QTest::addRow("%s empty msg", qPrintable(op)) << op << QStringLiteral(R"({"success":false,"msg":""})") << QString();
            QTest::addRow("%s msg", qPrintable(op)) << op << QStringLiteral(R"({"success":false,"msg":"太频繁."})")
                                                    << QStringLiteral("太频繁.");
            // With "ok":false the text is the same for all five operations, and the operation's
            // own fallback does not appear.
            QTest::addRow("%s ok false", qPrintable(op)) << op << QStringLiteral(R"({"ok":false})") << QStringLiteral("请求失败");
        }
    }
    void envelopeTexts()
    {
        QFETCH(QString, op);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        const QString base = m_sim.apiBase();
        std::optional<Ticket> ticket;
        if (op == QLatin1String("nickname") || op == QLatin1String("password")) {
            // Nickname and password changes need a signed-in ticket; the other three operations
            // run without one, and for them the optional stays empty.
            ticket = QCoro::waitFor(attemptValue(m_api->loginPersonal(base, QStringLiteral("demo"), QStringLiteral("demo123")))).value;
            QVERIFY(ticket);
        }
        // Has to cover each op named in the data function: an unknown op would give an empty path.
        // A new op also needs its own branch below, because the final else treats whatever is left
        // as a password change and reads the ticket.
        const QHash<QString, QString> paths{{QStringLiteral("sms"), QStringLiteral("mobile/getphonecode")},
                                            {QStringLiteral("register"), QStringLiteral("user/register")},
                                            {QStringLiteral("forget"), QStringLiteral("forget")},
                                            {QStringLiteral("nickname"), QStringLiteral("user/nickname.json")},
                                            {QStringLiteral("password"), QStringLiteral("user/pass.json")}};
        m_sim.setFault(canned(paths.value(op), body));
        Outcome out;
        if (op == QLatin1String("sms")) {
            // The captcha values are made up, as the canned reply answers whatever is sent. The
            // answer must not be blank, though, or the client would refuse it before sending and
            // the canned reply would never be seen.
            const auto r = QCoro::waitFor(attemptValue(m_api->sendSms(base, kNewTel, QStringLiteral("login"), QStringLiteral("u"), QStringLiteral("c"))));
            out = {bool(r.value), r.error};
        } else if (op == QLatin1String("register")) {
            out = QCoro::waitFor(attempt(m_api->registerAccount(base, kNewTel, QStringLiteral("p"), QStringLiteral("n"), QStringLiteral("u"), QStringLiteral("c"))));
        } else if (op == QLatin1String("forget")) {
            out = QCoro::waitFor(attempt(m_api->forget(base, kNewTel, QStringLiteral("p"), QStringLiteral("u"), QStringLiteral("c"))));
        } else if (op == QLatin1String("nickname")) {
            out = QCoro::waitFor(attempt(m_api->setNickname(*ticket, QStringLiteral("n"))));
        } else {
            out = QCoro::waitFor(attempt(m_api->setPassword(*ticket, {})));
        }
        // Checked apart from the text, because the "empty msg" rows expect an empty error, and the
        // text alone could not tell that from success.
        QVERIFY(!out.ok);
        QCOMPARE(out.error, expected);
    }

    void profileEdits()
    {
        const QString base = m_sim.apiBase();
        const auto ticket = QCoro::waitFor(attemptValue(m_api->loginPersonal(base, QStringLiteral("demo"), QStringLiteral("demo123"))));
        QVERIFY(ticket.value);
        m_sim.clearLog();

        // The nickname goes out as typed; the server keeps it and the profile shows it.
        Outcome out = QCoro::waitFor(attempt(m_api->setNickname(*ticket.value, QStringLiteral("  小明 "))));
        QVERIFY2(out.ok, qPrintable(out.error));
        const QJsonObject nick = requestsTo(m_sim.log(), QStringLiteral("user/nickname.json")).first();
        QCOMPARE(fieldsOf(nick).value(QLatin1String("nickname")).toString(), QStringLiteral("  小明 "));
        QCOMPARE(fieldsOf(nick).value(QLatin1String("token")).toString(), ticket.value->token);
        // A signed-in request carries the token twice, in the form and in the headers; the two
        // checks cover one place each.
        QCOMPARE(nick.value(QLatin1String("headers")).toObject().value(QLatin1String("token")).toString(), ticket.value->token);
        // The blanks were still there on the wire but are gone from the profile, so the trimming
        // happens after the client has sent the name.
        QCOMPARE(QCoro::waitFor(m_api->userFlags(*ticket.value)).nick, QStringLiteral("小明"));

        // The password form carries exactly the caller's two fields and the token.
        out = QCoro::waitFor(attempt(m_api->setPassword(
            *ticket.value, {{QStringLiteral("oldpass"), QStringLiteral("wrong")}, {QStringLiteral("newpass"), QStringLiteral("x")}})));
        QCOMPARE(out.error, QStringLiteral("原密码错误"));
        // Drops the refused attempt, which went to the same path; otherwise first() below would
        // pick the form with the wrong old password.
        m_sim.clearLog();
        out = QCoro::waitFor(attempt(m_api->setPassword(
            *ticket.value, {{QStringLiteral("oldpass"), QStringLiteral("demo123")}, {QStringLiteral("newpass"), QStringLiteral("n3w&=+ pass")}})));
        QVERIFY2(out.ok, qPrintable(out.error));
        const QJsonObject pass = fieldsOf(requestsTo(m_sim.log(), QStringLiteral("user/pass.json")).first());
        // QJsonObject::keys() comes back sorted, so the expected names stand in alphabetical order
        // and not in the order they were passed.
        QCOMPARE(pass.keys(), (QStringList{QStringLiteral("newpass"), QStringLiteral("oldpass"), QStringLiteral("token")}));
        // The new password holds an ampersand, an equals sign, a plus and a space, characters with
        // a meaning of their own in form encoding. Signing in with it shows that they reached the
        // server unchanged.
        QVERIFY(QCoro::waitFor(attemptValue(m_api->loginPersonal(base, QStringLiteral("demo"), QStringLiteral("n3w&=+ pass")))).value);

        // An empty map sends the token alone.
        m_sim.setFault(canned(QStringLiteral("user/pass.json"), QStringLiteral(R"({"ok":true})")));
        m_sim.clearLog();
        QVERIFY(QCoro::waitFor(attempt(m_api->setPassword(*ticket.value, {}))).ok);
        // A request answered with a canned reply is logged all the same, so its fields can still
        // be checked.
        QCOMPARE(fieldsOf(requestsTo(m_sim.log(), QStringLiteral("user/pass.json")).first()).keys(),
                 QStringList{QStringLiteral("token")});
    }

private:
    QString captchaAnswer(const QString &uuid)
    {
        return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/account/captcha?uuid=") + uuid)
            .value(QLatin1String("answer"))
            .toString();
    }
    // The lookup goes by number and does not name the type, so a code is read right after the
    // request that produced it.
    QString smsCode(const QString &tel)
    {
        return m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/account/sms?tel=") + tel)
            .value(QLatin1String("code"))
            .toString();
    }
    // Captcha fetched and answered, then a code of the given type requested.
    std::optional<QvApi::SmsCodeSent> requestCode(const QString &tel, const QString &type)
    {
        const auto captcha = QCoro::waitFor(attemptValue(m_api->fetchCaptcha(m_sim.apiBase())));
        // QVERIFY returns without a value and cannot be used in a function that returns one. A
        // failure therefore goes back as an empty optional, which the callers check with QVERIFY.
        if (!captcha.value)
            return std::nullopt;
        const auto sent = QCoro::waitFor(attemptValue(
            m_api->sendSms(m_sim.apiBase(), tel, type, captcha.value->uuid, captchaAnswer(captcha.value->uuid))));
        if (!sent.value)
            qWarning("code request failed: %s", qPrintable(sent.error));
        return sent.value;
    }

    // Declared before the client, so the client is destroyed first, while the simulator object
    // still exists.
    SimProcess m_sim;
    std::unique_ptr<QvApi> m_api;
};

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstApiAccount)
#include "tst_api_account.moc"

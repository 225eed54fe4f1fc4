/*
 * Drives QvApi's sign-in, ticket check, rights, profile and logout calls against a server run by
 * SimProcess, then compares both the returned value and the request the server logged. One server
 * process serves the whole class, while init() resets it and builds a new QvApi before each test.
 * Coroutines are run to completion with QCoro::waitFor; where a test expects or reports a QvError,
 * attempt() turns it into an empty optional plus text. Tests that need a ticket sign in first and
 * set their faults afterwards, so the sign-in itself is answered normally.
 */
#include "SimProcess.h"
#include "api/QvApi.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// error is written only when the awaited task raises QvError, so it must outlive the returned task
// and stays untouched on success. Other exception types pass through.
template<typename T>
QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> task, QString *error)
{
    try {
        // The await has to happen inside the try block: a QvError surfaces here, and handing the
        // task on unawaited would let it past the catch.
        co_return co_await std::move(task);
    } catch (const QvError &e) {
        *error = e.text();
    }
    co_return std::nullopt;
}

// The last logged request to path.
QJsonObject lastTo(const QJsonArray &log, const QString &path)
{
    // Backwards, so the latest of several requests to one path wins. With no match the empty
    // object makes later lookups yield undefined values instead of crashing.
    for (qsizetype i = log.size() - 1; i >= 0; --i) {
        if (log.at(i).toObject().value(u"path"_s).toString() == path)
            return log.at(i).toObject();
    }
    return {};
}
} // namespace

class TestApiSignIn : public QObject
{
    Q_OBJECT
    SimProcess m_sim;
    // Rebuilt in init() and dropped in cleanup(), so nothing the client holds passes from one test
    // to the next.
    std::unique_ptr<QvApi> m_api;

    // A failure gives a warning and an empty Ticket but does not fail the test by itself; the
    // caller's own comparisons have to notice it.
    Ticket signIn(Role role, const QString &user, const QString &password)
    {
        QString error;
        auto task = role == Role::staff ? m_api->loginStaff(m_sim.apiBase(), user, password)
                                        : m_api->loginPersonal(m_sim.apiBase(), user, password);
        const std::optional<Ticket> t = QCoro::waitFor(attempt(std::move(task), &error));
        if (!t)
            qWarning("sign-in failed: %s", qPrintable(error));
        return t.value_or(Ticket{});
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, and the early return leaves the
        // environment unchanged.
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }
    void init()
    {
        // Qt Test runs this before each data row as well, so rows do not share a client.
        m_sim.reset();
        m_api = std::make_unique<QvApi>();
    }
    void cleanup() { m_api.reset(); }

    // A first sign-in has no ticket yet, so neither token header may go out; user name and
    // password travel as form fields.
    void customerSignInSendsNoCredentials()
    {
        QString error;
        // The typed address may carry spaces and trailing slashes; the ticket keeps it clean.
        const QString typed = u"  "_s + m_sim.apiBase() + u"//\n"_s;
        const auto t = QCoro::waitFor(attempt(m_api->loginPersonal(typed, u"demo"_s, u"demo123"_s), &error));
        QVERIFY2(t, qPrintable(error));
        QCOMPARE(t->role, Role::personal);
        QCOMPARE(t->apiBase, m_sim.apiBase());
        QCOMPARE(t->username, u"demo"_s);
        QVERIFY(!t->token.isEmpty());

        const QJsonArray log = m_sim.log();
        // One entry means that sign-in needs no preparatory request and is not repeated. It also
        // makes log.first() below valid.
        QCOMPARE(log.size(), 1);
        const QJsonObject req = log.first().toObject();
        QCOMPARE(req.value(u"path"_s).toString(), u"client/login"_s);
        QCOMPARE(req.value(u"method"_s).toString(), u"POST"_s);
        const QJsonObject headers = req.value(u"headers"_s).toObject();
        // The log keys headers in lower case, as the accept lookup below confirms. QJsonObject
        // keys are case-sensitive, so looking for "Token" would pass without testing anything.
        QVERIFY(!headers.contains(u"token"_s));
        QVERIFY(!headers.contains(u"authorization"_s));
        QCOMPARE(headers.value(u"accept"_s).toString(), u"application/json"_s);
        const QJsonObject fields = req.value(u"fields"_s).toObject();
        // Comparing the whole object also catches an extra field. The outer parentheses keep the
        // commas in the braces from splitting the macro's arguments.
        QCOMPARE(fields, (QJsonObject{{u"username"_s, u"demo"_s}, {u"password"_s, u"demo123"_s}}));
    }

    // Unlike the customer form, the staff form repeats the user name as account and username.
    void staffSignInNamesTheAccountTwice()
    {
        const Ticket t = signIn(Role::staff, u"ops"_s, u"ops123"_s);
        QCOMPARE(t.role, Role::staff);
        QVERIFY(!t.token.isEmpty());
        const QJsonObject fields = lastTo(m_sim.log(), u"admin/login"_s).value(u"fields"_s).toObject();
        QCOMPARE(fields.value(u"account"_s).toString(), u"ops"_s);
        QCOMPARE(fields.value(u"username"_s).toString(), u"ops"_s);
        QVERIFY(!fields.contains(u"token"_s));
    }

    // The last two rows use passwords that do work on the other form, so they show that customer
    // and staff accounts are kept apart.
    void wrongPasswordShowsServerText_data()
    {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("customer, wrong password") << false << u"demo"_s << u"nope"_s;
        QTest::newRow("staff account on the customer form") << false << u"ops"_s << u"ops123"_s;
        QTest::newRow("customer on the staff form") << true << u"demo"_s << u"demo123"_s;
    }
    void wrongPasswordShowsServerText()
    {
        QFETCH(bool, staff);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QString error;
        auto task = staff ? m_api->loginStaff(m_sim.apiBase(), user, password)
                          : m_api->loginPersonal(m_sim.apiBase(), user, password);
        QVERIFY(!QCoro::waitFor(attempt(std::move(task), &error)));
        // The same text for each row: the answer does not tell a wrong password from an account of
        // the other kind.
        QCOMPARE(error, u"账号或密码错误"_s);
    }

    // An unusable address raises QvError with a text of its own before any request goes out, hence
    // the empty log.
    void badAddressSendsNothing()
    {
        QString error;
        QVERIFY(!QCoro::waitFor(attempt(m_api->loginPersonal(u"not an address"_s, u"demo"_s, u"x"_s), &error)));
        QCOMPARE(error, u"坏的 API 地址"_s);
        QCOMPARE(m_sim.log().size(), 0);
    }

    void signedInRequestsCarryTheToken_data()
    {
        QTest::addColumn<bool>("staff");
        QTest::newRow("customer") << false;
        QTest::newRow("staff") << true;
    }
    void signedInRequestsCarryTheToken()
    {
        QFETCH(bool, staff);
        const Ticket t = staff ? signIn(Role::staff, u"ops"_s, u"ops123"_s) : signIn(Role::personal, u"demo"_s, u"demo123"_s);
        QCOMPARE(QCoro::waitFor(m_api->checkTicket(t)), TicketCheck::Valid);
        // checkTicket picks the endpoint by the ticket's role: auth.json for staff,
        // checklogin.json for a customer.
        const QJsonObject req = lastTo(m_sim.log(), staff ? u"auth.json"_s : u"checklogin.json"_s);
        const QJsonObject headers = req.value(u"headers"_s).toObject();
        QCOMPARE(headers.value(u"token"_s).toString(), t.token);
        QCOMPARE(headers.value(u"authorization"_s).toString(), u"Bearer "_s + t.token);
        QCOMPARE(headers.value(u"content-type"_s).toString(), u"application/x-www-form-urlencoded"_s);
        // The token travels three ways: in its own header, as a Bearer authorization, and as the
        // sole form field.
        QCOMPARE(req.value(u"fields"_s).toObject(), (QJsonObject{{u"token"_s, t.token}}));
    }

    void deviceRights_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("rights");
        QTest::newRow("ops holds deviceops.view") << u"ops"_s << true;
        QTest::newRow("opsnr does not") << u"opsnr"_s << false;
    }
    void deviceRights()
    {
        QFETCH(QString, user);
        QFETCH(bool, rights);
        const Ticket t = signIn(Role::staff, user, u"ops123"_s);
        QString error;
        // Two separate outcomes: an empty optional means the call raised, while the bool inside is
        // the answer. For opsnr the optional must be filled and hold false.
        const auto answer = QCoro::waitFor(attempt(m_api->staffHasDeviceOps(t), &error));
        QVERIFY2(answer, qPrintable(error));
        QCOMPARE(*answer, rights);
    }

    // Where checkTicket reports a refused ticket as a value, staffHasDeviceOps raises QvError with
    // the server's text.
    void rightsCheckRaisesWhatTheServerRefuses()
    {
        Ticket t = signIn(Role::staff, u"ops"_s, u"ops123"_s);
        t.token = u"0000"_s;
        QString error;
        QVERIFY(!QCoro::waitFor(attempt(m_api->staffHasDeviceOps(t), &error)));
        QCOMPARE(error, u"登录已失效"_s);
    }

    // The steps share one ticket, so logout has to come last: it ends the ticket for good.
    void ticketCheckThreeWays()
    {
        const Ticket t = signIn(Role::personal, u"demo"_s, u"demo123"_s);
        QCOMPARE(QCoro::waitFor(m_api->checkTicket(t)), TicketCheck::Valid);
        QVERIFY(QCoro::waitFor(m_api->restoreOk(t)));

        // Server down, or a gateway's HTML page: no word about the ticket.
        // (Every time: the network stack retries a request once when a kept-alive connection closes.)
        m_sim.setFault({{u"path"_s, u"checklogin.json"_s}, {u"drop"_s, true}});
        QCOMPARE(QCoro::waitFor(m_api->checkTicket(t)), TicketCheck::Unreachable);
        // The drop has no times limit and would go on matching; the faults after it carry a count
        // and run out by themselves.
        m_sim.clearFaults();
        m_sim.setFault({{u"path"_s, u"checklogin.json"_s},
                        {u"status"_s, 502},
                        {u"contentType"_s, u"text/html"_s},
                        {u"body"_s, u"<html>Bad Gateway</html>"_s},
                        {u"times"_s, 1}});
        QCOMPARE(QCoro::waitFor(m_api->checkTicket(t)), TicketCheck::Unreachable);
        // Valid JSON, but an array rather than an object: there is no envelope to judge by, so
        // this is Unreachable although the status is below 500.
        m_sim.setFault({{u"path"_s, u"checklogin.json"_s}, {u"status"_s, 404}, {u"body"_s, u"[]"_s}, {u"times"_s, 1}});
        QCOMPARE(QCoro::waitFor(m_api->checkTicket(t)), TicketCheck::Unreachable);

        // An answer that is not positive, although send lets it through.
        m_sim.setFault({{u"path"_s, u"checklogin.json"_s}, {u"body"_s, uR"({"code":202})"_s}, {u"times"_s, 2}});
        // The fault is set for two requests, one for this call and one for restoreOk below.
        QCOMPARE(QCoro::waitFor(m_api->checkTicket(t)), TicketCheck::Refused);
        QVERIFY(!QCoro::waitFor(m_api->restoreOk(t)));

        // After sign-out the server refuses the ticket.
        QCoro::waitFor(m_api->logout(t));
        QCOMPARE(QCoro::waitFor(m_api->checkTicket(t)), TicketCheck::Refused);
        QVERIFY(!QCoro::waitFor(m_api->restoreOk(t)));
    }

    void ticketCheckByStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<TicketCheck>("check");
        QTest::addColumn<QString>("text");
        // A status of 500 or more is an outage, whatever the body says about the ticket; the
        // server's words are kept for the user.
        QTest::newRow("503 maintenance") << 503 << uR"({"ok":false,"msg":"系统维护中"})"_s
                                         << TicketCheck::Unreachable << u"系统维护中"_s;
        // Without msg the text is built from the failing code in the body.
        QTest::newRow("500 failing code") << 500 << uR"({"code":500})"_s << TicketCheck::Unreachable
                                          << u"请求失败(500)"_s;
        // Neither msg nor code, so the HTTP status is the last resort for the text.
        QTest::newRow("500 empty object") << 500 << u"{}"_s << TicketCheck::Unreachable << u"HTTP 500"_s;
        QTest::newRow("504 positive") << 504 << uR"({"ok":true})"_s << TicketCheck::Unreachable << u"HTTP 504"_s;
        // Below 500 the envelope decides.
        QTest::newRow("401 refused") << 401 << uR"({"ok":false,"msg":"登录已失效"})"_s << TicketCheck::Refused
                                     << u"登录已失效"_s;
        QTest::newRow("200 refused") << 200 << uR"({"ok":false,"code":401,"msg":"登录已失效"})"_s
                                     << TicketCheck::Refused << u"登录已失效"_s;
        // The highest status on the envelope's side of the limit: a positive body makes the ticket
        // Valid with no error text, although 499 is an error status.
        QTest::newRow("499 positive") << 499 << uR"({"ok":true})"_s << TicketCheck::Valid << QString();
    }
    void ticketCheckByStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(TicketCheck, check);
        QFETCH(QString, text);
        const Ticket t = signIn(Role::personal, u"demo"_s, u"demo123"_s);
        m_sim.setFault({{u"path"_s, u"checklogin.json"_s}, {u"status"_s, status}, {u"body"_s, body}, {u"times"_s, 1}});
        const TicketCheckResult result = QCoro::waitFor(m_api->checkTicketWithText(t));
        QCOMPARE(result.check, check);
        QCOMPARE(result.errorText, text);
        // The ticket itself travels as with every signed-in request.
        const QJsonObject req = lastTo(m_sim.log(), u"checklogin.json"_s);
        QCOMPARE(req.value(u"headers"_s).toObject().value(u"token"_s).toString(), t.token);
        QCOMPARE(req.value(u"fields"_s).toObject().value(u"token"_s).toString(), t.token);
    }

    // The ticket is genuine and only its address changes. checkTicket goes to the ticket's own
    // apiBase, and here no connection comes about at all, unlike with the drop fault.
    void ticketCheckOfUnreachableServer()
    {
        Ticket t = signIn(Role::staff, u"ops"_s, u"ops123"_s);
        QUrl closed(m_sim.apiBase());
        closed.setPort(1); // nothing listens there
        t.apiBase = closed.toString();
        QCOMPARE(QCoro::waitFor(m_api->checkTicket(t)), TicketCheck::Unreachable);
    }

    // Customers sign out at userlogout, staff at admin/logout. The calls are not wrapped in
    // attempt(), so an exception leaving logout would find nothing here to catch it.
    void logoutPerRoleAndNeverRaises()
    {
        const Ticket c = signIn(Role::personal, u"demo"_s, u"demo123"_s);
        const Ticket s = signIn(Role::staff, u"ops"_s, u"ops123"_s);
        QCoro::waitFor(m_api->logout(c));
        QCoro::waitFor(m_api->logout(s));
        const QJsonArray log = m_sim.log();
        QCOMPARE(lastTo(log, u"userlogout"_s).value(u"fields"_s).toObject().value(u"token"_s).toString(), c.token);
        QCOMPARE(lastTo(log, u"admin/logout"_s).value(u"fields"_s).toObject().value(u"token"_s).toString(), s.token);
        // Signing out of an ended session, or with the server gone, ends quietly.
        QCoro::waitFor(m_api->logout(c));
        // The path * covers whatever endpoint is called, which plays a server that is gone.
        m_sim.setFault({{u"path"_s, u"*"_s}, {u"drop"_s, true}});
        QCoro::waitFor(m_api->logout(s));
        m_sim.clearFaults();
    }

    // userFlags does not report a failure (see the next test), so the nick and mobile comparisons
    // also show that a real profile was read.
    void profileFlags()
    {
        const UserFlags peer = QCoro::waitFor(m_api->userFlags(signIn(Role::personal, u"peer"_s, u"peer123"_s)));
        QVERIFY(peer.isAgent);      // by level
        QVERIFY(!peer.canBuyCode);
        QVERIFY(peer.canBuyDevice);
        const UserFlags demo = QCoro::waitFor(m_api->userFlags(signIn(Role::personal, u"demo"_s, u"demo123"_s)));
        QVERIFY(!demo.isAgent);
        QCOMPARE(demo.nick, u"演示用户"_s);
        QCOMPARE(demo.mobile, u"13800138000"_s);
    }

    void profileFlagsFallBackToNeutral_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("refused") << QJsonObject{{u"body"_s, uR"({"ok":false,"msg":"x"})"_s}};
        QTest::newRow("HTML") << QJsonObject{{u"status"_s, 500}, {u"body"_s, u"<html/>"_s}};
        QTest::newRow("data not an object") << QJsonObject{{u"body"_s, uR"({"ok":true,"data":[1]})"_s}};
        QTest::newRow("dropped") << QJsonObject{{u"drop"_s, true}};
    }
    void profileFlagsFallBackToNeutral()
    {
        QFETCH(QJsonObject, fault);
        const Ticket t = signIn(Role::personal, u"peer"_s, u"peer123"_s);
        // The rows hold only what differs; the path they share is added here.
        fault.insert(u"path"_s, u"checklogin.json"_s);
        m_sim.setFault(fault);
        // The whole struct is compared, so a field filled in before the failure was noticed would
        // show up.
        QCOMPARE(QCoro::waitFor(m_api->userFlags(t)), UserFlags());
        m_sim.clearFaults();
    }
};

QTEST_GUILESS_MAIN(TestApiSignIn)
#include "tst_api_signin.moc"

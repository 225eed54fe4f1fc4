// The session store against zelqora-sim, with the keychain kept in memory and a hand-moved clock.
#include "ApiOutcome.h"
#include "SimProcess.h"

#include "api/QvApi.h"
#include "async/Async.h"
#include "async/Clock.h"
#include "session/LoginPrefs.h"
#include "session/MemorySecretStore.h"
#include "session/SessionStore.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// Marks a missing address in the login rows, since a QString column cannot hold "no value".
// Rig::login() turns it into an empty optional, which keeps it apart from an address that is given
// but blank, such as " \n\t".
const QString kNone = QStringLiteral("<none>");

// Gives a task without a result a bool, so that QVERIFY(QCoro::waitFor(run(...))) can wrap it.
// True means only that the operation ended without throwing: a refused password gives true as
// well, so what came of it has to be read from the store afterwards.
QCoro::Task<bool> run(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// The companion of run() for an operation that must stay in flight while the test does something
// else: it is spawned, and the flag turns true when it ends. The flag stays false if the task
// throws. It is written through a pointer, so the bool must outlive the task; the tests wait for
// it before they return.
QCoro::Task<> markDone(QCoro::Task<> task, bool *done)
{
    co_await std::move(task);
    *done = true;
}

// Signs in through the API alone, with no store taking part. The strings are taken by value
// because a coroutine keeps its parameters across suspension, where references to temporaries
// would dangle. The api pointer must stay valid until the task has ended.
QCoro::Task<std::optional<Ticket>> signInDirect(QvApi *api, Role role, QString base, QString user, QString pw)
{
    // The calls are awaited inside the try block, so an exception thrown by a sign-in surfaces
    // here and becomes an empty result. Callers must check for that before they use the ticket.
    try {
        if (role == Role::staff)
            co_return co_await api->loginStaff(base, user, pw);
        co_return co_await api->loginPersonal(base, user, pw);
    } catch (...) {
        co_return std::nullopt;
    }
}

// A JSON object written as text (UTF-8).
QJsonObject J(const char *text)
{
    // Text that does not parse gives an empty object, and restore() and login() take an empty
    // object to mean that no fault is set. A typing error in a row would therefore run that row
    // against the real handler.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A fault that answers the next request to path with the given JSON body instead of the real handler.
QJsonObject cannedReply(const QString &path, const QString &body)
{
    // Being used up by one request matters where the same path is asked again: in
    // previousTicketSignedOutOnlyWhenTokenDiffers() the second sign-in gets the canned token and
    // the third one a real answer.
    return {{QStringLiteral("path"), path}, {QStringLiteral("body"), body}, {QStringLiteral("times"), 1}};
}

// A fault that answers every request to path with the given status and JSON body.
QJsonObject statusReply(const QString &path, int status, const QString &body)
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("status"), status}, {QStringLiteral("body"), body}};
}

// The memory keychain, whose writes can be made to answer late: the item changes at once, the
// writer hears back only when let go (a slow system keychain).
class HeldSecretStore : public QObject, public MemorySecretStore
{
    Q_OBJECT
public:
    // Looked at after the write has been made, once for each write. Clearing it lets later writes
    // answer at once but does not wake one that is already waiting; that takes release().
    bool hold = false;
    // Counts the writes that have reached the wait and is not lowered by release(). A test waits
    // for it to become 1 to know that the item is in the keychain while the sign-in behind it has
    // not gone on.
    int held = 0;

    QCoro::Task<> upsert(KeychainItem item, QByteArray data) override
    {
        // The base class stores the item first, so value() already shows the new ticket while the
        // writer is still held. An overtaking sign-in or sign-out therefore meets a keychain that
        // holds the older operation's ticket.
        co_await MemorySecretStore::upsert(item, data);
        if (!hold)
            co_return;
        // Raised directly before the wait, with no return to the event loop in between. A test
        // that sees the new count from the event loop can call release() without the signal coming
        // too early to be heard.
        ++held;
        co_await qCoro(this, &HeldSecretStore::released);
    }
    // Wakes every write waiting at that moment. A signal is not remembered, so a call made before
    // a write has reached its wait does nothing for that write.
    void release() { emit released(); }

signals:
    void released();
};

// One store with its own settings, memory keychain and manual clock.
struct Rig
{
    // The order of the members matters: settings needs the directory, prefs needs the settings,
    // and the store gets pointers to what stands above it. Being last, the store is destroyed
    // first, while its API, keychain, preferences and clock still exist.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("z.conf")), QSettings::IniFormat};
    LoginPrefs prefs{&settings};
    HeldSecretStore secrets;
    // Starts at the real time, and the tests then move it with advance(). Waits on this clock are
    // stepped by hand, while delays set in the simulator and QTest::qWait() pass in real time.
    ManualClock clock{QDateTime::currentDateTime()};
    QvApi api;
    std::unique_ptr<SessionStore> store;

    explicit Rig(bool restoreOnStart = false) { make(restoreOnStart); }
    // Replaces the store but keeps the API, settings, keychain and clock, much like starting the
    // program again on the same data. constructionStartsRestore() needs this: the ticket has to be
    // in the keychain before a store that restores on construction is built.
    void make(bool restoreOnStart)
    {
        store = std::make_unique<SessionStore>(
            &api, SessionStore::Options{&secrets, &prefs, &clock, restoreOnStart});
    }
    // Splits the two levels in the tests: rig->x asks the store, rig.x reaches the parts around
    // it. This is why rig->ticket() is the published ticket and rig.stored() the one in the
    // keychain.
    SessionStore *operator->() const { return store.get(); }

    // Runs a password sign-in to its end. The result says that the operation finished and not that
    // it succeeded, so a test expecting a refusal also wraps this in QVERIFY and then looks at
    // signedIn(), staffBlocked() and banner().
    bool login(Role role, const QString &user, const QString &pw, const QString &base = kNone)
    {
        const std::optional<QString> address = base == kNone ? std::nullopt : std::optional<QString>(base);
        return QCoro::waitFor(run(store->login(role, user, pw, address)));
    }
    // Reads the keychain directly and not through the store, so a test can tell what is kept from
    // what is published. A missing item gives an empty optional, which compares equal to an empty
    // rig->ticket().
    std::optional<Ticket> stored() const
    {
        const auto bytes = secrets.value(SecretStore::ticketItem());
        return bytes ? Ticket::fromJsonBytes(*bytes) : std::nullopt;
    }
};
} // namespace

// Runs the session store through sign-in, restore, refresh, polling and sign-out against one
// simulator process that all tests share. A test typically builds a fresh Rig, sets faults that
// shape the server's next replies, runs one operation and then compares three views: the store's
// published state, the ticket in the keychain and the requests in the simulator's log. Order
// matters within a test: faults go in after the sign-ins that must succeed, and the log is cleared
// before the step whose requests are counted. Slots ending in _data supply the rows for the slot
// of the same name.
class TestSession : public QObject
{
    Q_OBJECT
    SimProcess m_sim{{QStringLiteral("--devices"), QStringLiteral("12")}};

    // Picks the logged requests whose path matches exactly, in the order of the log, so first() is
    // the earliest one. The log also holds requests made through ticketFor(), which matters when a
    // test counts without clearing it first.
    QJsonArray requests(const QString &path)
    {
        QJsonArray found;
        for (const QJsonValue &r : m_sim.log()) {
            if (r.toObject().value(QLatin1String("path")).toString() == path)
                found.append(r);
        }
        return found;
    }
    int count(const QString &path) { return int(requests(path).size()); }
    // The number of phones the simulator itself holds for the account, used as the expected size
    // of the store's list. An unknown account gives -1, which no list size can equal, so a
    // mistyped name fails the comparison instead of matching an empty list.
    int listed(const QString &account)
    {
        const QJsonObject world = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/world"));
        return world.value(QLatin1String("lists")).toObject().value(account).toInt(-1);
    }
    // Shows which session a request was made for. A request without the header gives an empty
    // string, so a comparison with a real token fails.
    static QString tokenHeader(const QJsonValue &request)
    {
        return request.toObject()
            .value(QLatin1String("headers"))
            .toObject()
            .value(QLatin1String("token"))
            .toString();
    }
    // Opens a real session at the simulator with a QvApi of its own, leaving any Rig untouched.
    // The ticket can then be planted in a keychain, or its token handed out by a canned SMS reply,
    // and the server will accept it.
    std::optional<Ticket> ticketFor(Role role, const QString &user, const QString &pw)
    {
        QvApi api;
        return QCoro::waitFor(signInDirect(&api, role, m_sim.apiBase(), user, pw));
    }

private slots:
    // Qt Test runs this once before the other slots and skips them if the check fails, so no test
    // runs without a simulator.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        // Has to come before the first Rig is built: sign-ins with kNone name no server themselves
        // and must still reach the simulator.
        m_sim.exportEnvironment();
    }

    // Runs before each row as well as before each plain test. The rows depend on it: some set
    // faults without a limit and do not clear them, and the "plain http" row expects an empty log.
    void init() { m_sim.reset(); }

    void restore_data()
    {
        QTest::addColumn<QString>("account"); // "" for a token the server never issued
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("blocked");
        // Whether the ticket is still in the keychain afterwards. It is separate from signedIn
        // because an outage leaves nobody signed in and yet keeps the ticket for the next start.
        QTest::addColumn<bool>("kept");
        // The exact text expected, or "*" where any text that is not empty will do.
        QTest::addColumn<QString>("banner");
        const QJsonObject none;
        QTest::newRow("customer accepted") << "demo" << none << true << false << true << "";
        QTest::newRow("staff accepted") << "ops" << none << true << false << true << "";
        // The third outcome beside accepted and refused: the ticket is valid and stays stored and
        // published, but the account is held back as blocked and is not signed in.
        QTest::newRow("staff without right") << "opsnr" << none << false << true << true << "无运维权限";
        QTest::newRow("refused") << "" << none << false << false << false << "";
        QTest::newRow("connection dropped") << "demo" << J(R"({"path":"checklogin.json","drop":true})")
                                            << false << false << true << "*";
        QTest::newRow("gateway error page")
            << "demo" << J(R"({"path":"checklogin.json","status":502,"body":"<html>bad gateway</html>",
                     "contentType":"text/html"})")
            << false << false << true << "*";
        // A server that is down or in maintenance says nothing about the ticket, whatever its body.
        const QString check = QStringLiteral("checklogin.json");
        QTest::newRow("maintenance 503")
            << "demo" << statusReply(check, 503, QStringLiteral(R"({"ok":false,"msg":"系统维护中"})")) << false
            << false << true << "系统维护中";
        // This row and its neighbours go through the sources of the banner text: the server's msg
        // if there is one, otherwise the code in the body, as here, and for a body with neither
        // the HTTP status.
        QTest::newRow("500 with a failing code")
            << "demo" << statusReply(check, 500, QStringLiteral(R"({"code":500})")) << false << false << true
            << "请求失败(500)";
        QTest::newRow("500 with an empty object")
            << "demo" << statusReply(check, 500, QStringLiteral("{}")) << false << false << true << "HTTP 500";
        // A staff ticket is checked at a different path, so the fault has to sit on auth.json to
        // be met at all.
        QTest::newRow("staff check 503")
            << "ops" << statusReply(QStringLiteral("auth.json"), 503, QStringLiteral(R"({"ok":false,"msg":"系统维护中"})"))
            << false << false << true << "系统维护中";
        // A reply that cannot be read whole is no answer about the ticket either.
        QTest::newRow("compressed reply that cannot be inflated")
            << "demo" << J(R"({"path":"checklogin.json","gzip":"corrupt"})") << false << false << true
            << "响应内容不完整或已损坏";
        // Only a reply that judges the ticket deletes it, whatever status it comes with.
        QTest::newRow("refused with 401")
            << "demo" << statusReply(check, 401, QStringLiteral(R"({"ok":false,"msg":"登录已失效"})")) << false
            << false << false << "";
    }
    void restore()
    {
        QFETCH(QString, account);
        QFETCH(QJsonObject, fault);
        QFETCH(bool, signedIn);
        QFETCH(bool, blocked);
        QFETCH(bool, kept);
        QFETCH(QString, banner);
        // Covers both "ops" and "opsnr", and picks the role and the password together. The empty
        // account is not staff and gets the made-up personal ticket below.
        const bool staff = account.startsWith(QLatin1String("ops"));
        std::optional<Ticket> ticket =
            account.isEmpty()
                ? Ticket{Role::personal, m_sim.apiBase(), QStringLiteral("0badc0de"), QStringLiteral("x")}
                : ticketFor(staff ? Role::staff : Role::personal, account,
                            staff ? QStringLiteral("ops123") : QStringLiteral("demo123"));
        // Stops here if ticketFor() was refused; the lines below dereference the optional.
        QVERIFY(ticket);
        Rig rig;
        rig.secrets.setValue(SecretStore::ticketItem(), ticket->toJsonBytes());
        // Set only after ticketFor() has run, so the ticket itself comes from an undisturbed
        // server and the fault is left for the restore.
        if (!fault.isEmpty())
            m_sim.setFault(fault);

        QVERIFY(QCoro::waitFor(run(rig->restore())));
        QCOMPARE(rig->signedIn(), signedIn);
        QCOMPARE(rig->staffBlocked(), blocked);
        // The published ticket and the stored one are judged separately. In the "maintenance 503"
        // row ticket() is empty while stored() still holds the ticket; in the "refused" row both
        // are empty; in "staff without right" both hold it.
        QCOMPARE(rig->ticket(), (signedIn || blocked) ? ticket : std::nullopt);
        QCOMPARE(rig.stored(), kept ? ticket : std::nullopt);
        if (banner == QLatin1String("*")) // the transport's or JSON reader's own text
            QVERIFY2(!rig->banner().isEmpty(), qPrintable(rig->banner()));
        else
            QCOMPARE(rig->banner(), banner);
        QVERIFY(!rig->busy());
        QCOMPARE(rig->listPollArmed(), signedIn);
        // The account is looked up only when signed in. For the row with an empty account listed()
        // would give -1, which no size matches.
        QCOMPARE(rig->devices().size(), signedIn ? listed(account) : 0);
    }

    // Signing out while a restore waits for its list: the restore publishes nothing more and
    // arms no poll, not even for a session signed in by SMS afterwards.
    void signOutDuringRestoreArmsNoPoll()
    {
        const std::optional<Ticket> ticket =
            ticketFor(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"));
        const std::optional<Ticket> peer =
            ticketFor(Role::personal, QStringLiteral("peer"), QStringLiteral("peer123"));
        QVERIFY(ticket && peer);
        Rig rig;
        rig.secrets.setValue(SecretStore::ticketItem(), ticket->toJsonBytes());
        // Only the first list request is held for four seconds. That one belongs to the restore,
        // so the list of the later SMS sign-in is answered at once.
        m_sim.setFault(J(R"({"path":"client/device_list","delayMs":4000,"times":1})"));
        bool restored = false;
        Async::spawn(rig.store.get(), markDone(rig->restore(), &restored));
        // The list request in the log shows that the restore has passed the ticket check and is
        // now waiting for its list, which is the moment the sign-out has to hit.
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("client/device_list")), 1, 10000);

        QVERIFY(QCoro::waitFor(run(rig->logout())));
        // The reply carries peer's real token, so the list loaded after the SMS sign-in is peer's
        // and can be told from demo's.
        m_sim.setFault(cannedReply(QStringLiteral("api/smslogin"),
                                   QStringLiteral(R"({"ok":true,"data":{"token":"%1"}})").arg(peer->token)));
        QVERIFY(QCoro::waitFor(run(
            rig->loginSms(QStringLiteral("13800000000"), QStringLiteral("u-1"), QStringLiteral("123456")))));
        QVERIFY(rig->signedIn());
        // Guards the test's own timing: had the held list come back before the SMS sign-in
        // finished, the checks below would pass without the overlap ever taking place.
        QVERIFY2(!restored, "the held list came back too early for this test");
        QTRY_VERIFY_WITH_TIMEOUT(restored, 15000);

        // An SMS sign-in arms no poll itself, as smsSignInArmsNoPoll() shows, so an armed poll
        // here could come only from the overtaken restore.
        QVERIFY(!rig->listPollArmed());
        QVERIFY(!rig->busy());
        QCOMPARE(rig->ticket()->token, peer->token);
        QCOMPARE(rig->devices().size(), listed(QStringLiteral("peer")));
        m_sim.clearLog();
        // Goes well past several poll periods in one step. The real wait after it gives a stray
        // poll time to send its request, since the absence of a request cannot be waited for
        // directly.
        rig.clock.advance(3 * SessionStore::kListPollMs);
        QTest::qWait(300);
        QCOMPARE(count(QStringLiteral("client/device_list")), 0);
    }

    void constructionStartsRestore()
    {
        const std::optional<Ticket> ticket =
            ticketFor(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"));
        QVERIFY(ticket);
        // This first store does not restore, which leaves time to put the ticket into the keychain
        // before make(true) builds the one that does.
        Rig rig;
        rig.secrets.setValue(SecretStore::ticketItem(), ticket->toJsonBytes());
        rig.make(true);
        // Published only once the server has confirmed it.
        QCOMPARE(rig->ticket(), std::nullopt);
        QTRY_VERIFY(rig->signedIn());
        // The sizes are compared only once the store is no longer busy, because accepting the
        // ticket and loading the list are separate steps.
        QTRY_VERIFY(!rig->busy());
        QCOMPARE(rig->devices().size(), listed(QStringLiteral("demo")));
    }

    void login_data()
    {
        QTest::addColumn<Role>("role");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("banner"); // %n: the account's phone count
        const QJsonObject none;
        const QJsonObject emptyList = cannedReply(QStringLiteral("client/device_list"),
                                                  QStringLiteral(R"({"ok":true,"count":0,"data":[]})"));
        // Has no times limit, so repeated list requests meet the same error page.
        const QJsonObject brokenList = J(
            R"({"path":"client/device_list","status":500,"body":"<html>oops</html>","contentType":"text/html"})");
        QTest::newRow("customer") << Role::personal << "demo"
                                  << "demo123" << kNone << none << true << false << "已登录 · %n 台";
        QTest::newRow("no phones") << Role::personal << "demo"
                                   << "demo123" << kNone << emptyList << true << false << "暂无设备";
        // A failing list does not undo the sign-in: the user is signed in with no phones and sees
        // the same banner as for an empty list.
        QTest::newRow("list fails") << Role::personal << "demo"
                                    << "demo123" << kNone << brokenList << true << false << "暂无设备";
        // An address of nothing but white space counts as none given, so the sign-in goes to the
        // usual server instead of being refused as a bad address.
        QTest::newRow("blank address") << Role::personal << "demo"
                                       << "demo123"
                                       << " \n\t" << none << true << false << "已登录 · %n 台";
        QTest::newRow("staff") << Role::staff << "ops"
                               << "ops123" << kNone << none << true << false << "已登录 · %n 台";
        QTest::newRow("staff without right") << Role::staff << "opsnr"
                                             << "ops123" << kNone << none << false << true << "无运维权限";
        QTest::newRow("wrong password") << Role::personal << "demo"
                                        << "nope" << kNone << none << false << false << "账号或密码错误";
        // The scheme is in capitals to show that the https rule does not depend on letter case.
        // The refusal happens locally, which login() confirms by finding the log empty.
        QTest::newRow("plain http") << Role::personal << "demo"
                                    << "demo123"
                                    << "HTTP://127.0.0.1:9/backend" << none << false << false
                                    << "正式包业务地址必须是 https://";
    }
    void login()
    {
        QFETCH(Role, role);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, address);
        QFETCH(QJsonObject, fault);
        QFETCH(bool, signedIn);
        QFETCH(bool, blocked);
        QFETCH(QString, banner);
        if (!fault.isEmpty())
            m_sim.setFault(fault);
        Rig rig;
        QVERIFY(rig.login(role, user, password, address));

        QCOMPARE(rig->signedIn(), signedIn);
        QCOMPARE(rig->staffBlocked(), blocked);
        // The placeholder is filled from the store's own list, so this shows only that banner and
        // list agree. The comparison with listed() below is what ties the list to the server.
        QCOMPARE(rig->banner(),
                 QString(banner).replace(QLatin1String("%n"), QString::number(rig->devices().size())));
        if (banner.contains(QLatin1String("%n")))
            QCOMPARE(rig->devices().size(), listed(user));
        QVERIFY(!rig->busy());
        // The ticket is stored whenever it is published, the blocked one included.
        QCOMPARE(rig->ticket().has_value(), signedIn || blocked);
        // Holds for failures too: after a wrong password or a refused address both sides are
        // empty.
        QCOMPARE(rig.stored(), rig->ticket());
        QCOMPARE(rig->listPollArmed(), signedIn);
        if (blocked)
            QVERIFY(rig->devices().isEmpty());
        if (address.startsWith(QLatin1String("HTTP")))
            QCOMPARE(m_sim.log().size(), 0); // refused before anything was sent
    }

    void previousTicketSignedOutOnlyWhenTokenDiffers()
    {
        Rig rig;
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        // Copied now, because the sign-ins below replace the ticket and the token is needed to
        // recognise whose session was ended.
        const QString first = rig->ticket()->token;

        // The server hands out the same token again: nothing to sign out.
        m_sim.clearLog();
        m_sim.setFault(
            cannedReply(QStringLiteral("client/login"),
                        QStringLiteral(R"({"ok":true,"data":{"token":"%1","username":"demo"}})").arg(first)));
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        QCOMPARE(rig->ticket()->token, first);
        // A sign-out here would end the very session just obtained, because old and new ticket
        // share one token.
        QCOMPARE(count(QStringLiteral("userlogout")), 0);

        // Another account: the replaced session is ended at the server, the new one kept.
        QVERIFY(rig.login(Role::personal, QStringLiteral("peer"), QStringLiteral("peer123")));
        const QJsonArray logouts = requests(QStringLiteral("userlogout"));
        QCOMPARE(logouts.size(), 1);
        // The sign-out has to carry the replaced token. With the new one it would end peer's
        // session instead.
        QCOMPARE(tokenHeader(logouts.first()), first);
        QCOMPARE(rig->ticket()->username, QStringLiteral("peer"));
        QCOMPARE(rig.stored(), rig->ticket());
        QCOMPARE(rig->devices().size(), listed(QStringLiteral("peer")));
    }

    void failedSignInKeepsStaffBlocked()
    {
        Rig rig;
        QVERIFY(rig.login(Role::staff, QStringLiteral("opsnr"), QStringLiteral("ops123")));
        // Kept as a whole optional, so the comparison after the refused sign-in covers every
        // compared part of the ticket and not just its presence.
        const std::optional<Ticket> blockedTicket = rig->ticket();
        QVERIFY(rig->staffBlocked());

        // A refused sign-in must not open the shell for the blocked ticket.
        QVERIFY(rig.login(Role::staff, QStringLiteral("ops"), QStringLiteral("wrong")));
        QCOMPARE(rig->ticket(), blockedTicket);
        QVERIFY(rig->staffBlocked());
        QVERIFY(!rig->signedIn());
        QCOMPARE(rig->banner(), QStringLiteral("账号或密码错误"));

        m_sim.clearLog();
        QVERIFY(rig.login(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123")));
        QVERIFY(rig->signedIn());
        // Staff sessions end at admin/logout and personal ones at userlogout. The blocked ticket
        // is still a live session at the server, so a successful sign-in has to end it like any
        // other replaced one.
        const QJsonArray logouts = requests(QStringLiteral("admin/logout"));
        QCOMPARE(logouts.size(), 1);
        QCOMPARE(tokenHeader(logouts.first()), blockedTicket->token);
    }

    // A sign-in whose keychain write answers after a newer sign-in or a sign-out has taken over
    // publishes nothing: the blocked staff account's path as much as the others.
    void signInOvertakenDuringTheKeychainWrite_data()
    {
        QTest::addColumn<Role>("role");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // Chooses what overtakes the held sign-in: true for a sign-out, false for a newer sign-in
        // as peer.
        QTest::addColumn<bool>("signOut");
        QTest::newRow("blocked staff, newer sign-in") << Role::staff << "opsnr" << "ops123" << false;
        QTest::newRow("blocked staff, sign-out") << Role::staff << "opsnr" << "ops123" << true;
        QTest::newRow("customer, newer sign-in") << Role::personal << "demo" << "demo123" << false;
        QTest::newRow("customer, sign-out") << Role::personal << "demo" << "demo123" << true;
    }
    void signInOvertakenDuringTheKeychainWrite()
    {
        QFETCH(Role, role);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, signOut);
        Rig rig;
        // Must be set before the sign-in is spawned, or its keychain write would answer at once
        // and there would be nothing to overtake.
        rig.secrets.hold = true;
        bool first = false;
        Async::spawn(rig.store.get(), markDone(rig->login(role, user, password, std::nullopt), &first));
        // From here on the first sign-in has its ticket in the keychain and waits only for the
        // answer to that write.
        QTRY_COMPARE_WITH_TIMEOUT(rig.secrets.held, 1, 10000);
        // Lets the overtaking operation's own write answer at once. The first write is already
        // waiting and is not affected.
        rig.secrets.hold = false;
        if (signOut)
            QVERIFY(QCoro::waitFor(run(rig->logout())));
        else
            QVERIFY(rig.login(Role::personal, QStringLiteral("peer"), QStringLiteral("peer123")));
        // State and banner as the overtaking operation left them. Whatever the first sign-in
        // changes after its release would show as a difference from these.
        const std::optional<Ticket> after = rig->ticket();
        const QString banner = rig->banner();

        rig.secrets.release();
        QTRY_VERIFY_WITH_TIMEOUT(first, 10000);
        QCOMPARE(rig->ticket(), after);
        QCOMPARE(rig->ticket().has_value(), !signOut);
        if (after)
            QCOMPARE(after->username, QStringLiteral("peer"));
        QVERIFY(!rig->staffBlocked());
        QCOMPARE(rig->signedIn(), !signOut);
        QCOMPARE(rig->banner(), banner);
        // The first sign-in's ticket had already reached the keychain, so equality here also shows
        // that the overtaking operation replaced or removed it and that the late one did not put
        // it back.
        QCOMPARE(rig.stored(), after);
        QVERIFY(!rig->busy());
    }

    void smsSignInSignsOutFirst()
    {
        Rig rig;
        // Starts from a blocked staff account, so the test also covers ending a session of the
        // other role before an SMS sign-in.
        QVERIFY(rig.login(Role::staff, QStringLiteral("opsnr"), QStringLiteral("ops123")));
        const QString staffToken = rig->ticket()->token;
        m_sim.clearLog();
        m_sim.setFault(cannedReply(QStringLiteral("api/smslogin"),
                                   QStringLiteral(R"({"ok":false,"msg":"验证码错误"})")));

        QVERIFY(QCoro::waitFor(run(
            rig->loginSms(QStringLiteral("13800000000"), QStringLiteral("u-1"), QStringLiteral("000000")))));
        // Signed out at the server and in the keychain before the code was even tried.
        const QJsonArray log = m_sim.log();
        // Exactly two requests: the sign-out and the code. A refused code leads to no list or
        // profile request.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.at(0).toObject().value(QLatin1String("path")).toString(),
                 QStringLiteral("admin/logout"));
        QCOMPARE(tokenHeader(log.at(0)), staffToken);
        QCOMPARE(log.at(1).toObject().value(QLatin1String("path")).toString(),
                 QStringLiteral("api/smslogin"));
        QCOMPARE(rig.stored(), std::nullopt);
        // Differs from a refused password sign-in, which leaves the earlier ticket in place, as
        // failedSignInKeepsStaffBlocked() shows. By SMS the old session is gone even when the code
        // is wrong.
        QCOMPARE(rig->ticket(), std::nullopt);
        QVERIFY(!rig->staffBlocked());
        QCOMPARE(rig->banner(), QStringLiteral("验证码错误"));
        QVERIFY(!rig->busy());
    }

    void smsSignInArmsNoPoll()
    {
        const std::optional<Ticket> demo =
            ticketFor(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"));
        QVERIFY(demo);
        Rig rig;
        // Signing in by password first arms a poll, so the test can show that the SMS sign-in also
        // ends one that was already running.
        QVERIFY(rig.login(Role::personal, QStringLiteral("peer"), QStringLiteral("peer123")));
        QVERIFY(rig->listPollArmed());
        m_sim.setFault(cannedReply(QStringLiteral("api/smslogin"),
                                   QStringLiteral(R"({"ok":true,"data":{"token":"%1"}})").arg(demo->token)));

        QVERIFY(QCoro::waitFor(run(
            rig->loginSms(QStringLiteral("13800000000"), QStringLiteral("u-1"), QStringLiteral("123456")))));
        QVERIFY(rig->signedIn());
        // The canned reply holds nothing but a token, and the ticket's user name is the phone
        // number that was typed in, although the token belongs to demo.
        QCOMPARE(rig->ticket()->username, QStringLiteral("13800000000"));
        QCOMPARE(rig.stored(), rig->ticket());
        // The token decides whose phones are listed, so the count is demo's.
        QCOMPARE(rig->banner(), QStringLiteral("已登录 · %1 台").arg(listed(QStringLiteral("demo"))));
        // Neither a new poll nor the previous session's one.
        QVERIFY(!rig->listPollArmed());
        m_sim.clearLog();
        rig.clock.advance(3 * SessionStore::kListPollMs);
        QTest::qWait(300);
        QCOMPARE(count(QStringLiteral("client/device_list")), 0);
    }

    void folderCountsComeFromThePhones()
    {
        // Three phones in folder 7, two unfiled, two in folder 12 that the folder list lacks.
        const QString rows = QStringLiteral(
            R"([{"devId":1,"name":"p1","group":{"id":7,"name":"七"}},{"devId":2,"name":"p2","group":null},)"
            R"({"devId":3,"name":"p3","group":{"id":7,"name":"七"}},{"devId":4,"name":"p4","group":{"id":12,"name":"十二"}},)"
            R"({"devId":5,"name":"p5","group":{"id":7,"name":"七"}},{"devId":6,"name":"p6"},)"
            R"({"devId":7,"name":"p7","group":{"id":12,"name":"别名"}}])");
        // The rows are put in for %1, and the stated total of 7 matches them.
        m_sim.setFault(cannedReply(QStringLiteral("client/device_list"),
                                   QStringLiteral(R"({"ok":true,"count":7,"data":%1})").arg(rows)));
        // The server's own counts are ignored.
        m_sim.setFault(cannedReply(
            QStringLiteral("client/group"),
            QStringLiteral(R"({"ok":true,"data":[{"id":7,"name":"七","count":99},{"id":9,"name":"九"}]})")));

        Rig rig;
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        // In order of id. Phones 2 (group null) and 6 (no group at all) make the 2 in folder 0;
        // phones 1, 3 and 5 make the 3 in folder 7, not the server's 99. Folder 9 has no phones
        // but stays, with 0. Folder 12 comes from phones 4 and 7 alone and takes its name from the
        // first of them, not the differing one of phone 7.
        const QList<DeviceGroup> expected{{0, QStringLiteral("常用（未分组）"), 2},
                                          {7, QStringLiteral("七"), 3},
                                          {9, QStringLiteral("九"), 0},
                                          {12, QStringLiteral("十二"), 2}};
        QCOMPARE(rig->deviceGroups(), expected);
        QVERIFY(rig->opsGroups().isEmpty());
    }

    void staffGetsWorkGroupsNotFolders()
    {
        m_sim.setFault(cannedReply(
            QStringLiteral("ops/group"),
            QStringLiteral(R"({"ok":true,"data":[{"id":1,"name":"收件箱","kind":0,"count":5}]})")));
        Rig rig;
        QVERIFY(rig.login(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123")));
        // Unlike a customer's folders, a work group keeps the count the server sends, here 5.
        QCOMPARE(rig->opsGroups(), (QList<OpsWorkGroup>{{1, QStringLiteral("收件箱"), 0, 5}}));
        QVERIFY(rig->deviceGroups().isEmpty());
        // The folder list is not even asked for in a staff session.
        QCOMPARE(count(QStringLiteral("client/group")), 0);
    }

    // The sign-in greeting says the list was cut only while it is: it follows every list the store
    // publishes, either way. A message that has replaced the greeting is left alone.
    void greetingFollowsTheCut()
    {
        // 200 staff rows on every page and a total beyond them: the list stops at the fetch limit.
        QJsonArray rows;
        for (int i = 0; i < 200; ++i)
            rows.append(QJsonObject{{QStringLiteral("shebeiid"), 500000 + i},
                                    {QStringLiteral("MName"), QStringLiteral("满页")}});
        // Has no times limit, because one refresh asks for page after page and each must come back
        // full. At 200 rows a page, 50 pages make the 10000 phones named in the greeting.
        const QJsonObject cut{
            {QStringLiteral("path"), QStringLiteral("ops.device.list.json")},
            {QStringLiteral("body"),
             QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true},
                                                         {QStringLiteral("count"), 99999},
                                                         {QStringLiteral("data"),
                                                          QJsonObject{{QStringLiteral("list"), rows}}}})
                                   .toJson(QJsonDocument::Compact))}};
        const QString capped = QStringLiteral("已登录 · 已显示前 10000 台");
        const QString whole = QStringLiteral("已登录 · %1 台").arg(listed(QStringLiteral("ops")));

        Rig rig;
        m_sim.setFault(cut);
        QVERIFY(rig.login(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123")));
        QVERIFY(rig->devicesCapped());
        QCOMPARE(rig->banner(), capped);

        // The next refresh reaches the real handler and gets a complete list, which must take the
        // note about the limit back out of the greeting.
        m_sim.clearFaults();
        QVERIFY(QCoro::waitFor(run(rig->refreshDevices())));
        QVERIFY(!rig->devicesCapped());
        QCOMPARE(rig->devicesCapNote(), QString());
        QCOMPARE(rig->banner(), whole);

        // The opposite direction, through a refresh and not a sign-in: a list that is cut again
        // brings the note back.
        m_sim.setFault(cut);
        QVERIFY(QCoro::waitFor(run(rig->refreshDevices())));
        QCOMPARE(rig->banner(), capped);

        // Another message in its place stays whatever the list does.
        rig->setBanner(QStringLiteral("昵称已保存"));
        m_sim.clearFaults();
        QVERIFY(QCoro::waitFor(run(rig->refreshDevices())));
        QVERIFY(!rig->devicesCapped());
        QCOMPARE(rig->banner(), QStringLiteral("昵称已保存"));
        // Both directions are tried with the other message in place, since either kind of list
        // could overwrite it.
        m_sim.setFault(cut);
        QVERIFY(QCoro::waitFor(run(rig->refreshDevices())));
        QCOMPARE(rig->banner(), QStringLiteral("昵称已保存"));

        // Signing out says nothing about phones.
        QVERIFY(QCoro::waitFor(run(rig->logout())));
        QVERIFY(!rig->banner().contains(QStringLiteral("台")));
    }

    // The staff server does not serve the customer's paths (buying, renewing, redeem codes): it
    // answers them as any path it does not know, which is a refusal on the page, not a dead ticket.
    void staffAskingCustomerPathsStaysSignedIn()
    {
        Rig rig;
        QVERIFY(rig.login(Role::staff, QStringLiteral("ops"), QStringLiteral("ops123")));
        QVERIFY(rig->signedIn());
        // A copy, because the store drops its own ticket at the end of the test while this one is
        // still being used for calls.
        const Ticket ticket = *rig->ticket();
        // Created before the first call, so it catches an expiry reported for any of them.
        QSignalSpy expired(rig.store.get(), &SessionStore::sessionExpired);
        QvApi *api = &rig.api;
        const QString unknown = QStringLiteral("接口不存在");

        QCOMPARE(QCoro::waitFor(attemptValue(api->products(ticket))).error, unknown);
        QCOMPARE(QCoro::waitFor(attemptValue(api->payCheckout(ticket, QStringLiteral("a10-30"), 1,
                                                              QStringLiteral("alipay"))))
                     .error,
                 unknown);
        // Calls that swallow their failure (their own fallback texts) are still heard as refusals
        // of the ticket, if any.
        QVERIFY(QCoro::waitFor(api->listRedeemCards(ticket, 0)).isEmpty());
        QCOMPARE(QCoro::waitFor(api->checkRedeem(ticket, QStringLiteral("ABCD-EFGH"))),
                 QStringLiteral("校验失败"));
        QCOMPARE(QCoro::waitFor(api->redeem(ticket, QStringLiteral("ABCD-EFGH"), QStringLiteral("100001"))),
                 QStringLiteral("续费失败"));
        (void)QCoro::waitFor(api->productQuote(ticket, QStringLiteral("a10-30"), 1));
        (void)QCoro::waitFor(api->orderArrived(ticket, QStringLiteral("1")));
        // Each call must have reached the server exactly once. Otherwise the fallback texts above
        // could come from a call that failed locally and say nothing about the server's answer.
        for (const char *path : {"client/products", "pay", "redeemcode.list.json", "redeemcode.check.json",
                                 "redeemcode.used.json", "client/product_quote", "myorder.request.json"})
            QCOMPARE(count(QString::fromLatin1(path)), 1);

        QTest::qWait(200); // a refusal of the ticket is handled from the event loop
        QCOMPARE(expired.size(), 0);
        QVERIFY(rig->signedIn());
        QCOMPARE(rig->ticket(), ticket);
        QCOMPARE(rig.stored(), ticket);

        // Unknown and ended sessions are still refused as before.
        QCOMPARE(m_sim.expireSessions(QStringLiteral("ops")), 1);
        // The same call to the same path as before, now answered as a refusal of the ticket. This
        // shows that the store still listens to these calls and that the quiet result above was
        // not deafness.
        QCOMPARE(QCoro::waitFor(attemptValue(api->products(ticket))).error, QStringLiteral("登录已失效"));
        QTRY_VERIFY_WITH_TIMEOUT(!rig->ticket(), 10000);
    }

    void pollWaitsAfterEachRefreshAndStopsAtSignOut()
    {
        Rig rig;
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        rig->applyAvatarUrl(QString()); // no avatar renewal sharing the clock
        QVERIFY(rig->listPollArmed());
        // Created after the sign-in, so the first wait of the poll is not counted. Each entry is a
        // wait that starts after a refresh has ended.
        QSignalSpy sleeps(&rig.clock, &ManualClock::sleeperAdded);
        m_sim.clearLog();
        const QString list = QStringLiteral("client/device_list");

        // One second short of a full period, so no refresh may have started yet.
        rig.clock.advance(SessionStore::kListPollMs - 1000);
        QTest::qWait(200);
        QCOMPARE(count(list), 0);
        // Holds the refresh open for 800 ms of real time, long enough to move the clock while it
        // is still in flight.
        m_sim.setFault(J(R"({"path":"client/device_list","delayMs":800,"times":1})"));
        rig.clock.advance(1000);
        QTRY_COMPARE(count(list), 1);

        // Time passing during the refresh does not count towards the next one: the next wait
        // starts when the refresh has ended.
        QCOMPARE(sleeps.size(), 0);
        // These 40 s pass during the refresh. If they counted, the advance by a period less one
        // second below would already set off the second refresh.
        rig.clock.advance(40000);
        QTRY_COMPARE(sleeps.size(), 1);
        rig.clock.advance(SessionStore::kListPollMs - 1000);
        QTest::qWait(200);
        QCOMPARE(count(list), 1);
        rig.clock.advance(1000);
        QTRY_COMPARE(count(list), 2);
        // Waits until the poll has gone to sleep again, so the sign-out below meets a waiting poll
        // and not a running refresh.
        QTRY_COMPARE(sleeps.size(), 2);

        QVERIFY(QCoro::waitFor(run(rig->logout())));
        QVERIFY(!rig->listPollArmed());
        rig.clock.advance(3 * SessionStore::kListPollMs);
        QTest::qWait(200);
        QCOMPARE(count(list), 2);
    }

    void newerSignInEndsOlderPoll()
    {
        Rig rig;
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        // The clock has not moved between the two sign-ins, so a surviving first poll would come
        // due at the same moment as the second and show up as an extra request.
        QVERIFY(rig.login(Role::personal, QStringLiteral("peer"), QStringLiteral("peer123")));
        rig->applyAvatarUrl(QString());
        m_sim.clearLog();
        // Both polls were due now; only the newer one refreshes.
        rig.clock.advance(SessionStore::kListPollMs);
        QTRY_COMPARE(count(QStringLiteral("client/device_list")), 1);
        // The first request has been seen; this wait gives a second one time to appear before the
        // count is checked again.
        QTest::qWait(300);
        QCOMPARE(count(QStringLiteral("client/device_list")), 1);
        QCOMPARE(tokenHeader(requests(QStringLiteral("client/device_list")).first()), rig->ticket()->token);
    }

    void lateRepliesOfEarlierAccountAreDropped_data()
    {
        QTest::addColumn<bool>("signInAgain"); // false: sign-out
        QTest::newRow("after sign-out") << false;
        QTest::newRow("after another sign-in") << true;
    }
    void lateRepliesOfEarlierAccountAreDropped()
    {
        QFETCH(bool, signInAgain);
        Rig rig;
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        // Each of the two replies is held once for 1.2 s, so both are still out when the account
        // changes. The requests of the following sign-in are not held.
        m_sim.setFault(J(R"({"path":"client/device_list","delayMs":1200,"times":1})"));
        m_sim.setFault(J(R"({"path":"checklogin.json","delayMs":1200,"times":1})"));
        bool listDone = false;
        bool profileDone = false;
        Async::spawn(rig.store.get(), markDone(rig->refreshDevices(), &listDone));
        Async::spawn(rig.store.get(), markDone(rig->refreshProfile(), &profileDone));
        // One check request comes from the sign-in above and the second from refreshProfile(), so
        // the profile reload is now waiting for its reply.
        QTRY_COMPARE(count(QStringLiteral("checklogin.json")), 2);

        if (signInAgain)
            QVERIFY(rig.login(Role::personal, QStringLiteral("peer"), QStringLiteral("peer123")));
        else
            QVERIFY(QCoro::waitFor(run(rig->logout())));
        // Taken after the account change has finished, so these are the new state that the late
        // replies must leave alone.
        const QList<DeviceItem> devices = rig->devices();
        const UserFlags flags = rig->flags();
        const QString banner = rig->banner();

        QTRY_VERIFY(listDone && profileDone);
        QCOMPARE(rig->devices(), devices);
        QCOMPARE(rig->flags(), flags);
        QCOMPARE(rig->banner(), banner);
        QCOMPARE(rig->devices().size(), signInAgain ? listed(QStringLiteral("peer")) : 0);
    }

    // A request answered "not signed in" ends the session the way the start-up check ends a
    // refused ticket: the stored ticket goes (only while it is the refused one), the lists, the
    // poll and the renewal go, and the banner carries the server's words for the sign-in screen.
    void deadTicketEndsTheSession_data()
    {
        QTest::addColumn<QString>("via");
        // Tests that the keychain item is compared before it is removed: with true it holds peer's
        // ticket by the time demo's is refused.
        QTest::addColumn<bool>("newerStored"); // another sign-in stored its ticket meanwhile
        QTest::newRow("list poll") << "poll" << false;
        QTest::newRow("refresh") << "refresh" << false;
        QTest::newRow("profile reload") << "profile" << false;
        QTest::newRow("newer ticket stored meanwhile") << "refresh" << true;
    }
    void deadTicketEndsTheSession()
    {
        QFETCH(QString, via);
        QFETCH(bool, newerStored);
        Rig rig;
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        // An expiry an hour ahead arms the avatar renewal, so that there is a renewal whose end
        // can be checked.
        rig->applyAvatarUrl(QStringLiteral("https://cdn.example/a.png?exp=%1")
                                .arg(rig.clock.now().toSecsSinceEpoch() + 3600));
        const Ticket held = *rig->ticket();
        const std::optional<Ticket> newer =
            newerStored ? ticketFor(Role::personal, QStringLiteral("peer"), QStringLiteral("peer123")) : std::nullopt;
        // Written behind the store's back: the store goes on working with demo's ticket and does
        // not know that the keychain has changed.
        if (newer)
            rig.secrets.setValue(SecretStore::ticketItem(), newer->toJsonBytes());
        QStringList told;
        std::optional<Ticket> heldWhenTold;
        // Records the ticket at the moment of the signal. Checking it after the wait below would
        // always find it gone.
        connect(rig.store.get(), &SessionStore::sessionExpired, rig.store.get(), [&](const QString &message) {
            told << message;
            heldWhenTold = rig->ticket();
        });
        QCOMPARE(m_sim.expireSessions(QStringLiteral("demo")), 1);

        // Each way goes out with the ended session. The poll is set off through the clock, the
        // other two are spawned without waiting, and all are judged by the ticket disappearing.
        if (via == QLatin1String("poll"))
            rig.clock.advance(SessionStore::kListPollMs);
        else if (via == QLatin1String("refresh"))
            Async::spawn(rig.store.get(), rig->refreshDevicesAndThumbs());
        else
            Async::spawn(rig.store.get(), rig->refreshProfile());
        QTRY_VERIFY_WITH_TIMEOUT(!rig->ticket(), 10000);

        // Exactly one message, so a session that ends is reported once.
        QCOMPARE(told, QStringList{QStringLiteral("登录已失效")});
        QCOMPARE(heldWhenTold, held); // told while the shell still stands
        QCOMPARE(rig->banner(), QStringLiteral("登录已失效"));
        QVERIFY(!rig->busy());
        QVERIFY(!rig->listPollArmed());
        QVERIFY(!rig->avatarRefreshArmed());
        QVERIFY(rig->devices().isEmpty());
        QVERIFY(rig->deviceGroups().isEmpty());
        QCOMPARE(rig->flags(), UserFlags{});
        if (newer) {
            QTest::qWait(200);
            QCOMPARE(rig.stored(), newer);
        } else {
            // Retried, because the published ticket can be gone before the keychain removal has
            // finished.
            QTRY_COMPARE_WITH_TIMEOUT(rig.stored(), std::nullopt, 10000);
        }
        // Nothing more goes out with the dead ticket.
        m_sim.clearLog();
        // Two hours, which is past the avatar address's expiry of one hour, so a renewal left over
        // would have fallen due as well as a poll.
        rig.clock.advance(2 * 3600 * 1000);
        QTest::qWait(300);
        QCOMPARE(m_sim.log().size(), 0);
    }

    // A ticket refused while a sign-in or restore is still loading the lists: the operation stops
    // there instead of arming a poll and covering the server's words with its own banner.
    void deadTicketDuringSignIn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("password") << "password";
        QTest::newRow("SMS") << "sms";
        QTest::newRow("restore") << "restore";
    }
    void deadTicketDuringSignIn()
    {
        QFETCH(QString, how);
        Rig rig;
        // Set before the sign-in, so it meets the first list request of whichever way is taken.
        // The refusal is in the body's code.
        m_sim.setFault(cannedReply(QStringLiteral("client/device_list"),
                                   QStringLiteral(R"({"ok":false,"code":401,"msg":"登录已失效"})")));
        if (how == QLatin1String("password")) {
            QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        } else if (how == QLatin1String("sms")) {
            const std::optional<Ticket> peer =
                ticketFor(Role::personal, QStringLiteral("peer"), QStringLiteral("peer123"));
            QVERIFY(peer);
            m_sim.setFault(cannedReply(QStringLiteral("api/smslogin"),
                                       QStringLiteral(R"({"ok":true,"data":{"token":"%1"}})").arg(peer->token)));
            QVERIFY(QCoro::waitFor(run(rig->loginSms(QStringLiteral("13800000000"), QStringLiteral("u-1"),
                                                     QStringLiteral("123456")))));
        } else {
            const std::optional<Ticket> demo =
                ticketFor(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123"));
            QVERIFY(demo);
            rig.secrets.setValue(SecretStore::ticketItem(), demo->toJsonBytes());
            QVERIFY(QCoro::waitFor(run(rig->restore())));
        }
        // The operation can end before the refusal is dealt with, so the ticket is waited for and
        // not compared straight away.
        QTRY_VERIFY_WITH_TIMEOUT(!rig->ticket(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.stored(), std::nullopt, 10000);
        QCOMPARE(rig->banner(), QStringLiteral("登录已失效"));
        QVERIFY(!rig->busy());
        QVERIFY(!rig->listPollArmed());
        QVERIFY(!rig->signedIn());
    }

    // What says nothing about the ticket keeps it: an outage, a lost connection, an error page.
    void outageKeepsTheTicket_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        const QString list = QStringLiteral("client/device_list");
        // The body is the same as in deadTicketDuringSignIn(); only the 503 status makes it an
        // outage instead of a refusal.
        QTest::newRow("5xx carrying the code")
            << statusReply(list, 503, QStringLiteral(R"({"ok":false,"code":401,"msg":"登录已失效"})"));
        QTest::newRow("connection dropped") << J(R"({"path":"client/device_list","drop":true})");
        QTest::newRow("gateway error page")
            << J(R"({"path":"client/device_list","status":502,"body":"<html>bad gateway</html>","contentType":"text/html"})");
    }
    void outageKeepsTheTicket()
    {
        QFETCH(QJsonObject, fault);
        Rig rig;
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        const std::optional<Ticket> held = rig->ticket();
        QSignalSpy expired(rig.store.get(), &SessionStore::sessionExpired);
        m_sim.setFault(fault);
        QVERIFY(QCoro::waitFor(run(rig->refreshDevices())));
        QTest::qWait(100); // a refusal is handled from the event loop
        QVERIFY(!rig->banner().isEmpty());
        QCOMPARE(expired.size(), 0);
        QVERIFY(rig->signedIn());
        QCOMPARE(rig->ticket(), held);
        QCOMPARE(rig.stored(), held);
        // The poll has to go on, so that the list can recover once the server answers again.
        QVERIFY(rig->listPollArmed());
    }

    // Signing out with a ticket the server has already forgotten is an ordinary sign-out.
    void signOutWithADeadTicket()
    {
        Rig rig;
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        QSignalSpy expired(rig.store.get(), &SessionStore::sessionExpired);
        QCOMPARE(m_sim.expireSessions(QStringLiteral("demo")), 1);
        QVERIFY(QCoro::waitFor(run(rig->logout())));
        QTest::qWait(100);
        // The sign-out request is still sent, though the server no longer knows the session.
        QCOMPARE(count(QStringLiteral("userlogout")), 1);
        // The refusal of that request must not count as an expired session, or the user would be
        // shown a message after leaving on purpose.
        QCOMPARE(expired.size(), 0);
        QCOMPARE(rig->banner(), QString());
        QCOMPARE(rig->ticket(), std::nullopt);
        QCOMPARE(rig.stored(), std::nullopt);
    }

    void thumbEpoch()
    {
        Rig rig;
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        const qint64 epoch = rig->thumbEpoch();
        const qsizetype phones = rig->devices().size();
        // Delayed by 300 ms, so that the epoch can be read while the list is still outstanding,
        // and failing, so that the old list must survive.
        m_sim.setFault(J(R"({"path":"client/device_list","status":500,"body":"<html>down</html>",
                             "contentType":"text/html","delayMs":300,"times":1})"));
        bool done = false;
        Async::spawn(rig.store.get(), markDone(rig->refreshDevicesAndThumbs(), &done));
        // Raised before the list arrives, and kept when the list then fails.
        QCOMPARE(rig->thumbEpoch(), epoch + 1);
        QTRY_VERIFY(done);
        QCOMPARE(rig->thumbEpoch(), epoch + 1);
        QVERIFY(!rig->banner().isEmpty());
        QCOMPARE(rig->devices().size(), phones);

        // A closed cast and a direct bump each raise the epoch by one; with the one from the
        // refresh that makes epoch + 3.
        rig->noteCastClosed(0);
        rig->bumpThumbs();
        QCOMPARE(rig->thumbEpoch(), epoch + 3);
        // Sign-out leaves the epoch alone.
        QVERIFY(QCoro::waitFor(run(rig->logout())));
        QCOMPARE(rig->thumbEpoch(), epoch + 3);
    }

    void avatarRenewal()
    {
        Rig rig;
        QVERIFY(rig.login(Role::personal, QStringLiteral("demo"), QStringLiteral("demo123")));
        const UserFlags before = rig->flags();
        // 100 s ahead of the manual clock, in whole seconds as the address carries it.
        const qint64 exp = rig.clock.now().toSecsSinceEpoch() + 100;
        const QString address = QStringLiteral("https://cdn.example/a.png?sig=x&exp=%1").arg(exp);
        m_sim.clearLog();
        rig->applyAvatarUrl(address);
        QCOMPARE(rig->flags().avatarUrl, address);
        QCOMPARE(rig->flags().nick, before.nick);
        QVERIFY(rig->avatarRefreshArmed());

        // 60 s before "exp": 40 s from now.
        rig.clock.advance(39000);
        QTest::qWait(200);
        QCOMPARE(count(QStringLiteral("checklogin.json")), 0);
        // Completes the 40 s: 39 s were not enough, the next one is.
        rig.clock.advance(1000);
        QTRY_COMPARE(count(QStringLiteral("checklogin.json")), 1);
        QTRY_VERIFY(rig->flags().avatarUrl != address); // the reloaded profile is published

        // A far-off or infinite "exp" waits at most a day and is looked at again, without a reload.
        for (const QString &far : {QStringLiteral("1e300"), QStringLiteral("inf")}) {
            // Both texts are read as numbers, but the wait they ask for does not fit any timer, so
            // the upper limit has to apply before the delay is used.
            rig->applyAvatarUrl(QStringLiteral("https://cdn.example/a.png?exp=") + far);
            QVERIFY(rig->avatarRefreshArmed());
            m_sim.clearLog();
            rig.clock.advance(SessionStore::kAvatarMaxWaitMs);
            QTest::qWait(200);
            QCOMPARE(count(QStringLiteral("checklogin.json")), 0);
            QVERIFY(rig->avatarRefreshArmed());
        }
        // An address without a usable "exp" stops the renewal; so does sign-out.
        rig->applyAvatarUrl(QStringLiteral("https://cdn.example/a.png?exp=%2012"));
        // "%20" decodes to a space in front of 12, and a value with a space in it is not accepted.
        QVERIFY(!rig->avatarRefreshArmed());
        // Gives the sign-out something to stop. The clock has moved on by two of the longest
        // waits, so this expiry is long past, and a past one still gets a short wait.
        rig->applyAvatarUrl(address);
        QVERIFY(QCoro::waitFor(run(rig->logout())));
        QVERIFY(!rig->avatarRefreshArmed());
        QCOMPARE(rig->flags(), UserFlags{});
    }

    void avatarTiming_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<qint64>("delayMs"); // -1: no renewal
        // A fixed moment in seconds since the epoch. avatarTiming() passes the same value as its
        // current time, so the two must be changed together.
        const double now = 1.8e9;
        // Written with fixed notation and three decimals, since the default form for a double
        // would shorten 1800000100 to a few digits and lose the seconds.
        auto at = [now](double secs) {
            return QStringLiteral("https://c.example/a?exp=%1").arg(now + secs, 0, 'f', 3);
        };
        // Renewal is due 60 s before expiry: 100 - 60 = 40 s.
        QTest::newRow("100 s ahead") << at(100) << qint64(40000);
        // 30 - 60 is negative, so the shortest wait of 5 s applies, the same as for an expiry that
        // is already past.
        QTest::newRow("30 s ahead") << at(30) << qint64(5000);
        QTest::newRow("already past") << at(-500) << qint64(5000);
        // Fractions of a second are kept: 70.5 - 60 = 10.5 s, which is 10500 ms.
        QTest::newRow("fraction") << at(70.5) << qint64(10500);
        QTest::newRow("two days ahead") << at(2 * 86400) << SessionStore::kAvatarMaxWaitMs;
        // If the last value were taken, 5 would be long past and the delay would be 5000.
        QTest::newRow("first exp counts") << at(100) + QStringLiteral("&exp=5") << qint64(40000);
        QTest::newRow("no exp") << QStringLiteral("https://c.example/a?e=5") << qint64(-1);
        QTest::newRow("Exp in capitals")
            << QStringLiteral("https://c.example/a?EXP=2000000000") << qint64(-1);
        QTest::newRow("empty value") << QStringLiteral("https://c.example/a?exp=") << qint64(-1);
        // The decoded value ends in a space and is refused as a whole; the number in front of it
        // is not used.
        QTest::newRow("trailing space")
            << QStringLiteral("https://c.example/a?exp=2000000000%20") << qint64(-1);
        QTest::newRow("not a number") << QStringLiteral("https://c.example/a?exp=soon") << qint64(-1);
        QTest::newRow("zero") << QStringLiteral("https://c.example/a?exp=0") << qint64(-1);
        QTest::newRow("negative") << QStringLiteral("https://c.example/a?exp=-5") << qint64(-1);
        QTest::newRow("not an address")
            << QStringLiteral("https://c.example/a b?exp=2000000000") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
    }
    void avatarTiming()
    {
        QFETCH(QString, address);
        QFETCH(qint64, delayMs);
        const std::optional<double> exp = SessionStore::expFromMediaUrl(address);
        // A value that reads as a number but is zero or negative means no renewal, so the parser
        // may either return it or return nothing for those rows.
        const bool renews = exp && *exp > 0;
        QCOMPARE(renews, delayMs >= 0);
        // The delay is worked out only for a usable value; the other rows are finished with the
        // check above.
        if (renews)
            QCOMPARE(SessionStore::avatarRefreshDelayMs(*exp, 1.8e9), delayMs);
    }
};

// Runs with a core application and no window system. The event loop it provides is what the
// coroutines, signals and timed waits in these tests run on.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"

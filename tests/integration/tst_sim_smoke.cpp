// Self-test of zelqora-sim through plain HTTP requests (no client code): sign-in, credentials, rights,
// request log, fault switches, paging, seeded rows and reset.
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QScopeGuard>

namespace {
using Pairs = QList<QPair<QString, QString>>;

// One finished HTTP exchange, copied out of the reply so that tests can look at it after the reply
// object is gone. Each default is a value a test can meet when nothing arrived.
struct Answer
{
    // Stays 0 when no HTTP status line was received, which is what a dropped connection looks
    // like; the "drop" row in faults_data() expects exactly that.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray contentType;
    QByteArray body;
    // Empty when the body is no JSON object, as with "[]" or a truncated text. Lookups in it then
    // give undefined values, so toBool() reads false, toInt() 0 and toString() an empty string;
    // tests that must know the raw answer look at body instead.
    QJsonObject json;
    qint64 elapsedMs = 0;
};

// Builds a form-urlencoded body. Names and values are percent-encoded one by one, so separators
// inside a value cannot split it: the pair odd, "a&b=c+d e" becomes odd=a%26b%3Dc%2Bd%20e. An
// empty value still sends its name, as in "password=".
QByteArray formBody(const Pairs &fields)
{
    QByteArray body;
    for (const auto &f : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    return body;
}

// A JSON object from its text written with single quotes, to keep tables readable.
QJsonObject obj(const char *text)
{
    // Every single quote is replaced, so a text cannot hold a real apostrophe. Quotes inside a
    // string value are written \\' in the source: the text then has \', which turns into the JSON
    // escape \" and ends up as a plain double quote in the value. Text that doesn't parse gives an
    // empty object, with no error.
    return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).object();
}

// The three places a token can travel in. They are kept apart so that a test can leave one out or
// let one contradict the others; full() fills them alike.
struct Creds
{
    QString header;        // "token" header; empty = none
    QString bearer;        // Authorization: Bearer …; empty = none
    QString field;         // form field "token"; empty = none
};
} // namespace

Q_DECLARE_METATYPE(Creds)

class TestSimSmoke : public QObject
{
    Q_OBJECT

private:
    // One sim process serves all test functions except tenThousandPhones(), which starts a second
    // one. It is started in initTestCase() and put back to its seeded state by init().
    SimProcess m_sim;
    QNetworkAccessManager m_nam;
    // Kept without a trailing slash, because call() and the hand-built requests add their own. It
    // belongs together with m_tls: whoever points one at another sim must switch the other too, or
    // the handshake fails.
    QString m_api;           // the business base address requests go to
    QSslConfiguration m_tls; // trusts only the certificate of that sim

    // Sends one request and blocks in a local event loop until it is answered, fails or times out,
    // so tests read as straight-line code. GET puts the fields into the query; any other method
    // name is sent as a POST with a form body. Failures are not reported here, only recorded in
    // the Answer.
    Answer call(const QString &method, const QString &path, const Pairs &fields = {}, const Creds &creds = {},
                int timeoutMs = 10000)
    {
        QUrl url(m_api + QLatin1Char('/') + path);
        if (method == QLatin1String("GET") && !fields.isEmpty()) {
            QUrlQuery q;
            for (const auto &f : fields)
                q.addQueryItem(f.first, f.second);
            url.setQuery(q);
        }
        QNetworkRequest req(url);
        req.setSslConfiguration(m_tls);
        // The first of two limits: Qt aborts the transfer itself when no data moves for this long,
        // and the reply then finishes with an error.
        req.setTransferTimeout(timeoutMs);
        req.setRawHeader("Accept", "application/json");
        if (!creds.header.isEmpty())
            req.setRawHeader("token", creds.header.toUtf8());
        if (!creds.bearer.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + creds.bearer.toUtf8());
        // The token field is added to a copy that only the POST branch sends. On a GET,
        // creds.field therefore has no effect, and full() amounts to header plus bearer.
        Pairs body = fields;
        if (!creds.field.isEmpty())
            body.append({QStringLiteral("token"), creds.field});
        // Started before the request is handed over, so elapsedMs also covers connecting and the
        // TLS handshake on a new connection.
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply = nullptr;
        if (method == QLatin1String("GET")) {
            reply = m_nam.get(req);
        } else {
            req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
            reply = m_nam.post(req, formBody(body));
        }
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Second limit, two seconds after Qt's own, so the loop ends even if finished never comes.
        // The loop is the timer's context object: when call() returns first, the pending shot is
        // dropped with it instead of reaching a destroyed loop.
        QTimer::singleShot(timeoutMs + 2000, &loop, &QEventLoop::quit);
        // A reply that has already finished won't emit the signal again; entering the loop then
        // would wait for the backstop timer.
        if (!reply->isFinished())
            loop.exec();
        Answer a;
        a.elapsedMs = clock.elapsed();
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // If the backstop ended the loop, the reply is still running and its own error would read
        // NoError, so a timeout is reported in its place.
        a.error = reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError;
        a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        a.body = reply->readAll();
        a.json = QJsonDocument::fromJson(a.body).object();
        // Stops a transfer that outlived the backstop and changes nothing on a finished one. It
        // comes after the last read from the reply, since aborting closes it. deleteLater() frees
        // the reply once control is back in an event loop.
        reply->abort();
        reply->deleteLater();
        return a;
    }

    // Returns the token of a new session, or an empty string when the sign-in was refused or
    // failed, since each missing level of data.token falls back to empty. As a private non-slot
    // overload, it is not picked up by Qt Test; the slot signIn() without parameters is.
    QString signIn(const QString &path, const Pairs &fields)
    {
        return call(QStringLiteral("POST"), path, fields).json.value(QStringLiteral("data")).toObject()
            .value(QStringLiteral("token")).toString();
    }
    // Each call opens a further session, so two calls give two different live tokens. The request
    // also lands in the sim's log, which matters to tests that count entries.
    QString demoToken()
    {
        return signIn(QStringLiteral("client/login"),
                      {{QStringLiteral("username"), QStringLiteral("demo")}, {QStringLiteral("password"), QStringLiteral("demo123")}});
    }
    // Sends the name as both account and username, because the staff sign-in refuses the two when
    // they differ.
    QString staffToken(const QString &name)
    {
        return signIn(QStringLiteral("admin/login"), {{QStringLiteral("account"), name},
                                                      {QStringLiteral("username"), name},
                                                      {QStringLiteral("password"), QStringLiteral("ops123")}});
    }
    // The same token in all three places, which is the form the sim accepts for every route that
    // the token is entitled to.
    static Creds full(const QString &token) { return {token, token, token}; }

    // Every row of a list, page by page with pages of 200, as the client reads it.
    QJsonArray allRows(bool staff, const QString &token, int *requests, qint64 *count)
    {
        // Both out pointers must be valid. count is taken from the last page read, and is -1 if
        // that answer had no number there.
        QJsonArray rows;
        *requests = 0;
        // The limit keeps a sim that ignores the page number from looping for ever. 60 pages of
        // 200 hold 12000 rows, enough for the 10000 of tenThousandPhones() plus the empty page
        // that ends it; a larger list would be cut short.
        for (int page = 1; page <= 60; ++page) {
            const Pairs paging{{QStringLiteral("page"), QString::number(page)},
                               {QStringLiteral("pagesize"), QStringLiteral("200")}};
            // The two families differ in method, parameters and answer: staff lists come by POST,
            // with an additional limit field and the rows under data.list, while customer lists
            // come by GET with the rows directly in data.
            const Answer a = staff ? call(QStringLiteral("POST"), QStringLiteral("ops.device.list.json"),
                                          paging + Pairs{{QStringLiteral("limit"), QStringLiteral("200")}}, full(token))
                                   : call(QStringLiteral("GET"), QStringLiteral("client/device_list"), paging,
                                          {token, token, {}});
            ++*requests;
            const QJsonArray pageRows = staff ? a.json.value(QStringLiteral("data")).toObject().value(QStringLiteral("list")).toArray()
                                              : a.json.value(QStringLiteral("data")).toArray();
            *count = a.json.value(QStringLiteral("count")).toInteger(-1);
            for (const QJsonValue &r : pageRows)
                rows.append(r);
            // A page that is not full is the last. 300 rows take two requests (200 + 100), but
            // 10000 rows take 51, because the 50th page is still full. A failed request yields no
            // rows and ends the loop as well.
            if (pageRows.size() < 200)
                break;
        }
        return rows;
    }

private slots:
    // Runs once before everything else. The sim must be up before its address and certificate file
    // are asked for. If a check fails here, Qt Test skips the test functions instead of letting
    // each one fail by itself.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_api = m_sim.apiBase();
        m_tls = QSslConfiguration::defaultConfiguration();
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(m_sim.caFile());
        // fromPath() returns an empty list for a missing or unreadable file. Stopping here names
        // the cause; otherwise every later request would fail with a TLS error.
        QVERIFY(!ca.isEmpty());
        // Only the sim's own certificate is trusted: a wrong certificate would fail the handshake.
        m_tls.setCaCertificates(ca);
    }

    // Qt Test calls this before each test function and each data row. Every row thus starts with
    // no sessions, no faults and an empty log, so tokens cannot be carried from one test to the
    // next, and log counts can start from zero.
    void init() { m_sim.reset(); }

    // The first field of an accepted row must hold the account name, because signIn() compares the
    // username in the answer with the value of that first pair.
    void signIn_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Pairs>("fields");
        QTest::addColumn<bool>("accepted");
        const QString u = QStringLiteral("username"), p = QStringLiteral("password"), acc = QStringLiteral("account");
        const QString client = QStringLiteral("client/login"), admin = QStringLiteral("admin/login");
        QTest::newRow("customer") << client << Pairs{{u, QStringLiteral("demo")}, {p, QStringLiteral("demo123")}} << true;
        QTest::newRow("second customer") << client << Pairs{{u, QStringLiteral("peer")}, {p, QStringLiteral("peer123")}} << true;
        QTest::newRow("wrong password") << client << Pairs{{u, QStringLiteral("demo")}, {p, QStringLiteral("demo12")}} << false;
        // The password field is still sent, with nothing after the "=", so this row is about an
        // empty value and not a missing field.
        QTest::newRow("empty password") << client << Pairs{{u, QStringLiteral("demo")}, {p, QString()}} << false;
        QTest::newRow("unknown account") << client << Pairs{{u, QStringLiteral("nobody")}, {p, QStringLiteral("demo123")}} << false;
        // Name and password are right for a staff account; only the sign-in path is wrong. The
        // "customer on staff sign-in" row is the mirror case.
        QTest::newRow("staff on customer sign-in") << client << Pairs{{u, QStringLiteral("ops")}, {p, QStringLiteral("ops123")}} << false;
        QTest::newRow("staff") << admin << Pairs{{acc, QStringLiteral("ops")}, {u, QStringLiteral("ops")}, {p, QStringLiteral("ops123")}} << true;
        QTest::newRow("staff without rights") << admin << Pairs{{acc, QStringLiteral("opsnr")}, {u, QStringLiteral("opsnr")}, {p, QStringLiteral("ops123")}} << true;
        QTest::newRow("customer on staff sign-in") << admin << Pairs{{acc, QStringLiteral("demo")}, {u, QStringLiteral("demo")}, {p, QStringLiteral("demo123")}} << false;
        // Both accounts exist and share this password, so the mismatch between the two names is
        // the only reason left for a refusal.
        QTest::newRow("account and username disagree") << admin << Pairs{{acc, QStringLiteral("ops")}, {u, QStringLiteral("opsnr")}, {p, QStringLiteral("ops123")}} << false;
    }
    void signIn()
    {
        QFETCH(QString, path);
        QFETCH(Pairs, fields);
        QFETCH(bool, accepted);
        const Answer a = call(QStringLiteral("POST"), path, fields);
        // A refused sign-in is still HTTP 200; the outcome is carried by "ok" in the body. A
        // status check alone would not tell the two apart.
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json.value(QStringLiteral("ok")).toBool(), accepted);
        const QJsonObject data = a.json.value(QStringLiteral("data")).toObject();
        if (accepted) {
            QCOMPARE(data.value(QStringLiteral("token")).toString().size(), 64);
            QCOMPARE(data.value(QStringLiteral("username")).toString(), fields.constFirst().second);
        } else {
            // Every refused row expects this same message ("wrong account or password"), whether
            // the name, the password or the sign-in path was at fault.
            QCOMPARE(a.json.value(QStringLiteral("msg")).toString(), QStringLiteral("账号或密码错误"));
            QVERIFY(!a.json.contains(QStringLiteral("data")));
        }
    }

    // Two sign-ins of one account give independent sessions: ending the first must leave the
    // second working.
    void tokensDifferPerSignIn()
    {
        const QString first = demoToken();
        const QString second = demoToken();
        QVERIFY(!first.isEmpty());
        QVERIFY(first != second);
        // Both sessions live until each is ended.
        QVERIFY(call(QStringLiteral("POST"), QStringLiteral("checklogin.json"), {}, full(first)).json.value(QStringLiteral("ok")).toBool());
        // The order carries the test: the first token is checked while alive, ended here, then
        // checked again. The second is checked last, so a logout that ended all sessions of the
        // account would show up.
        QVERIFY(call(QStringLiteral("POST"), QStringLiteral("userlogout"), {}, full(first)).json.value(QStringLiteral("ok")).toBool());
        QVERIFY(!call(QStringLiteral("POST"), QStringLiteral("checklogin.json"), {}, full(first)).json.value(QStringLiteral("ok")).toBool());
        QVERIFY(call(QStringLiteral("POST"), QStringLiteral("checklogin.json"), {}, full(second)).json.value(QStringLiteral("ok")).toBool());
    }

    void credentials_data()
    {
        QTest::addColumn<QString>("who");   // whose live token is used
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shape"); // how the credentials are sent
        QTest::addColumn<int>("code");      // 0 = accepted, else the refusal "code" (404: an unknown path)
        const QString check = QStringLiteral("checklogin.json");
        // The first six rows fix one rule: the "token" header is required, while bearer and form
        // field may be absent but must equal the header when sent. That is why header alone
        // passes, and field or bearer alone gets 401.
        QTest::newRow("all three agree") << "demo" << check << "full" << 0;
        QTest::newRow("header only") << "demo" << check << "header" << 0;
        QTest::newRow("field only, no header") << "demo" << check << "field" << 401;
        QTest::newRow("bearer only, no header") << "demo" << check << "bearer" << 401;
        QTest::newRow("bearer names another token") << "demo" << check << "otherBearer" << 401;
        QTest::newRow("field names another token") << "demo" << check << "otherField" << 401;
        QTest::newRow("unknown token") << "demo" << check << "bogus" << 401;
        QTest::newRow("nothing") << "demo" << check << "none" << 401;
        // Each family's server does not know the other's paths.
        QTest::newRow("staff token on customer list") << "ops"
                                                      << "client/device_list"
                                                      << "header" << 404;
        QTest::newRow("customer token on staff list") << "demo"
                                                      << "ops.device.list.json"
                                                      << "full" << 404;
        QTest::newRow("staff token on the customer's products") << "ops"
                                                                << "client/products"
                                                                << "full" << 404;
        // Here "who" only decides which sign-in runs first; the token sent belongs to no session.
        // The answer is 401 although a live staff token on this same path gets 404.
        QTest::newRow("unknown token on the customer's products") << "demo"
                                                                  << "client/products"
                                                                  << "bogus" << 401;
        // 403 is kept for an account of the right family that lacks the right. Compare the
        // customer token on this path above, which gets 404.
        QTest::newRow("staff without the device right") << "opsnr" << "ops.device.list.json" << "full" << 403;
        QTest::newRow("staff with the device right") << "ops" << "ops.device.list.json" << "full" << 0;
        QTest::newRow("customer logout with staff token") << "ops"
                                                          << "userlogout"
                                                          << "full" << 404;
        QTest::newRow("staff logout with customer token") << "demo"
                                                          << "admin/logout"
                                                          << "full" << 404;
        // Staff-only routes and the raw support routes follow the same rule.
        QTest::newRow("customer token on the work groups") << "demo" << "ops/group" << "full" << 404;
        QTest::newRow("customer token on a staff phone state") << "demo" << "apiphone.opsstate.json" << "full" << 404;
        QTest::newRow("customer token on staff initialisation") << "demo" << "device.init.json" << "full" << 404;
        QTest::newRow("staff without the device right on initialisation")
            << "opsnr" << "device.init.json" << "full" << 403;
        QTest::newRow("staff token on the support upload") << "ops" << "cs/upload" << "full" << 404;
        QTest::newRow("staff token on a support file") << "ops" << "cs/file" << "header" << 404;
        QTest::newRow("unknown token on the support upload") << "demo" << "cs/upload" << "bogus" << 401;
    }
    void credentials()
    {
        QFETCH(QString, who);
        QFETCH(QString, path);
        QFETCH(QString, shape);
        QFETCH(int, code);
        const QString token = who == QLatin1String("demo") ? demoToken() : staffToken(who);
        // A new sign-in, so it differs from token even when "who" is demo too. Being live, it
        // shows that a mismatch is refused for disagreeing and not because the second token is
        // unknown.
        const QString other = demoToken(); // live, but another session
        QVERIFY(!token.isEmpty());
        Creds c;
        // Turns the shape name of the row into credentials. "none" matches no branch and leaves
        // all three empty; a misspelt shape would do the same without notice.
        if (shape == QLatin1String("full")) c = full(token);
        else if (shape == QLatin1String("header")) c = {token, {}, {}};
        else if (shape == QLatin1String("field")) c = {{}, {}, token};
        else if (shape == QLatin1String("bearer")) c = {{}, token, {}};
        else if (shape == QLatin1String("otherBearer")) c = {token, other, token};
        else if (shape == QLatin1String("otherField")) c = {token, token, other};
        else if (shape == QLatin1String("bogus")) c = full(QString(64, QLatin1Char('0')));
        // These two paths are requested by GET, the others by POST. The choice matters because the
        // sim can answer a wrong method with 405, as unknownPathAndMethod() shows, and that would
        // hide the code under test.
        const QString method = path == QLatin1String("client/device_list") || path == QLatin1String("cs/file")
                                   ? QStringLiteral("GET")
                                   : QStringLiteral("POST");
        const Answer a = call(method, path, {}, c);
        // Only 404 shows up as the HTTP status. 401 and 403 arrive with status 200 and are told
        // apart by "code" in the body.
        QCOMPARE(a.status, code == 404 ? 404 : 200);
        QCOMPARE(a.json.value(QStringLiteral("ok")).toBool(), code == 0);
        if (code == 404) {
            QCOMPARE(a.json.value(QStringLiteral("code")).toInt(), 404);
            QCOMPARE(a.json.value(QStringLiteral("msg")).toString(), QStringLiteral("接口不存在"));
        } else if (code == 401) {
            QCOMPARE(a.json.value(QStringLiteral("code")).toInt(), 401);
            QCOMPARE(a.json.value(QStringLiteral("msg")).toString(), QStringLiteral("登录已失效"));
        } else if (code == 403) {
            QCOMPARE(a.json.value(QStringLiteral("code")).toInt(), 403);
        }
    }

    void rightsAndProfile()
    {
        // Fetches the rights list for a token. A failed call also ends as an empty list, so an
        // empty result alone proves nothing about rights.
        const auto auths = [this](const QString &token) {
            const Answer a = call(QStringLiteral("POST"), QStringLiteral("auth.json"), {}, full(token));
            return a.json.value(QStringLiteral("data")).toObject().value(QStringLiteral("auths")).toArray().toVariantList();
        };
        QVERIFY(auths(staffToken(QStringLiteral("ops"))).contains(QStringLiteral("deviceops.view")));
        const QVariantList without = auths(staffToken(QStringLiteral("opsnr")));
        // Needed before the next check: an empty list from a failed request would also not contain
        // the right, and the test would pass for the wrong reason.
        QVERIFY(!without.isEmpty());
        QVERIFY(!without.contains(QStringLiteral("deviceops.view")));

        const Answer a = call(QStringLiteral("POST"), QStringLiteral("checklogin.json"), {}, full(demoToken()));
        const QJsonObject data = a.json.value(QStringLiteral("data")).toObject();
        // The type checks are strict: a missing key is undefined, and a 0 or 1 in place of false
        // or true is a number, so both fail. The key is passed as the message to show which one it
        // was.
        for (const char *key : {"canBuyDevice", "canBuyCode", "isMasterAgent"})
            QVERIFY2(data.value(QLatin1String(key)).isBool(), key);
        // QJsonValue reports every JSON number as a double, whole numbers included.
        QVERIFY(data.value(QStringLiteral("fLevel")).isDouble());
        for (const char *key : {"nickname", "mobile", "avatarUrl"})
            QVERIFY2(data.value(QLatin1String(key)).isString(), key);
        QCOMPARE(data.value(QStringLiteral("nickname")).toString(), QStringLiteral("演示用户"));
    }

    void logRecordsRequests()
    {
        const QString token = demoToken();
        // Must come after the sign-in, which is logged too; otherwise the log would hold three
        // entries and log[0] would be the login.
        m_sim.clearLog();
        // The value holds the characters that mean something in a form body. It must come back
        // unchanged, which shows that the sim decodes after splitting the fields.
        call(QStringLiteral("POST"), QStringLiteral("checklogin.json"), {{QStringLiteral("odd"), QStringLiteral("a&b=c+d e")}},
             full(token));
        call(QStringLiteral("GET"), QStringLiteral("client/device_list"),
             {{QStringLiteral("page"), QStringLiteral("2")}, {QStringLiteral("pagesize"), QStringLiteral("5")}}, {token, token, {}});
        const QJsonArray log = m_sim.log();
        QCOMPARE(log.size(), 2);
        const QJsonObject post = log[0].toObject();
        QCOMPARE(post.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(post.value(QStringLiteral("path")).toString(), QStringLiteral("checklogin.json"));
        // The log keeps header names in lower case, so "Authorization" is looked up as
        // "authorization".
        const QJsonObject headers = post.value(QStringLiteral("headers")).toObject();
        QCOMPARE(headers.value(QStringLiteral("token")).toString(), token);
        QCOMPARE(headers.value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer ") + token);
        const QJsonObject fields = post.value(QStringLiteral("fields")).toObject();
        QCOMPARE(fields.value(QStringLiteral("token")).toString(), token);
        QCOMPARE(fields.value(QStringLiteral("odd")).toString(), QStringLiteral("a&b=c+d e"));
        const QJsonObject get = log[1].toObject();
        QCOMPARE(get.value(QStringLiteral("path")).toString(), QStringLiteral("client/device_list"));
        QCOMPARE(get.value(QStringLiteral("query")).toObject().value(QStringLiteral("page")).toString(), QStringLiteral("2"));
        // Parameters of a GET are logged under "query" only, and "fields" stays empty.
        QVERIFY(get.value(QStringLiteral("fields")).toObject().isEmpty());
        m_sim.clearLog();
        QCOMPARE(m_sim.log().size(), 0);
    }

    void logRecordsMultipartParts()
    {
        const QString token = demoToken();
        m_sim.clearLog();
        // Built by hand because call() can only send form fields. The answer itself is not
        // examined; this test is about what the sim writes to its log.
        QNetworkRequest req(QUrl(m_api + QStringLiteral("/smoke/upload")));
        req.setSslConfiguration(m_tls);
        req.setRawHeader("token", token.toUtf8());
        const QByteArray boundary = "qvtestboundary";
        req.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        // The byte 0xff never occurs in valid UTF-8. A sim that treated the upload as text would
        // alter it, and the sizes checked below would no longer match.
        const QByteArray picture(1234, '\xff');
        // The line break before the closing boundary belongs to the delimiter, not to the picture.
        // The part must therefore be logged with 1234 bytes, while bodySize counts the whole
        // message with headers and boundaries.
        const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a b.jpg\"\r\n"
                                "Content-Type: image/jpeg\r\n\r\n" + picture + "\r\n--" + boundary + "--\r\n";
        QNetworkReply *reply = m_nam.post(req, body);
        QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
        reply->deleteLater();
        const QJsonArray log = m_sim.log();
        QCOMPARE(log.size(), 1);
        const QJsonObject entry = log[0].toObject();
        QCOMPARE(entry.value(QStringLiteral("bodySize")).toInt(), body.size());
        const QJsonArray parts = entry.value(QStringLiteral("parts")).toArray();
        QCOMPARE(parts.size(), 1);
        const QJsonObject part = parts[0].toObject();
        QCOMPARE(part.value(QStringLiteral("name")).toString(), QStringLiteral("file"));
        QCOMPARE(part.value(QStringLiteral("fileName")).toString(), QStringLiteral("a b.jpg"));
        QCOMPARE(part.value(QStringLiteral("contentType")).toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(part.value(QStringLiteral("size")).toInt(), picture.size());
    }

    void faults_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");        // expected body start; empty = the real answer
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("html error page") << obj("{'path':'client/login','status':502,'body':'<html>bad gateway</html>','contentType':'text/html'}")
                                         << 502 << QByteArray("<html>bad gateway</html>") << QByteArray("text/html") << false;
        // Shows several rules at once: the path may also be given in full with its /backend/
        // prefix, a fault without status answers 200, and one without contentType answers
        // application/json.
        QTest::newRow("envelope with code") << obj("{'path':'/backend/client/login','body':'{\\'ok\\':true,\\'code\\':500}'}")
                                            << 200 << QByteArray("{\"ok\":true,\"code\":500}") << QByteArray("application/json") << false;
        QTest::newRow("array with 404") << obj("{'path':'*','status':404,'body':'[]'}")
                                        << 404 << QByteArray("[]") << QByteArray("application/json") << false;
        QTest::newRow("truncated json") << obj("{'path':'client/login','body':'{\\'ok\\':tr'}")
                                        << 200 << QByteArray("{\"ok\":tr") << QByteArray("application/json") << false;
        QTest::newRow("drop") << obj("{'path':'client/login','drop':true}")
                              << 0 << QByteArray() << QByteArray() << true;
        // A fault with only a delay replaces nothing: the sim waits and then gives its normal
        // answer, hence the empty body column.
        QTest::newRow("short delay, real answer") << obj("{'path':'client/login','delayMs':300}")
                                                  << 200 << QByteArray() << QByteArray("application/json") << false;
        // The fault names a path that this test never requests, so the login must go through as
        // usual. The unused fault is removed by the reset in init().
        QTest::newRow("other path untouched") << obj("{'path':'auth.json','status':500}")
                                              << 200 << QByteArray() << QByteArray("application/json") << false;
    }
    void faults()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, dropped);
        QJsonObject once = fault;
        // Qt resends a request once when a reused connection closes without an answer, so a drop
        // must outlast that retry to be seen.
        if (!dropped)
            once.insert(QStringLiteral("times"), 1);
        // Set without a preceding sign-in, so the log starts empty and the two logins below are
        // its only entries.
        m_sim.setFault(once);
        const Pairs login{{QStringLiteral("username"), QStringLiteral("demo")}, {QStringLiteral("password"), QStringLiteral("demo123")}};
        const Answer a = call(QStringLiteral("POST"), QStringLiteral("client/login"), login);
        if (dropped) {
            QVERIFY(a.error != QNetworkReply::NoError);
            QCOMPARE(a.status, 0);
        } else {
            // Qt reports 4xx and 5xx statuses as network errors although an answer arrived. Both
            // sides must agree: a 502 gives false on both, a 200 gives true on both.
            QCOMPARE(a.error == QNetworkReply::NoError, status < 400);
            QCOMPARE(a.status, status);
            // Compared as a prefix, so an appended charset parameter does not matter.
            QVERIFY2(a.contentType.startsWith(contentType), a.contentType.constData());
            if (body.isEmpty())
                QCOMPARE(a.json.value(QStringLiteral("ok")).toBool(), true);
            else
                QCOMPARE(a.body, body);
        }
        // The row asks for 300 ms; the bound is 50 ms lower to leave room for timers that fire
        // slightly early.
        if (fault.value(QStringLiteral("delayMs")).toInt() > 0)
            QVERIFY2(a.elapsedMs >= 250, qPrintable(QString::number(a.elapsedMs)));
        // The drop was set without "times" and stays active, so it has to be lifted by hand before
        // the next login can succeed.
        if (dropped)
            m_sim.clearFaults();
        // "times": 1 — the next request gets the real answer.
        QVERIFY(call(QStringLiteral("POST"), QStringLiteral("client/login"), login).json.value(QStringLiteral("ok")).toBool());
        // The faulted request is in the log like any other (a dropped one perhaps twice).
        const QJsonArray log = m_sim.log();
        if (dropped)
            QVERIFY(log.size() >= 2);
        else
            QCOMPARE(log.size(), 2);
        QCOMPARE(log.first().toObject().value(QStringLiteral("path")).toString(), QStringLiteral("client/login"));
    }

    // Follows two overlapping faults. The exact path wins while it has uses left: login gets 500
    // (one left), auth.json falls to "*" with 503, login gets 500 again (none left), and then
    // login falls to "*" as well.
    void faultPrecedenceAndClear()
    {
        const Pairs login{{QStringLiteral("username"), QStringLiteral("demo")}, {QStringLiteral("password"), QStringLiteral("demo123")}};
        m_sim.setFault(obj("{'path':'*','status':503}"));
        m_sim.setFault(obj("{'path':'client/login','status':500,'times':2}"));
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("client/login"), login).status, 500);
        // Sent without credentials. The answer is the 503 of the fault and not a 401 refusal in a
        // 200 answer, so the fault comes before the credential check.
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("auth.json")).status, 503);
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("client/login"), login).status, 500);
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("client/login"), login).status, 503); // exact one used up
        m_sim.clearFaults();
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("client/login"), login).status, 200);
        // A malformed fault is refused, not half-applied.
        m_sim.setFault(obj("{'path':'client/login','drop':true,'status':500}"));
        // The refusal is visible only through errorText(). The login that follows must be neither
        // dropped nor answered with 500, so no half of the contradictory fault took effect.
        QVERIFY(!m_sim.errorText().isEmpty());
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("client/login"), login).status, 200);
    }

    void delayDoesNotBlockOthers()
    {
        // A long-delayed reply on one connection while other requests are served at once.
        m_sim.setFault(obj("{'path':'checklogin.json','delayMs':60000,'times':1}"));
        // Posted directly, because call() would block until this answer arrives. It carries no
        // token, which doesn't matter as its answer is never read.
        QNetworkRequest slowReq(QUrl(m_api + QStringLiteral("/checklogin.json")));
        slowReq.setSslConfiguration(m_tls);
        slowReq.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *slow = m_nam.post(slowReq, QByteArray());
        // Runs the event loop so that the slow request really leaves and reaches the sim before
        // the fast one starts. Without it, the test might not have two requests overlapping.
        QTest::qWait(100);
        const Answer fast = call(QStringLiteral("POST"), QStringLiteral("client/login"),
                                 {{QStringLiteral("username"), QStringLiteral("demo")}, {QStringLiteral("password"), QStringLiteral("demo123")}});
        QVERIFY(fast.json.value(QStringLiteral("ok")).toBool());
        // A sim that served requests strictly in turn would need the full 60 seconds, so this
        // bound is generous and still conclusive.
        QVERIFY2(fast.elapsedMs < 2000, qPrintable(QString::number(fast.elapsedMs)));
        // Proves that the delay was still running when the login was answered; without this, a
        // fault that never took effect would pass as well. The abort then spares the test the rest
        // of the minute.
        QVERIFY(!slow->isFinished());
        slow->abort();
        slow->deleteLater();
    }

    void customerPaging()
    {
        const QString token = demoToken();
        int requests = 0;
        qint64 count = 0;
        const QJsonArray rows = allRows(false, token, &requests, &count);
        // count is the size of the whole list, not of the page it came with.
        QCOMPARE(count, 300);
        QCOMPARE(rows.size(), 300);
        QCOMPARE(requests, 2); // 200 + 100
        // 300 rows with 300 different ids mean that the pages neither overlap nor leave gaps.
        QSet<qint64> ids;
        for (const QJsonValue &v : rows)
            ids.insert(v.toObject().value(QStringLiteral("devId")).toInteger());
        QCOMPARE(ids.size(), 300);
        // toInteger() gives 0 for a missing or non-numeric devId, so this also checks that each
        // row has a usable id.
        QVERIFY(!ids.contains(0));

        // Page 9 of 200 would start after 1600 rows, far behind the 300 there are. That is no
        // error: the rows are empty and count still gives the full total.
        const Answer past = call(QStringLiteral("GET"), QStringLiteral("client/device_list"),
                                 {{QStringLiteral("page"), QStringLiteral("9")}, {QStringLiteral("pagesize"), QStringLiteral("200")}},
                                 {token, {}, {}});
        QVERIFY(past.json.value(QStringLiteral("data")).toArray().isEmpty());
        QCOMPARE(past.json.value(QStringLiteral("count")).toInt(), 300);
    }

    void customerRows()
    {
        int requests = 0;
        qint64 count = 0;
        const QJsonArray rows = allRows(false, demoToken(), &requests, &count);
        QVERIFY(!rows.isEmpty());
        // Expiry dates follow the sim's day of seeding, which it reports.
        const QDate seeded = QDate::fromString(m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/world"))
                                                   .value(QStringLiteral("today")).toString(), Qt::ISODate);
        QVERIFY(seeded.isValid());
        const QString today = seeded.toString(QStringLiteral("yyyy-MM-dd"));
        const QString tomorrow = seeded.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
        const QString yesterday = seeded.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
        QSet<QString> expiries, probes, folderNames;
        int shared = 0, grantedOut = 0, unfiled = 0, emptyNamedFolder = 0;
        for (const QJsonValue &v : rows) {
            const QJsonObject r = v.toObject();
            for (const char *key : {"devId", "name", "area", "expire_time", "cateName", "group", "probeSeverity", "auth", "isShared"})
                QVERIFY2(r.contains(QLatin1String(key)), key);
            // Cuts a date with time down to its first ten characters, yyyy-MM-dd, so it can be
            // compared with the day strings above.
            expiries.insert(r.value(QStringLiteral("expire_time")).toString().left(10));
            probes.insert(r.value(QStringLiteral("probeSeverity")).toString());
            const QJsonValue group = r.value(QStringLiteral("group"));
            // A row in a folder has an object here; anything else counts as unfiled.
            if (group.isObject()) {
                const QString name = group.toObject().value(QStringLiteral("name")).toString();
                folderNames.insert(name);
                // A folder may have an empty name and is still a folder, recognisable by its
                // positive id. Code that decides by the name alone would take such rows for
                // unfiled ones.
                if (name.isEmpty()) {
                    QVERIFY(group.toObject().value(QStringLiteral("id")).toInteger() > 0);
                    ++emptyNamedFolder;
                }
            } else {
                ++unfiled;
            }
            // "auth" reads differently by kind of row: with isShared 1 it must name the account
            // peer, while on the remaining rows a filled value is counted as grantedOut.
            if (r.value(QStringLiteral("isShared")).toInt() == 1) {
                ++shared;
                QCOMPARE(r.value(QStringLiteral("auth")).toString(), QStringLiteral("peer"));
            } else if (!r.value(QStringLiteral("auth")).toString().isEmpty()) {
                ++grantedOut;
            }
        }
        QVERIFY(expiries.contains(today) && expiries.contains(tomorrow) && expiries.contains(yesterday));
        QVERIFY(probes.contains(QStringLiteral("掉线")) && probes.contains(QStringLiteral("严重")));
        QVERIFY(folderNames.contains(QStringLiteral("游戏挂机")));
        QVERIFY(unfiled > 0);
        QVERIFY(emptyNamedFolder > 0);
        QCOMPARE(shared, 4);
        QVERIFY(grantedOut > 0);
        // Pins the start of the list: the first row is one that expires on the day of seeding.
        QCOMPARE(rows.first().toObject().value(QStringLiteral("expire_time")).toString().left(10), today);
    }

    void staffPagingAndRows()
    {
        int requests = 0;
        qint64 count = 0;
        const QJsonArray rows = allRows(true, staffToken(QStringLiteral("ops")), &requests, &count);
        // The expected total is asked from the sim instead of being written here, so a change in
        // the seeded number does not break the test.
        const qint64 expected = m_sim.control(QStringLiteral("GET"), QStringLiteral("/_sim/world"))
                                    .value(QStringLiteral("lists")).toObject().value(QStringLiteral("ops")).toInteger();
        QCOMPARE(count, expected);
        QCOMPARE(rows.size(), expected);
        // Also right for exact multiples of 200, where an empty last page is read: 450 rows give 3
        // requests, and 400 rows give 3 too (two full pages and an empty one).
        QCOMPARE(requests, int(expected / 200 + 1));
        int idle = 0, idleWithLessee = 0, rented = 0, withFolder = 0, withOpsGroup = 0;
        for (const QJsonValue &v : rows) {
            const QJsonObject r = v.toObject();
            for (const char *key : {"shebeiid", "MName", "room", "ToUser", "ExpireTime", "catalogue", "leaseLabel", "probeSeverity",
                                    "opsGroupId", "opsGroupName"})
                QVERIFY2(r.contains(QLatin1String(key)), key);
            // Whether a phone is idle is decided by its label ("idle") alone. The five idle rows
            // that still carry a ToUser show that an empty ToUser cannot stand in for it.
            const bool isIdle = r.value(QStringLiteral("leaseLabel")).toString() == QStringLiteral("空闲");
            idle += isIdle;
            idleWithLessee += isIdle && !r.value(QStringLiteral("ToUser")).toString().isEmpty();
            rented += !isIdle && !r.value(QStringLiteral("ToUser")).toString().isEmpty();
            // folderName is left out of the required keys above because a row may lack it; here
            // its presence is counted.
            withFolder += r.contains(QStringLiteral("folderName"));
            withOpsGroup += r.value(QStringLiteral("opsGroupId")).toInteger() > 0;
        }
        QCOMPARE(idle, 20);
        QCOMPARE(idleWithLessee, 5);
        QVERIFY(rented > 200);
        QVERIFY(withFolder > 0);
        QVERIFY(withOpsGroup >= 20);
    }

    void resetRestoresTheWorld()
    {
        const QString token = demoToken();
        m_sim.setFault(obj("{'path':'*','status':500}"));
        m_sim.reset();
        // The sign-in before the reset was logged, so an empty log shows that the reset clears it
        // too.
        QVERIFY(m_sim.log().isEmpty());
        // Sessions end with the reset; faults are gone.
        const Answer a = call(QStringLiteral("POST"), QStringLiteral("checklogin.json"), {}, full(token));
        // One request checks two things: status 200 instead of 500 shows that the "*" fault is
        // gone, and code 401 shows that the old token is no longer known.
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json.value(QStringLiteral("code")).toInt(), 401);
    }

    // The expiry switch ends every session of one account and no other.
    void expiryEndsOneAccountsSessions()
    {
        const QString first = demoToken();
        const QString second = demoToken();
        const QString peer = signIn(QStringLiteral("client/login"), {{QStringLiteral("username"), QStringLiteral("peer")},
                                                                     {QStringLiteral("password"), QStringLiteral("peer123")}});
        QVERIFY(!first.isEmpty() && !second.isEmpty() && !peer.isEmpty());
        // Returns how many sessions were ended. It is exactly 2 because init() has cleared any
        // others and peer's session belongs to a different account. An unknown account gives -1,
        // as checked at the end.
        QCOMPARE(m_sim.expireSessions(QStringLiteral("demo")), 2);
        const QString check = QStringLiteral("checklogin.json");
        for (const QString &token : {first, second}) {
            const Answer a = call(QStringLiteral("POST"), check, {}, full(token));
            QCOMPARE(a.status, 200);
            QCOMPARE(a.json.value(QStringLiteral("code")).toInt(), 401);
            QCOMPARE(a.json.value(QStringLiteral("msg")).toString(), QStringLiteral("登录已失效"));
        }
        QVERIFY(call(QStringLiteral("POST"), check, {}, full(peer)).json.value(QStringLiteral("ok")).toBool());
        // Signing in again works as before.
        QVERIFY(call(QStringLiteral("POST"), check, {}, full(demoToken())).json.value(QStringLiteral("ok")).toBool());
        QCOMPARE(m_sim.expireSessions(QStringLiteral("nobody")), -1);
    }

    void unknownPathAndMethod()
    {
        const Answer missing = call(QStringLiteral("POST"), QStringLiteral("no/such/endpoint"));
        QCOMPARE(missing.status, 404);
        // The default is true on purpose: if "ok" were missing from the body, the comparison would
        // fail instead of passing as false.
        QCOMPARE(missing.json.value(QStringLiteral("ok")).toBool(true), false);
        // A known path with the wrong method is told apart from an unknown path: 405 instead of
        // 404.
        const Answer wrong = call(QStringLiteral("GET"), QStringLiteral("client/login"));
        QCOMPARE(wrong.status, 405);
    }

    void tenThousandPhones()
    {
        // A separate process with its own address, certificate and sessions; m_sim keeps running
        // beside it. It is declared before the guard below and therefore outlives it.
        SimProcess big({QStringLiteral("--devices"), QStringLiteral("10000")});
        QVERIFY2(big.start(), qPrintable(big.errorText()));
        // The request helpers talk to the big sim for this test only.
        const QString api = m_api;
        const QSslConfiguration tls = m_tls;
        // A failing QVERIFY or QCOMPARE returns from the function at once, so restoring by hand at
        // the end could be skipped. The guard runs on every way out, and later tests reach m_sim
        // again.
        auto restore = qScopeGuard([&] {
            m_api = api;
            m_tls = tls;
        });
        m_api = big.apiBase();
        m_tls.setCaCertificates(QSslCertificate::fromPath(big.caFile()));

        // Signed in after the switch, since a token from m_sim would mean nothing to this sim.
        const QString token = demoToken();
        QElapsedTimer clock;
        clock.start();
        int requests = 0;
        qint64 count = 0;
        const QJsonArray rows = allRows(false, token, &requests, &count);
        const qint64 ms = clock.elapsed();
        // For the log only: how long it takes is the benchmarks' business, not a test's.
        qInfo("50 pages of 200 phones: %lld ms round trip", ms);
        QCOMPARE(count, 10000);
        QCOMPARE(rows.size(), 10000);
        QCOMPARE(requests, 51); // the 51st page is empty
    }
};

// Runs the tests under a QCoreApplication, without any GUI; the network classes and event loops
// above need that application object. The moc include after it is required because the class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimSmoke)
#include "tst_sim_smoke.moc"

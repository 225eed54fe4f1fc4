/*
 * Checks how server replies and network failures become errors, mostly by planting a fault on one
 * path of a simulated server and sending requests there. The same reply is put to three ways of
 * calling the client, which differ in what they accept as success and in how they word a refusal.
 * Exceptions are turned into a plain outcome value, so a test can compare kind, text and network
 * code. The simulated server is reset and the client rebuilt before each test or data row, so
 * planted faults and logged requests do not carry over.
 */
#include "SimProcess.h"
#include "api/QvApi.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// What an operation ended with: "" on success, else "api", "transport" or "json", and the text.
struct Outcome
{
    QString error;
    QString text;
    // Stays 0, as cancelled stays false, unless the error is of the "transport" kind.
    int networkError = 0;
    bool cancelled = false;
};

// Runs an operation to its end and keeps how it ended; the value it returned is dropped.
// Exceptions other than the three caught here pass through to the caller of waitFor.
template<typename T>
QCoro::Task<Outcome> capture(QCoro::Task<T> task)
{
    Outcome out;
    try {
        co_await std::move(task);
    } catch (const ApiError &e) {
        out = {u"api"_s, e.text()};
    } catch (const TransportError &e) {
        out = {u"transport"_s, e.text(), e.networkError(), e.isCancelled()};
    } catch (const JsonError &e) {
        out = {u"json"_s, e.text()};
    }
    co_return out;
}

const QString kPath = u"client/probe"_s;
} // namespace

class TestApiEnvelope : public QObject
{
    Q_OBJECT
    SimProcess m_sim;
    std::unique_ptr<QvApi> m_api;

    // Made by hand, without signing in, so that the log holds nothing but the requests under test.
    Ticket ticket() const { return Ticket{Role::personal, m_sim.apiBase(), u"tk"_s, u"demo"_s}; }

    // The plain send, with a token but without the demand for a positive answer that postOk() and
    // deviceForm() add.
    Outcome post() { return QCoro::waitFor(capture(m_api->formRequest("POST", m_sim.apiBase(), kPath, {}, u"tk"_s))); }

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
    }
    void cleanup() { m_api.reset(); }

    // The plain send accepts whatever is not a refusal; the other two want a sign of success. So
    // {"code":202} passes the first and is 操作失败 for the others.
    void judgement_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("send");       // "" accepted, "json", or the ApiError text
        QTest::addColumn<QString>("postOk");     // "" succeeds, else the text
        QTest::addColumn<QString>("deviceForm"); // likewise
        const QString json = u"application/json"_s;
        const QString html = u"text/html"_s;
        const QString fail = u"操作失败"_s;
        QTest::newRow("ok false, no msg") << 200 << json << uR"({"ok":false})"_s << u"请求失败"_s << u"请求失败"_s
                                          << u"请求失败"_s;
        // An empty msg is kept as the error text, unlike a missing one. It is written "<empty>"
        // because "" in these columns means success.
        QTest::newRow("ok false, empty msg") << 200 << json << uR"({"ok":false,"msg":""})"_s << u"<empty>"_s
                                             << u"<empty>"_s << u"<empty>"_s;
        QTest::newRow("ok false beats success") << 200 << json << uR"({"ok":false,"success":true,"msg":"不行"})"_s
                                                << u"不行"_s << u"不行"_s << u"不行"_s;
        QTest::newRow("ok true, code 500") << 200 << json << uR"({"ok":true,"code":500})"_s << u"请求失败(500)"_s
                                           << u"请求失败(500)"_s << u"请求失败(500)"_s;
        // success true outweighs the code, but not ok false, as the row "ok false beats success"
        // shows.
        QTest::newRow("code 500 saved by success") << 200 << json << uR"({"ok":true,"code":500,"success":true})"_s
                                                   << QString() << QString() << QString();
        // A code sent as text counts like the number.
        QTest::newRow("code as text") << 200 << json << uR"({"code":"500"})"_s << u"请求失败(500)"_s
                                      << u"请求失败(500)"_s << u"请求失败(500)"_s;
        QTest::newRow("empty object") << 200 << json << u"{}"_s << QString() << fail << fail;
        QTest::newRow("code 202 only") << 200 << json << uR"({"code":202})"_s << QString() << fail << fail;
        // postOk passes the text on whole; deviceForm drops the closing full stop.
        QTest::newRow("msg with a full stop") << 200 << json << uR"({"success":false,"msg":"余额不足."})"_s
                                              << QString() << u"余额不足."_s << u"余额不足"_s;
        // Of the three, deviceForm alone reads "error": "busy." becomes "busy".
        QTest::newRow("error key only") << 200 << json << uR"({"success":false,"error":"busy."})"_s << QString()
                                        << fail << u"busy"_s;
        // An array parses but is no envelope, so this is an ApiError and not a JsonError. The text
        // names the status for 404, and says the reply is not JSON for 200.
        QTest::newRow("array with 404") << 404 << json << u"[]"_s << u"HTTP 404"_s << u"HTTP 404"_s << u"HTTP 404"_s;
        QTest::newRow("empty array with 200") << 200 << json << u"[]"_s << u"响应不是 JSON"_s << u"响应不是 JSON"_s
                                              << u"响应不是 JSON"_s;
        // With a readable object the HTTP status does not decide: even a 500 passes the plain
        // send.
        QTest::newRow("500 without envelope keys") << 500 << json << uR"({"data":{}})"_s << QString() << fail << fail;
        QTest::newRow("HTML error page") << 502 << html << u"<html><body>Bad Gateway</body></html>"_s << u"json"_s
                                         << u"json"_s << u"json"_s;
        QTest::newRow("HTML with 200") << 200 << html << u"<!doctype html><p>maintenance</p>"_s << u"json"_s
                                       << u"json"_s << u"json"_s;
        QTest::newRow("truncated JSON") << 200 << json << uR"({"ok":true,"data":[1,2)"_s << u"json"_s << u"json"_s
                                        << u"json"_s;
        QTest::newRow("empty body") << 200 << json << QString() << u"json"_s << u"json"_s << u"json"_s;
    }
    void judgement()
    {
        QFETCH(int, status);
        QFETCH(QString, contentType);
        QFETCH(QString, body);
        QFETCH(QString, send);
        QFETCH(QString, postOk);
        QFETCH(QString, deviceForm);
        // No "times" is given, since the three calls below must all meet this fault.
        m_sim.setFault({{u"path"_s, kPath}, {u"status"_s, status}, {u"contentType"_s, contentType}, {u"body"_s, body}});

        auto check = [](const Outcome &o, const QString &expected) {
            if (expected.isEmpty())
                return o.error.isEmpty();
            // The parser's wording is not fixed here, only that there is some.
            if (expected == u"json"_s)
                return o.error == u"json"_s && !o.text.isEmpty();
            return o.error == u"api"_s && o.text == (expected == u"<empty>"_s ? QString() : expected);
        };
        const Outcome s = post();
        QVERIFY2(check(s, send), qPrintable(s.error + u": "_s + s.text));
        const Outcome p = QCoro::waitFor(capture(m_api->postOk(ticket(), kPath, {})));
        QVERIFY2(check(p, postOk), qPrintable(p.error + u": "_s + p.text));
        const Outcome d = QCoro::waitFor(capture(m_api->deviceForm(ticket(), kPath, {{u"id"_s, u"5"_s}})));
        QVERIFY2(check(d, deviceForm), qPrintable(d.error + u": "_s + d.text));
        // One request per call: none was repeated after a refusal.
        QCOMPARE(m_sim.log().size(), 3);
    }

    // A ticketed request answered with the "not signed in" code reports its token as dead; other
    // refusals, outages and requests without a token report nothing.
    void deadTicketIsReported_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QString>("reported"); // the message reported, or "-" for none
        const QString dead = uR"({"ok":false,"code":401,"msg":"登录已失效"})"_s;
        QTest::newRow("code 401") << 200 << dead << true << u"登录已失效"_s;
        QTest::newRow("code 401 as text, no ok") << 200 << uR"({"code":"401","msg":"未登录"})"_s << true << u"未登录"_s;
        // Without msg the report carries the same made-up text as the thrown error.
        QTest::newRow("code 401 without msg") << 200 << uR"({"code":401})"_s << true << u"请求失败(401)"_s;
        QTest::newRow("with status 401") << 401 << dead << true << u"登录已失效"_s;
        // The same body as in the rows above, so it is the 503 that silences the report.
        QTest::newRow("5xx says nothing about the ticket") << 503 << dead << true << u"-"_s;
        // The HTTP status alone is not enough; the code in the body decides.
        QTest::newRow("status 401 without the code") << 401 << uR"({"ok":false,"msg":"登录已失效"})"_s << true << u"-"_s;
        QTest::newRow("no right") << 200 << uR"({"ok":false,"code":403,"msg":"无权限"})"_s << true << u"-"_s;
        QTest::newRow("saved by success") << 200 << uR"({"code":401,"success":true})"_s << true << u"-"_s;
        QTest::newRow("no token sent") << 200 << dead << false << u"-"_s;
    }
    void deadTicketIsReported()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, withToken);
        QFETCH(QString, reported);
        m_sim.setFault({{u"path"_s, kPath}, {u"status"_s, status}, {u"body"_s, body}});
        // The spy must be connected before the request runs, or the signal would be missed.
        QSignalSpy spy(m_api.get(), &QvApi::ticketRefused);
        // nullopt means that no token is sent, which differs from sending an empty one.
        const std::optional<QString> token = withToken ? std::optional(u"tk"_s) : std::nullopt;
        QCoro::waitFor(capture(m_api->formRequest("POST", m_sim.apiBase(), kPath, {}, token)));
        QCOMPARE(spy.size(), reported == u"-"_s ? 0 : 1);
        if (!spy.isEmpty()) {
            // The signal names the token that was sent, so a receiver can tell which ticket is
            // dead.
            QCOMPARE(spy.first().at(0).toString(), u"tk"_s);
            QCOMPARE(spy.first().at(1).toString(), reported);
        }
    }

    void slowServerTimesOut()
    {
        m_api->setRequestTimeoutMs(400);
        // The delay is far above the 400 ms limit. The bound of 4000 ms below lies under the
        // delay, so passing it shows that the client gave up by itself.
        m_sim.setFault({{u"path"_s, kPath}, {u"delayMs"_s, 5000}, {u"times"_s, 1}});
        QElapsedTimer t;
        t.start();
        const Outcome o = post();
        QCOMPARE(o.error, u"transport"_s);
        QCOMPARE(o.networkError, int(QNetworkReply::TimeoutError));
        // A timeout must not look like a cancel, although both are transport errors.
        QVERIFY(!o.cancelled);
        QVERIFY(t.elapsed() < 4000);
    }

    void droppedConnection()
    {
        m_sim.setFault({{u"path"_s, kPath}, {u"drop"_s, true}});
        const Outcome o = post();
        QCOMPARE(o.error, u"transport"_s);
        QVERIFY(!o.text.isEmpty());
    }

    void cancelInFlight()
    {
        m_sim.setFault({{u"path"_s, kPath}, {u"delayMs"_s, 5000}, {u"times"_s, 1}});
        CancelToken cancel;
        // The lambda holds a copy of the token, so copies must share their state for this to reach
        // the request. The timer fires inside waitFor's event loop, after 150 ms of the 5000 ms
        // delay.
        QTimer::singleShot(150, [cancel] { cancel.cancel(); });
        const Outcome o =
            QCoro::waitFor(capture(m_api->formRequest("POST", m_sim.apiBase(), kPath, {}, u"tk"_s, cancel)));
        QCOMPARE(o.error, u"transport"_s);
        QVERIFY(o.cancelled);
    }

    void badAddressSendsNothing_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("no scheme") << u"127.0.0.1/backend"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces inside the host") << u"https://exa mple/backend"_s;
    }
    void badAddressSendsNothing()
    {
        QFETCH(QString, base);
        Ticket t = ticket();
        t.apiBase = base;
        const Outcome o = QCoro::waitFor(capture(m_api->postOk(t, kPath, {})));
        QCOMPARE(o.error, u"api"_s);
        // An ApiError with this text, and not a transport error, shows that the address was judged
        // before the network was tried.
        QCOMPARE(o.text, u"坏的 API 地址"_s);
        QCOMPARE(m_sim.log().size(), 0);
    }

    void untrustedCertificateIsRefused()
    {
        // A second server with a certificate of its own that nobody told the client to trust.
        SimProcess stranger;
        // This server's environment is deliberately not exported, unlike that of m_sim, under
        // which m_api was built.
        QVERIFY2(stranger.start(), qPrintable(stranger.errorText()));
        const Outcome o = QCoro::waitFor(capture(m_api->formRequest("POST", stranger.apiBase(), kPath, {}, u"tk"_s)));
        QCOMPARE(o.error, u"transport"_s);
        QCOMPARE(o.networkError, int(QNetworkReply::SslHandshakeFailedError));
        QVERIFY(!o.text.isEmpty());
        // The handshake fails before any HTTP is sent, so the token never reaches the other
        // server.
        QCOMPARE(stranger.log().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestApiEnvelope)
#include "tst_api_envelope.moc"

/*
 * Runs the API client against a simulated server in a separate process and checks both what the
 * client returns and what it sent. Before each test the simulator is reset, a new client logs in
 * for a fresh ticket, and the request log is emptied, so a test sees its own traffic. Tests then
 * call the client, block on the coroutine, and read the posted form fields back from the log.
 * Failure cases are made by planting a canned reply or a dropped connection for one path before
 * the call.
 */
#include "SimProcess.h"
#include "api/CatalogUi.h"
#include "api/QvApi.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Turns a thrown QvError into an empty optional plus its text, so a test can check failure without
// a try block. On success *error is left untouched; exceptions of other types pass through. The
// pointer must stay valid until the task ends, which holds here because callers block in waitFor.
template<typename T>
QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> task, QString *error)
{
    try {
        co_return co_await std::move(task);
    } catch (const QvError &e) {
        *error = e.text();
    }
    co_return std::nullopt;
}

// Matches the whole path exactly and keeps log order, so the last element is the most recent
// request.
QJsonArray requestsTo(const QJsonArray &log, const QString &path)
{
    QJsonArray out;
    for (const QJsonValue &v : log) {
        if (v.toObject().value(u"path"_s).toString() == path)
            out.append(v);
    }
    return out;
}

// Reads the latest request to the path. When there was none it returns an empty object, so a later
// value(...).toString() compares as an empty string and the test fails there rather than crashing.
QJsonObject fieldsOf(const QJsonArray &log, const QString &path)
{
    const QJsonArray hits = requestsTo(log, path);
    return hits.isEmpty() ? QJsonObject() : hits.last().toObject().value(u"fields"_s).toObject();
}

QStringList idsOf(const QList<Product> &list)
{
    QStringList out;
    for (const Product &p : list)
        out << p.proId;
    return out;
}
} // namespace

// Qt Test runs the private slots as tests: initTestCase once at the start, init and cleanup around
// each test function and each of its data rows. A slot ending in _data supplies the rows for the
// slot of the same name.
class TestApiCommerce : public QObject
{
    Q_OBJECT
    SimProcess m_sim;
    std::unique_ptr<QvApi> m_api;
    Ticket m_ticket;

    // Builds a canned reply for one request to the path. Status stays 200 by default because
    // refusals here are mostly expressed in the body.
    QJsonObject fault(const QString &path, const QString &body, int status = 200)
    {
        return {{u"path"_s, path}, {u"status"_s, status}, {u"body"_s, body}, {u"times"_s, 1}};
    }
    // Every matching request until cleared: Qt resends a request once when a kept-alive
    // connection closes without an answer, so a one-time drop would go unnoticed.
    QJsonObject drop(const QString &path) { return {{u"path"_s, path}, {u"drop"_s, true}}; }

private slots:
    // One simulator process serves the whole run. If it does not start, the failed check here
    // makes Qt Test skip the remaining tests.
    void initTestCase()
    {
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        m_sim.exportEnvironment();
    }
    void init()
    {
        // The reset must come before the login, since the ticket has to belong to the state the
        // test will use.
        m_sim.reset();
        m_api = std::make_unique<QvApi>();
        QString error;
        const auto t = QCoro::waitFor(attempt(m_api->loginPersonal(m_sim.apiBase(), u"demo"_s, u"demo123"_s), &error));
        QVERIFY2(t, qPrintable(error));
        m_ticket = *t;
        // Drops the login request from the log; checkingCodes, for one, relies on starting with an
        // empty log.
        m_sim.clearLog();
    }
    void cleanup() { m_api.reset(); }

    void catalogueDropsTestRowsAndKeepsSwitchProducts()
    {
        QString error;
        const auto list = QCoro::waitFor(attempt(m_api->products(m_ticket), &error));
        QVERIFY2(list, qPrintable(error));
        // The comparison includes order, and the index checks below count on it: 1 is a10-30, 4 is
        // a12-30, 5 is a12-90 and 7 is pro-30.
        QCOMPARE(idsOf(*list), (QStringList{u"a10-7"_s, u"a10-30"_s, u"a10-1"_s, u"a10-30p"_s, u"a12-30"_s, u"a12-90"_s,
                                            u"a12-7p"_s, u"pro-30"_s, u"pro-90p"_s, u"sw-a12"_s, u"sw-pro"_s}));
        // The server's loose value kinds come out clean.
        QCOMPARE(list->at(4).cateName, u"安卓12"_s);
        QCOMPARE(list->at(5).proPrice, 159.0);
        QCOMPARE(list->at(7).proDays, 30);
        QCOMPARE(list->at(1).giftDays, 3);

        // Eleven products give three tabs, without repeats.
        QCOMPARE(CatalogUi::cateTabs(*list), (QStringList{u"安卓10"_s, u"安卓12"_s, u"安卓12 Pro"_s}));
        // The flag picks the shelf: true gives the two switch products, false the ones to buy.
        const QList<Product> buy = CatalogUi::forShelf(*list, false);
        QCOMPARE(idsOf(CatalogUi::forShelf(*list, true)), (QStringList{u"sw-a12"_s, u"sw-pro"_s}));
        // Choosing "std" leaves out a10-30p, and the packages are reordered: the catalogue has 7,
        // 30, 1 and the result is 1, 7, 30.
        const QList<Product> a10 = CatalogUi::packagesInCate(buy, u"安卓10"_s, u"std"_s);
        QCOMPARE(idsOf(a10), (QStringList{u"a10-1"_s, u"a10-7"_s, u"a10-30"_s}));
        QCOMPARE(CatalogUi::preferredPackage(a10)->proId, u"a10-30"_s);

        const QJsonArray log = requestsTo(m_sim.log(), u"client/products"_s);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().toObject().value(u"method"_s).toString(), u"POST"_s);
        // Compares the whole field object, so an additional field sent along with the token would
        // fail too.
        QCOMPARE(log.first().toObject().value(u"fields"_s).toObject(), (QJsonObject{{u"token"_s, m_ticket.token}}));
    }

    void catalogueErrorsReachTheCaller_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("text"); // empty: any text (the JSON reader's own)
        // A message in the envelope is passed on as it is; the next row has none, so the text is
        // built from the code, 500. In the last row the body is valid JSON but not an object, and
        // the HTTP status becomes the text.
        QTest::newRow("refused envelope") << fault(u"client/products"_s, uR"({"ok":false,"msg":"暂停销售"})"_s) << u"暂停销售"_s;
        QTest::newRow("failing code") << fault(u"client/products"_s, uR"({"code":500})"_s) << u"请求失败(500)"_s;
        QTest::newRow("HTML error page") << fault(u"client/products"_s, u"<html>502</html>"_s, 502) << QString();
        QTest::newRow("JSON array 503") << fault(u"client/products"_s, u"[]"_s, 503) << u"HTTP 503"_s;
    }
    void catalogueErrorsReachTheCaller()
    {
        // Within this function the local variable hides the helper method of the same name.
        QFETCH(QJsonObject, fault);
        QFETCH(QString, text);
        m_sim.setFault(fault);
        QString error;
        QVERIFY(!QCoro::waitFor(attempt(m_api->products(m_ticket), &error)));
        QVERIFY(!error.isEmpty());
        if (!text.isEmpty())
            QCOMPARE(error, text);
    }

    void expiredSessionIsRefused()
    {
        // Works on a copy, so m_ticket keeps its valid token.
        Ticket stale = m_ticket;
        stale.token = u"0000"_s;
        QString error;
        QVERIFY(!QCoro::waitFor(attempt(m_api->products(stale), &error)));
        QCOMPARE(error, u"登录已失效"_s);
    }

    void quotes()
    {
        // No attempt() wrapper here: productQuote reports failure as an empty quote, so an
        // escaping exception would itself be a test failure. Amounts are compared as text: 3 ×
        // 39.90 gives "119.70", with the trailing zero kept.
        auto q = QCoro::waitFor(m_api->productQuote(m_ticket, u"a10-30"_s, 3));
        QCOMPARE(q.amount, u"119.70"_s);
        QCOMPARE(q.unit, u"39.90"_s);
        QCOMPARE(fieldsOf(m_sim.log(), u"client/product_quote"_s).value(u"nums"_s).toString(), u"3"_s);

        // Units below one are asked as one.
        q = QCoro::waitFor(m_api->productQuote(m_ticket, u"a10-7"_s, -3));
        QCOMPARE(fieldsOf(m_sim.log(), u"client/product_quote"_s).value(u"nums"_s).toString(), u"1"_s);
        QCOMPARE(q.amount, u"12"_s);

        // Refusals and failed requests give no quote, never an error.
        q = QCoro::waitFor(m_api->productQuote(m_ticket, u"nope"_s, 1));
        QVERIFY(q.amount.isEmpty() && q.unit.isEmpty());
        m_sim.setFault(drop(u"client/product_quote"_s));
        q = QCoro::waitFor(m_api->productQuote(m_ticket, u"a10-30"_s, 1));
        QVERIFY(q.amount.isEmpty() && q.unit.isEmpty());
        // A drop stays active until cleared, so it has to go before the refusal below can be what
        // answers the request.
        m_sim.clearFaults();
        m_sim.setFault(fault(u"client/product_quote"_s, uR"({"ok":false,"msg":"x"})"_s));
        q = QCoro::waitFor(m_api->productQuote(m_ticket, u"a10-30"_s, 1));
        QVERIFY(q.amount.isEmpty() && q.unit.isEmpty());
    }

    void checkout_data()
    {
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("extra"); // key, value, key, value, ...
        QTest::addColumn<QString>("payPrefix"); // empty: a failure
        QTest::addColumn<QString>("failText");

        // The prefix ends in QV, which is how order ids begin; the test also checks that the
        // address ends with the full id.
        QTest::newRow("alipay") << u"a10-30"_s << u"alipay"_s << QStringList() << u"https://qr.pay.example/QV"_s << QString();
        QTest::newRow("wepay") << u"a12-30"_s << u"wepay"_s << QStringList() << u"weixin://wxpay/bizpayurl?pr=QV"_s << QString();
        QTest::newRow("renewal of own phones") << u"a10-7"_s << u"alipay"_s << QStringList{u"sbids"_s, u"100001,100002"_s}
                                               << u"https://qr.pay.example/QV"_s << QString();
        QTest::newRow("switch of own phone") << u"sw-a12"_s << u"wepay"_s << QStringList{u"sbids"_s, u"100003"_s}
                                             << u"weixin://"_s << QString();
        // In the failing rows the server turns the order down, yet the call does not throw: the
        // reason arrives in the returned order's message.
        QTest::newRow("switch without phones") << u"sw-a12"_s << u"wepay"_s << QStringList() << QString() << u"请选择要更换的设备"_s;
        QTest::newRow("someone else's phone") << u"a10-7"_s << u"alipay"_s << QStringList{u"sbids"_s, u"999999"_s}
                                              << QString() << u"设备不属于当前账号"_s;
        QTest::newRow("out of stock") << u"pro-90p"_s << u"alipay"_s << QStringList() << QString() << u"库存不足"_s;
        // Extra fields win over the built-in ones.
        QTest::newRow("extra replaces payscene") << u"a10-30"_s << u"alipay"_s << QStringList{u"payscene"_s, u"h5"_s}
                                                 << QString() << u"不支持的支付场景"_s;
    }
    void checkout()
    {
        QFETCH(QString, pid);
        QFETCH(QString, type);
        QFETCH(QStringList, extra);
        QFETCH(QString, payPrefix);
        QvApi::Fields extraFields;
        // Takes the list two at a time; the i + 1 bound means a key without a value is ignored
        // instead of read past the end. With {"sbids", "100003"} the loop runs once.
        for (qsizetype i = 0; i + 1 < extra.size(); i += 2)
            extraFields.insert(extra[i], extra[i + 1]);

        QString error;
        const auto o = QCoro::waitFor(attempt(m_api->payCheckout(m_ticket, pid, 2, type, extraFields), &error));
        QVERIFY2(o, qPrintable(error));
        if (payPrefix.isEmpty()) {
            QVERIFY(!o->isNeedQr());
            // QTEST fetches the failText column for the current row by itself, which is why it has
            // no QFETCH above.
            QTEST(o->message, "failText");
        } else {
            QVERIFY2(o->isNeedQr(), qPrintable(o->message));
            QVERIFY(o->orderId.startsWith(u"QV"_s));
            QVERIFY2(o->payUrl.startsWith(payPrefix), qPrintable(o->payUrl));
            QVERIFY(o->payUrl.endsWith(o->orderId));
            QCOMPARE(o->wepay, type == u"wepay"_s);
        }
        // Checked for refused orders as well, since the request goes out in both cases.
        const QJsonObject sent = fieldsOf(m_sim.log(), u"pay"_s);
        QCOMPARE(sent.value(u"pid"_s).toString(), pid);
        QCOMPARE(sent.value(u"nums"_s).toString(), u"2"_s);
        QCOMPARE(sent.value(u"type"_s).toString(), type);
        QCOMPARE(sent.value(u"m"_s).toString(), u"1"_s);
        // "native" is the scene sent unless the row overrides it, as the h5 row does. The sbids
        // field must be absent, not empty, when no phones were given.
        QCOMPARE(sent.value(u"payscene"_s).toString(), extraFields.value(u"payscene"_s, u"native"_s));
        QCOMPARE(sent.contains(u"sbids"_s), extraFields.contains(u"sbids"_s));
    }

    void checkoutReplies_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QString>("text"); // the error or the failure text
        // Shows the two ways of failing: "ok": false throws, while a reply with code 0 gives an
        // order whose message tells the outcome. A qrcode without msg still counts as a failed
        // order.
        QTest::newRow("refused by the machinery") << uR"({"ok":false,"msg":"系统维护"})"_s << true << u"系统维护"_s;
        QTest::newRow("placed without an address") << uR"({"code":0,"msg":"A1001","data":{}})"_s << false << u"已下单，待扫码入账"_s;
        QTest::newRow("no order number") << uR"({"code":0,"data":{"qrcode":"q"}})"_s << false << u"下单失败"_s;
    }
    void checkoutReplies()
    {
        QFETCH(QString, body);
        QFETCH(bool, throws);
        QFETCH(QString, text);
        m_sim.setFault(fault(u"pay"_s, body));
        QString error;
        const auto o = QCoro::waitFor(attempt(m_api->payCheckout(m_ticket, u"a10-30"_s, 1, u"alipay"_s, {}), &error));
        QCOMPARE(!o.has_value(), throws);
        // The text comes from the order when there is one, otherwise from the caught error.
        QCOMPARE(o ? o->message : error, text);
    }

    void arrivalTurnsTrueOnceThePaymentLands()
    {
        // Set before checkout so that it is in force when the order is placed.
        m_sim.control(u"POST"_s, u"/_sim/commerce/config"_s, {{u"payDelayMs"_s, 700}});
        QString error;
        const auto o = QCoro::waitFor(attempt(m_api->payCheckout(m_ticket, u"a10-30"_s, 1, u"alipay"_s, {}), &error));
        QVERIFY2(o && o->isNeedQr(), qPrintable(error));

        // Asked at once, well inside the 700 ms delay, so the answer must still be no.
        QVERIFY(!QCoro::waitFor(m_api->orderArrived(m_ticket, o->orderId)));
        QElapsedTimer clock;
        clock.start();
        bool arrived = false;
        // Polls every 150 ms and gives up after 10 s, so a payment that never lands fails the test
        // instead of hanging it.
        while (!arrived && clock.elapsed() < 10000) {
            QTest::qWait(150);
            arrived = QCoro::waitFor(m_api->orderArrived(m_ticket, o->orderId));
        }
        QVERIFY(arrived);
        // The bound is 400 rather than 700 because part of the delay can pass during the checkout
        // reply and the first query, before the clock starts.
        QVERIFY(clock.elapsed() >= 400);
        // Must precede the lookups below, because fieldsOf reads the latest request and those send
        // other ids.
        QCOMPARE(fieldsOf(m_sim.log(), u"myorder.request.json"_s).value(u"id"_s).toString(), o->orderId);

        // Unknown orders and failed requests read as "not yet".
        QVERIFY(!QCoro::waitFor(m_api->orderArrived(m_ticket, u"QV0"_s)));
        m_sim.setFault(drop(u"myorder.request.json"_s));
        QVERIFY(!QCoro::waitFor(m_api->orderArrived(m_ticket, o->orderId)));
    }

    void checkingCodes()
    {
        // Blank input is answered by the client itself; the empty log proves that nothing was
        // sent.
        QCOMPARE(QCoro::waitFor(m_api->checkRedeem(m_ticket, u"  \n"_s)), u"请输入激活码"_s);
        QVERIFY(m_sim.log().isEmpty());

        // Outer whitespace is trimmed before sending, and several codes travel in one
        // comma-separated field.
        QCOMPARE(QCoro::waitFor(m_api->checkRedeem(m_ticket, u" QVK-1001-AAAA,QVK-1003-CCCC \n"_s)), u"ok"_s);
        QCOMPARE(fieldsOf(m_sim.log(), u"redeemcode.check.json"_s).value(u"cards"_s).toString(),
                 u"QVK-1001-AAAA,QVK-1003-CCCC"_s);
        QCOMPARE(QCoro::waitFor(m_api->checkRedeem(m_ticket, u"QVK-2001-EEEE"_s)), u"激活码已使用"_s);
        QCOMPARE(QCoro::waitFor(m_api->checkRedeem(m_ticket, u"NOPE"_s)), u"卡号无效"_s);
        // The reply carries no message, so the client's own fallback text is expected; a dropped
        // connection gives the same one.
        m_sim.setFault(fault(u"redeemcode.check.json"_s, uR"({"success":false})"_s));
        QCOMPARE(QCoro::waitFor(m_api->checkRedeem(m_ticket, u"QVK-1001-AAAA"_s)), u"校验失败"_s);
        m_sim.setFault(drop(u"redeemcode.check.json"_s));
        QCOMPARE(QCoro::waitFor(m_api->checkRedeem(m_ticket, u"QVK-1001-AAAA"_s)), u"校验失败"_s);
        m_sim.clearFaults();
        // A refusal of the request machinery is not shown as such.
        m_sim.setFault(fault(u"redeemcode.check.json"_s, uR"({"ok":false,"msg":"内部错误"})"_s));
        QCOMPARE(QCoro::waitFor(m_api->checkRedeem(m_ticket, u"QVK-1001-AAAA"_s)), u"校验失败"_s);
    }

    void redeemingCodes()
    {
        // Without a phone the codes are checked first; a failed check sends nothing more.
        QCOMPARE(QCoro::waitFor(m_api->redeem(m_ticket, u"QVK-3001-GGGG"_s, QString())), u"激活码已作废"_s);
        QVERIFY(requestsTo(m_sim.log(), u"redeemcode.used.json"_s).isEmpty());

        QCOMPARE(QCoro::waitFor(m_api->redeem(m_ticket, u"QVK-1001-AAAA"_s, QString())), u"ok"_s);
        QJsonObject sent = fieldsOf(m_sim.log(), u"redeemcode.used.json"_s);
        QCOMPARE(sent.value(u"cards"_s).toString(), u"QVK-1001-AAAA"_s);
        QVERIFY(!sent.contains(u"sbids"_s));
        // The simulator remembers the use, so the same code now fails its check.
        QCOMPARE(QCoro::waitFor(m_api->checkRedeem(m_ticket, u"QVK-1001-AAAA"_s)), u"激活码已使用"_s);

        // With a phone it goes straight to use, codes exactly as given.
        m_sim.clearLog();
        QCOMPARE(QCoro::waitFor(m_api->redeem(m_ticket, u" QVK-1004-DDDD"_s, u"100001"_s)), u"ok"_s);
        QVERIFY(requestsTo(m_sim.log(), u"redeemcode.check.json"_s).isEmpty());
        sent = fieldsOf(m_sim.log(), u"redeemcode.used.json"_s);
        // The leading space survives, unlike in checkRedeem, which trims.
        QCOMPARE(sent.value(u"cards"_s).toString(), u" QVK-1004-DDDD"_s);
        QCOMPARE(sent.value(u"sbids"_s).toString(), u"100001"_s);

        // This refusal must leave QVK-1003-CCCC unused: the last call below has no phone, so the
        // code has to pass its check before the dropped request is reached.
        QCOMPARE(QCoro::waitFor(m_api->redeem(m_ticket, u"QVK-1003-CCCC"_s, u"999999"_s)), u"设备不存在"_s);

        m_sim.setFault(fault(u"redeemcode.used.json"_s, uR"({"success":false})"_s));
        // The fallback text depends on the phone: 续费失败 when one is given, 兑换失败 when the phone is
        // empty.
        QCOMPARE(QCoro::waitFor(m_api->redeem(m_ticket, u"QVK-1003-CCCC"_s, u"100001"_s)), u"续费失败"_s);
        m_sim.setFault(drop(u"redeemcode.used.json"_s));
        QCOMPARE(QCoro::waitFor(m_api->redeem(m_ticket, u"QVK-1003-CCCC"_s, QString())), u"兑换失败"_s);
    }

    void listingCodes_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("all") << 0
                             << QStringList{u"QVK-1001-AAAA"_s, u"QVK-1002-BBBB"_s, u"QVK-1003-CCCC"_s, u"QVK-1004-DDDD"_s,
                                            u"QVK-2001-EEEE"_s, u"QVK-2002-FFFF"_s, u"QVK-3001-GGGG"_s}
                             << QStringList{u"未使用"_s, u"建议期已过"_s, u"可用"_s, u"未使用"_s, u"已核销"_s, u"已使用"_s, u"已作废"_s};
        // State 1 covers four codes with three different labels, so a label cannot be worked out
        // from the state number alone.
        QTest::newRow("unused") << 1 << QStringList{u"QVK-1001-AAAA"_s, u"QVK-1002-BBBB"_s, u"QVK-1003-CCCC"_s, u"QVK-1004-DDDD"_s}
                                << QStringList{u"未使用"_s, u"建议期已过"_s, u"可用"_s, u"未使用"_s};
        QTest::newRow("voided") << 3 << QStringList{u"QVK-3001-GGGG"_s} << QStringList{u"已作废"_s};
    }
    void listingCodes()
    {
        QFETCH(int, state);
        const QList<RedeemCard> cards = QCoro::waitFor(m_api->listRedeemCards(m_ticket, state));
        QStringList codes, labels;
        for (const RedeemCard &c : cards) {
            codes << c.code;
            labels << c.statusLabel;
            // Requires exactly ten characters, so an expiry with a time of day appended would
            // fail.
            QCOMPARE(c.expire.size(), 10);
            QVERIFY(!c.name.isEmpty());
        }
        QTEST(codes, "codes");
        QTEST(labels, "labels");
        const QJsonObject sent = fieldsOf(m_sim.log(), u"redeemcode.list.json"_s);
        QCOMPARE(sent.value(u"page"_s).toString(), u"1"_s);
        // The page size goes out under two names, and both must hold the same value. Numbers are
        // expected as strings, since toString() on a JSON number returns an empty string.
        QCOMPARE(sent.value(u"pagesize"_s).toString(), u"50"_s);
        QCOMPARE(sent.value(u"page_size"_s).toString(), u"50"_s);
        QCOMPARE(sent.value(u"state"_s).toString(), QString::number(state));
    }

    // Listing does not throw: a lost connection and a 500 with a non-JSON body both read as an
    // empty list, so a caller cannot tell them from having no codes.
    void failedListIsEmpty()
    {
        m_sim.setFault(drop(u"redeemcode.list.json"_s));
        QVERIFY(QCoro::waitFor(m_api->listRedeemCards(m_ticket, 0)).isEmpty());
        // Without this the drop would also swallow the second request, and the 500 reply would go
        // untested.
        m_sim.clearFaults();
        m_sim.setFault(fault(u"redeemcode.list.json"_s, u"oops"_s, 500));
        QVERIFY(QCoro::waitFor(m_api->listRedeemCards(m_ticket, 0)).isEmpty());
    }
};

// Creates a QCoreApplication, so the test needs no display. The .moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestApiCommerce)
#include "tst_api_commerce.moc"

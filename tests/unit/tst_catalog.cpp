/*
 * Table-driven Qt tests for how server replies become catalogue, payment, redeem-card and chat
 * values, and for how product lists are sorted, filtered and labelled. The helpers at the top turn
 * literals into JSON objects, products and field maps. Most tests come in pairs: a data slot
 * declares typed columns and named rows, then the slot it is named after runs once per row, passes
 * the parsed input to QvApi or CatalogUi and compares the result with that row's columns. Rows
 * share no state, so they can be added or reordered freely, but the column names and types must
 * agree with what the test slot fetches.
 */
#include "api/CatalogUi.h"
#include "api/QvApi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <limits>

namespace {
// Aborts the whole test run through qFatal on malformed JSON or a root that is not an object, so a
// typo in a fixture cannot pass as an empty reply. A reply such as {} is still a legal fixture and
// yields an empty object.
QJsonObject obj(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad fixture JSON: %s", json);
    return doc.object();
}

// Returns the member v of a wrapper object, because obj accepts only an object at the root. The
// fixture [1] becomes {"v":[1]} and comes back as an array value. Malformed text still ends in
// obj's qFatal.
QJsonValue val(const char *json)
{
    // Wrapped so that fixtures can be bare arrays, numbers and texts too.
    const QByteArray wrapped = QByteArray("{\"v\":") + json + '}';
    return obj(wrapped.constData()).value(QLatin1String("v"));
}

// Sets just the fields that the list tests depend on and leaves the others, such as proPrice, at
// their Product defaults. The default name carries neither 标准 nor 预装, and the default category is
// P40, so tests about days alone can omit both.
Product prod(const char *id, qint64 days, qint64 sort = 0, const char *name = "套餐", const char *cate = "P40")
{
    Product p;
    p.proId = QString::fromUtf8(id);
    p.proName = QString::fromUtf8(name);
    p.proDays = days;
    p.sort = sort;
    p.cateName = QString::fromUtf8(cate);
    return p;
}

QStringList sl(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// The checkout test compares whole field maps built here, so a missing field, a changed value or
// an unexpected extra field each fail the comparison.
QvApi::Fields fields(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    QvApi::Fields out;
    for (const auto &[k, v] : pairs)
        out.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return out;
}

// Reduces products to their ids in list order. Comparing the result checks which products were
// kept and their sequence in one step, but says nothing about their other fields.
QStringList ids(const QList<Product> &list)
{
    QStringList out;
    for (const Product &p : list)
        out << p.proId;
    return out;
}
} // namespace

// Qt Test finds the tests through the private slots and runs them in declaration order. A slot
// ending in _data is not a test itself: it is called before the slot with the same name minus that
// suffix, so both must be renamed together. Slots without such a partner run once.
class TstCatalog : public QObject
{
    Q_OBJECT
private slots:
    void productRow_data();
    void productRow();
    void productRows_data();
    void productRows();
    void money_data();
    void money();
    void cateTabs();
    void preferredPackage_data();
    void preferredPackage();
    void packagesInCate_data();
    void packagesInCate();
    void shelves();
    void quote_data();
    void quote();
    void checkoutFields();
    void checkout_data();
    void checkout();
    void arrival_data();
    void arrival();
    void redeemRow_data();
    void redeemRow();
    void redeemResult();
    void chatMessage_data();
    void chatMessage();
    void chatMessages_data();
    void chatMessages();
    void chatPosted_data();
    void chatPosted();
    void uploadType_data();
    void uploadType();
};

void TstCatalog::productRow_data()
{
    // Column types are matched exactly against the streamed values. A plain literal is stored as
    // QString, which is why JSON goes in as an explicit QByteArray and whole numbers as qint64. A
    // bare 30 would be an int and trip an assertion.
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("proId");
    QTest::addColumn<qint64>("proDays");
    QTest::addColumn<double>("proPrice");
    QTest::addColumn<QString>("cateName");

    QTest::newRow("complete") << QByteArray(R"({"proId":"p1","proName":"标准 30天","proDays":30,"proPrice":19.9,"cateName":"P40","giftDays":3,"sort":2})")
                              << true << "p1" << qint64(30) << 19.9 << "P40";
    // The id must be non-empty text, so the number 7 and "" drop the row. It is not trimmed: a
    // single blank counts as an id and is kept as is. Dropped rows fill the remaining columns with
    // placeholders that are not compared.
    QTest::newRow("numeric id dropped") << QByteArray(R"({"proId":7,"proDays":30})") << false << "" << qint64(0) << 0.0 << "";
    QTest::newRow("empty id dropped") << QByteArray(R"({"proId":"","proDays":30})") << false << "" << qint64(0) << 0.0 << "";
    QTest::newRow("blank id kept") << QByteArray(R"({"proId":" ","proDays":30})") << true << " " << qint64(30) << 0.0 << "默认";
    // Days decide whether a row survives. Missing days or text such as "30天" drop it, while "30"
    // as text is read as 30.
    QTest::newRow("no days dropped") << QByteArray(R"({"proId":"p","proName":"x"})") << false << "" << qint64(0) << 0.0 << "";
    QTest::newRow("unreadable days dropped") << QByteArray(R"({"proId":"p","proDays":"30天"})") << false << "" << qint64(0) << 0.0 << "";
    QTest::newRow("days as text") << QByteArray(R"({"proId":"p","proDays":"30"})") << true << "p" << qint64(30) << 0.0 << "默认";
    // Zero and negative lease days mark switch products, which the catalogue keeps.
    QTest::newRow("zero days is switch") << QByteArray(R"({"proId":"s","proDays":0})") << true << "s" << qint64(0) << 0.0 << "默认";
    QTest::newRow("negative days is switch") << QByteArray(R"({"proId":"s","proDays":-1})") << true << "s" << qint64(-1) << 0.0 << "默认";
    // An unreadable price does not drop the row, it only becomes 0. "19.90" reads as 19.9, but a
    // currency sign, a leading blank or a bool gives 0.
    QTest::newRow("price text") << QByteArray(R"({"proId":"p","proDays":7,"proPrice":"19.90"})") << true << "p" << qint64(7) << 19.9 << "默认";
    QTest::newRow("price with sign") << QByteArray(R"({"proId":"p","proDays":7,"proPrice":"¥19.9"})") << true << "p" << qint64(7) << 0.0 << "默认";
    QTest::newRow("price with blank") << QByteArray(R"({"proId":"p","proDays":7,"proPrice":" 19.9"})") << true << "p" << qint64(7) << 0.0 << "默认";
    QTest::newRow("price as bool") << QByteArray(R"({"proId":"p","proDays":7,"proPrice":true})") << true << "p" << qint64(7) << 0.0 << "默认";
    // Unlike the price, the category is trimmed: " P40\n" becomes P40. Blank, missing or non-text
    // categories fall back to 默认, so a product still has a tab to appear under.
    QTest::newRow("blank category") << QByteArray(R"({"proId":"p","proDays":7,"cateName":"  "})") << true << "p" << qint64(7) << 0.0 << "默认";
    QTest::newRow("category trimmed") << QByteArray(R"({"proId":"p","proDays":7,"cateName":" P40\n"})") << true << "p" << qint64(7) << 0.0 << "P40";
    QTest::newRow("numeric category") << QByteArray(R"({"proId":"p","proDays":7,"cateName":40})") << true << "p" << qint64(7) << 0.0 << "默认";
    // Products whose names mark them as test data are dropped. The rows cover upper and lower
    // case, a hyphen or an underscore in the marker, and markers at the start, middle and end of
    // the name.
    for (const char *name : {"Test 30 天", "云机 fixture", "NO-PERM 套餐", "x__DEBUG", "no_perm", "a should-fail b"}) {
        // The name is spliced into the JSON without escaping, so a quote or backslash in a new
        // entry would make obj abort.
        const QByteArray row = R"({"proId":"p","proDays":30,"proName":")" + QByteArray(name) + R"("})";
        QTest::addRow("fixture name %s", name) << row << false << "" << qint64(0) << 0.0 << "";
    }
    // The counterpart to "Test 30 天": here the letters touch other characters on both sides, so
    // the name does not count as a test marker and the row stays.
    QTest::newRow("test inside a word kept") << QByteArray(R"({"proId":"p","proDays":30,"proName":"最新test版"})") << true << "p" << qint64(30) << 0.0 << "默认";
}

void TstCatalog::productRow()
{
    QFETCH(QByteArray, row);
    QFETCH(bool, kept);
    const std::optional<Product> p = QvApi::productFromRow(obj(row.constData()));
    // Checked before the early return, so a row that is wrongly kept or wrongly dropped fails
    // here. The return then keeps the later lines from dereferencing an empty optional.
    QCOMPARE(p.has_value(), kept);
    if (!kept)
        return;
    QTEST(p->proId, "proId");
    QTEST(p->proDays, "proDays");
    QTEST(p->proPrice, "proPrice");
    QTEST(p->cateName, "cateName");
}

void TstCatalog::productRows_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("ids");
    // The row x has no days and disappears alone, while b and a keep the server's order instead of
    // being sorted.
    QTest::newRow("data array, order kept") << QByteArray(R"({"code":0,"data":[{"proId":"b","proDays":30},{"proId":"x"},{"proId":"a","proDays":7}]})")
                                            << sl({"b", "a"});
    QTest::newRow("data.list") << QByteArray(R"({"code":0,"data":{"list":[{"proId":"a","proDays":7}]}})") << sl({"a"});
    // An element that is not an object empties the whole list, even though a is a valid row. This
    // differs from an object that merely fails the row checks, which is skipped by itself.
    QTest::newRow("array with a text") << QByteArray(R"({"data":[{"proId":"a","proDays":7},"b"]})") << sl({});
    QTest::newRow("data.rows is not read") << QByteArray(R"({"data":{"rows":[{"proId":"a","proDays":7}]}})") << sl({});
    QTest::newRow("no data") << QByteArray(R"({"code":0})") << sl({});
}

void TstCatalog::productRows()
{
    QFETCH(QByteArray, reply);
    QTEST(ids(QvApi::productsOf(obj(reply.constData()))), "ids");
}

void TstCatalog::money_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("whole") << 12.0 << "12";
    QTest::newRow("half") << 12.5 << "12.50";
    // Whether to show decimals is decided after rounding to cents: 99.999 rounds to 100.00 and is
    // then shown as 100. Testing the raw amount for wholeness would give 100.00 instead.
    QTest::newRow("rounds up") << 99.999 << "100";
    QTest::newRow("cents") << 0.05 << "0.05";
    QTest::newRow("large, no grouping") << 1234567.8 << "1234567.80";
    // Infinity and NaN have no meaningful digits, so they are shown as a dash.
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "—";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "—";
}

void TstCatalog::money()
{
    QFETCH(double, amount);
    QTEST(CatalogUi::money(amount), "text");
}

// Tabs appear in the order their category is first seen, without duplicates. The second A adds
// nothing, and "a" gets its own tab because the comparison is case-sensitive.
void TstCatalog::cateTabs()
{
    const QList<Product> list{prod("1", 7, 0, "a", "A"), prod("2", 7, 0, "a", "B"), prod("3", 7, 0, "a", "A"),
                              prod("4", 7, 0, "a", "C"), prod("5", 7, 0, "a", "a")};
    QCOMPARE(CatalogUi::cateTabs(list), (sl({"A", "B", "C", "a"})));
    QVERIFY(CatalogUi::cateTabs({}).isEmpty());
}

// The expected choice is the first package of 30 days or more, otherwise the first of a week or
// more, otherwise simply the first. Position decides within a group: for {90, 30} the 90 wins
// although 30 is the exact month, and for {1, 7, 14} the 7 wins.
void TstCatalog::preferredPackage_data()
{
    QTest::addColumn<QList<qint64>>("days");
    QTest::addColumn<int>("chosen"); // index, -1 for none
    QTest::newRow("month wins") << QList<qint64>{7, 30, 90} << 1;
    QTest::newRow("first of the long ones") << QList<qint64>{90, 30} << 0;
    QTest::newRow("week when no month") << QList<qint64>{1, 7, 14} << 1;
    QTest::newRow("29 is not a month") << QList<qint64>{29, 3} << 0;
    QTest::newRow("first when all short") << QList<qint64>{3, 1} << 0;
    QTest::newRow("empty") << QList<qint64>{} << -1;
}

void TstCatalog::preferredPackage()
{
    QFETCH(QList<qint64>, days);
    QFETCH(int, chosen);
    // Each product gets its index as id, so the comparison with list[chosen] can tell entries
    // apart even when their days are equal.
    QList<Product> list;
    for (qsizetype i = 0; i < days.size(); ++i)
        list << prod(QByteArray::number(i).constData(), days[i]);
    const std::optional<Product> p = CatalogUi::preferredPackage(list);
    // Ties presence to the index: -1 demands an empty result. Since a mismatch leaves the function
    // here, list[chosen] below is not reached with a negative index.
    QCOMPARE(p.has_value(), chosen >= 0);
    if (p)
        QCOMPARE(*p, list[chosen]);
}

void TstCatalog::packagesInCate_data()
{
    // The preset column selects by name: "std" leaves out e, whose name has 预装, and "preset" keeps
    // just that one. With "all" or an empty text both kinds pass.
    QTest::addColumn<QString>("cate");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QStringList>("ids");
    // Server order: a(30,2) b(7,5) c(30,1) d(30,1, other category) e(7,5 preset) f(30,1) g("p40")
    QTest::newRow("all, sorted by days then sort, ties stable") << "P40" << "all" << sl({"b", "e", "c", "f", "a"});
    QTest::newRow("std") << "P40" << "std" << sl({"b", "c", "f", "a"});
    QTest::newRow("preset") << "P40" << "preset" << sl({"e"});
    QTest::newRow("other category") << "P50" << "all" << sl({"d"});
    QTest::newRow("exact category text") << "p40" << "" << sl({"g"});
    QTest::newRow("unknown category") << "P60" << "all" << sl({});
}

void TstCatalog::packagesInCate()
{
    QFETCH(QString, cate);
    QFETCH(QString, preset);
    // The order is deliberately unsorted. In P40, b and e tie on (7,5), and c and f tie on (30,1),
    // so an unstable sort could swap them. The product a comes first from the server but last in
    // the result, because its sort value 2 follows 1 within the 30-day group.
    const QList<Product> list{prod("a", 30, 2, "标准 30天"), prod("b", 7, 5, "标准 7天"),
                              prod("c", 30, 1, "标准 30天"), prod("d", 30, 1, "标准", "P50"),
                              prod("e", 7, 5, "预装 7天"),   prod("f", 30, 1, "标准 30天 B"),
                              prod("g", 30, 1, "标准", "p40")};
    QTEST(ids(CatalogUi::packagesInCate(list, cate, preset)), "ids");
}

// The flag picks the switch products, those with zero or negative days, and false picks the rest.
// The input alternates the two kinds to show that each shelf keeps the original order.
void TstCatalog::shelves()
{
    const QList<Product> list{prod("m", 30), prod("s0", 0), prod("w", 7), prod("s1", -1)};
    QCOMPARE(ids(CatalogUi::forShelf(list, false)), (sl({"m", "w"})));
    QCOMPARE(ids(CatalogUi::forShelf(list, true)), (sl({"s0", "s1"})));
}

void TstCatalog::quote_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("unit");
    // Both values are returned as display text in the money format: 35.5 becomes 35.50 and "9.9"
    // becomes 9.90, while 36 stays without decimals. Numbers and numeric texts are both accepted.
    QTest::newRow("text and number") << QByteArray(R"({"code":0,"data":{"amount":"36","unitPrice":12}})") << "36" << "12";
    QTest::newRow("amount only") << QByteArray(R"({"code":0,"data":{"amount":35.5}})") << "35.50" << "";
    QTest::newRow("unit only") << QByteArray(R"({"ok":true,"data":{"unitPrice":"9.9"}})") << "" << "9.90";
    // The two values are read independently, so an unreadable amount is left empty while the unit
    // price still comes through.
    QTest::newRow("unreadable amount") << QByteArray(R"({"code":0,"data":{"amount":"36 元","unitPrice":12}})") << "" << "12";
    // The envelope is judged before the data. A refusal, or a code such as 202, yields two empty
    // texts even though the numbers below it are readable.
    QTest::newRow("refused envelope") << QByteArray(R"({"success":false,"data":{"amount":36,"unitPrice":12}})") << "" << "";
    QTest::newRow("code 202 is not positive") << QByteArray(R"({"code":202,"data":{"amount":36}})") << "" << "";
    QTest::newRow("data not an object") << QByteArray(R"({"code":0,"data":36})") << "" << "";
    QTest::newRow("failed request") << QByteArray("{}") << "" << "";
}

void TstCatalog::quote()
{
    QFETCH(QByteArray, reply);
    const QvApi::Quote q = QvApi::quoteOf(obj(reply.constData()));
    QTEST(q.amount, "amount");
    QTEST(q.unit, "unit");
}

// The first call shows the defaults, including a count of 0 that is passed on unchanged. The
// second shows that caller-supplied fields are applied over them: payscene changes from native to
// h5, sbids is added and m stays 1.
void TstCatalog::checkoutFields()
{
    const QvApi::Fields base = QvApi::checkoutFields(QStringLiteral("p1"), 0, QStringLiteral("alipay"), {});
    QCOMPARE(base, fields({{"pid", "p1"}, {"nums", "0"}, {"type", "alipay"}, {"payscene", "native"}, {"m", "1"}}));
    const QvApi::Fields extra = QvApi::checkoutFields(QStringLiteral("p1"), 2, QStringLiteral("wepay"),
                                                      fields({{"sbids", "3,4"}, {"payscene", "h5"}}));
    QCOMPARE(extra, fields({{"pid", "p1"}, {"nums", "2"}, {"type", "wepay"}, {"payscene", "h5"}, {"m", "1"}, {"sbids", "3,4"}}));
}

void TstCatalog::checkout_data()
{
    // Rows with needQr true are compared on order, address and wepay, the others on failText
    // alone. The columns that do not apply to a row are placeholders.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("needQr");
    QTest::addColumn<QString>("orderId");
    QTest::addColumn<QString>("payUrl");
    QTest::addColumn<bool>("wepay");
    QTest::addColumn<QString>("failText");

    // On a positive reply, msg carries the order number and data carries the address to show as a
    // QR code. Both are needed for a QR outcome.
    QTest::newRow("qrcode") << QByteArray(R"({"code":0,"msg":"A1001","data":{"qrcode":"weixin://q/1"}})") << "alipay" << true << "A1001" << "weixin://q/1" << false << "";
    // When several address keys are present, payurl is preferred to qrcode. A value that is not
    // text, or is blank, is passed over and the next key is tried, as the payurl 12 and "  " rows
    // below show.
    QTest::newRow("payurl wins") << QByteArray(R"({"code":0,"msg":"A1001","data":{"qrcode":"q","payurl":"p"}})") << "wepay" << true << "A1001" << "p" << true << "";
    QTest::newRow("data is the address") << QByteArray(R"({"code":0,"msg":"A1001","data":" https://pay/x\t"})") << "alipay" << true << "A1001" << "https://pay/x" << false << "";
    QTest::newRow("order text trimmed") << QByteArray(R"({"code":0,"msg":" A1001\n","data":{"h5_url":"h"}})") << "alipay" << true << "A1001" << "h" << false << "";
    // Inside a data object, blanks around the address are removed but a line break stays, so
    // "abc\n" is returned unchanged. An address given directly as data loses its trailing tab too,
    // and so does the order number its line break.
    QTest::newRow("blanks around address") << QByteArray(R"({"code":0,"msg":"A1","data":{"payurl":" abc "}})") << "alipay" << true << "A1" << "abc" << false << "";
    QTest::newRow("line break kept in address") << QByteArray(R"({"code":0,"msg":"A1","data":{"payurl":"abc\n"}})") << "alipay" << true << "A1" << "abc\n" << false << "";
    QTest::newRow("numeric address passed over") << QByteArray(R"({"code":0,"msg":"A1","data":{"payurl":12,"qrcode":"q"}})") << "alipay" << true << "A1" << "q" << false << "";
    QTest::newRow("blank address passed over") << QByteArray(R"({"code":0,"msg":"A1","data":{"payurl":"  ","code_url":"c"}})") << "alipay" << true << "A1" << "c" << false << "";
    QTest::newRow("WEPAY is not wepay") << QByteArray(R"({"code":0,"msg":"A1","data":{"qr_code":"q"}})") << "WEPAY" << true << "A1" << "q" << false << "";
    // A positive reply without msg has no order number, so it fails with a fixed text despite the
    // usable qrcode. If just the address is missing, the message says instead that the order was
    // placed.
    QTest::newRow("no order text") << QByteArray(R"({"code":0,"data":{"qrcode":"q"}})") << "alipay" << false << "" << "" << false << "下单失败";
    QTest::newRow("no address") << QByteArray(R"({"code":0,"msg":"A1001","data":{}})") << "alipay" << false << "" << "" << false << "已下单，待扫码入账";
    // A web address in msg is not accepted as an order number. The outcome is a failure and that
    // msg becomes the text shown.
    QTest::newRow("address as msg") << QByteArray(R"({"code":0,"msg":"https://pay/x","data":{"qrcode":"q"}})") << "alipay" << false << "" << "" << false << "https://pay/x";
    QTest::newRow("refused with msg") << QByteArray(R"({"success":false,"msg":"库存不足"})") << "alipay" << false << "" << "" << false << "库存不足";
    QTest::newRow("refused msg untrimmed") << QByteArray(R"({"success":false,"msg":" 库存不足 "})") << "alipay" << false << "" << "" << false << " 库存不足 ";
    // Without a code or success member the reply does not count as positive, so A1 is reported as
    // the failure text, not as an order.
    QTest::newRow("no envelope") << QByteArray(R"({"msg":"A1","data":{"qrcode":"q"}})") << "alipay" << false << "" << "" << false << "A1";
}

void TstCatalog::checkout()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, type);
    QFETCH(bool, needQr);
    const PayOutcome o = QvApi::payOutcomeOf(obj(reply.constData()), type);
    QCOMPARE(o.isNeedQr(), needQr);
    if (needQr) {
        QTEST(o.orderId, "orderId");
        QTEST(o.payUrl, "payUrl");
        QTEST(o.wepay, "wepay");
    } else {
        QTEST(o.message, "failText");
    }
}

// Payment has arrived when data is true or exactly the number 1, or when msg says so. The number 2
// and the text "1" do not count. The envelope is ignored here, so a reply with success false and
// data true still counts as arrived.
void TstCatalog::arrival_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("arrived");
    QTest::newRow("data true") << QByteArray(R"({"data":true})") << true;
    QTest::newRow("data 1") << QByteArray(R"({"data":1})") << true;
    QTest::newRow("data 2") << QByteArray(R"({"data":2})") << false;
    QTest::newRow("data text 1") << QByteArray(R"({"data":"1"})") << false;
    QTest::newRow("data false") << QByteArray(R"({"code":0,"data":false})") << false;
    QTest::newRow("msg says arrived") << QByteArray(R"({"data":false,"msg":"订单已经到账"})") << true;
    QTest::newRow("refused envelope still read") << QByteArray(R"({"success":false,"data":true})") << true;
    QTest::newRow("empty") << QByteArray("{}") << false;
}

void TstCatalog::arrival()
{
    QFETCH(QByteArray, reply);
    QTEST(QvApi::arrivedOf(obj(reply.constData())), "arrived");
}

void TstCatalog::redeemRow_data()
{
    QTest::addColumn<QByteArray>("row");
    // The expected code doubles as the marker for a dropped row, so a card that is kept must have
    // a non-empty code here.
    QTest::addColumn<QString>("code"); // empty: dropped
    QTest::addColumn<qint64>("state");
    QTest::addColumn<bool>("soft");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expire");

    QTest::newRow("CardNo before code") << QByteArray(R"({"CardNo":"K1","code":"K2","State":1,"ProName":"月卡","ExpireTime":"2025-03-01 23:59:59"})")
                                        << "K1" << qint64(1) << false << "未使用" << "月卡" << "2025-03-01";
    // With no code key present the id serves as the code, and the number 9001 becomes the text
    // "9001". A missing product name falls back to 兑换卡.
    QTest::newRow("numeric id as code") << QByteArray(R"({"id":9001,"state":2})") << "9001" << qint64(2) << false << "已使用" << "兑换卡" << "";
    QTest::newRow("null code dropped") << QByteArray(R"({"cardNo":"null","state":1})") << "" << qint64(0) << false << "" << "" << "";
    // The key spellings are tried in turn until one holds a number. The text "1" is skipped in
    // favour of state 2, but in the next row a numeric 0 is a valid find and stops the search,
    // although it has no label of its own.
    QTest::newRow("State text skipped") << QByteArray(R"({"code":"K","State":"1","state":2})") << "K" << qint64(2) << false << "已使用" << "兑换卡" << "";
    QTest::newRow("State 0 wins") << QByteArray(R"({"code":"K","State":0,"state":1})") << "K" << qint64(0) << false << "—" << "兑换卡" << "";
    // For the soft-expiry flag a false under the first spelling does not end the search: a true
    // under the second one still sets it.
    QTest::newRow("soft expired from second key") << QByteArray(R"({"code":"K","state":1,"SoftExpired":false,"softExpired":true})")
                                                  << "K" << qint64(1) << true << "建议期已过" << "兑换卡" << "";
    // The label is chosen in order: an unused card (state 1) past its soft expiry gets 建议期已过 even
    // over the server's text, then the server's label applies, then the built-in text for the
    // state. In state 2 the flag is still stored but does not alter the label.
    QTest::newRow("server label overridden when soft expired") << QByteArray(R"({"code":"K","state":1,"softExpired":true,"statusLabel":"可用"})")
                                                               << "K" << qint64(1) << true << "建议期已过" << "兑换卡" << "";
    QTest::newRow("server label kept") << QByteArray(R"({"code":"K","state":2,"stateText":"已核销"})") << "K" << qint64(2) << false << "已核销" << "兑换卡" << "";
    QTest::newRow("soft expired only matters unused") << QByteArray(R"({"code":"K","state":2,"softExpired":true})") << "K" << qint64(2) << true << "已使用" << "兑换卡" << "";
    QTest::newRow("voided") << QByteArray(R"({"code":"K","state":3})") << "K" << qint64(3) << false << "已作废" << "兑换卡" << "";
    QTest::newRow("unknown state") << QByteArray(R"({"code":"K","state":7})") << "K" << qint64(7) << false << "—" << "兑换卡" << "";
    // A full timestamp is cut to its date part, "2025-03-01 23:59:59" to "2025-03-01". This
    // shorter text has nothing to cut and is passed on without padding.
    QTest::newRow("short date kept") << QByteArray(R"({"code":"K","state":1,"expireTime":"2025-3-1"})") << "K" << qint64(1) << false << "未使用" << "兑换卡" << "2025-3-1";
}

void TstCatalog::redeemRow()
{
    QFETCH(QByteArray, row);
    QFETCH(QString, code);
    const std::optional<RedeemCard> card = QvApi::redeemCardFromRow(obj(row.constData()));
    QCOMPARE(card.has_value(), !code.isEmpty());
    if (!card)
        return;
    QCOMPARE(card->code, code);
    QTEST(card->state, "state");
    QTEST(card->softExpired, "soft");
    QTEST(card->statusLabel, "label");
    QTEST(card->name, "name");
    QTEST(card->expire, "expire");
}

// Success is the literal text "ok" and anything else is an error message for display. A missing or
// empty msg gives the caller's fallback, so a failure is not reported as an empty text.
void TstCatalog::redeemResult()
{
    const QString fallback = QStringLiteral("兑换失败");
    QCOMPARE(QvApi::redeemResultOf(obj(R"({"code":0})"), fallback), QStringLiteral("ok"));
    QCOMPARE(QvApi::redeemResultOf(obj(R"({"success":false,"msg":"卡号无效"})"), fallback), QStringLiteral("卡号无效"));
    QCOMPARE(QvApi::redeemResultOf(obj(R"({"success":false,"msg":""})"), fallback), fallback);
    QCOMPARE(QvApi::redeemResultOf(obj("{}"), fallback), fallback);
}

void TstCatalog::chatMessage_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("id"); // 0: no message
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("hasFile");

    QTest::newRow("bare id") << QByteArray(R"({"id":12})") << qint64(12) << "text" << false;
    QTest::newRow("full") << QByteArray(R"({"id":3,"fromRole":"staff","fromName":"客服","kind":"image","body":"","fileName":"a.png","hasFile":true,"createdAt":"2025-01-01 10:00"})")
                          << qint64(3) << "image" << true;
    // The fraction is cut before the test for a positive id. 12.7 becomes 12 and is kept, while
    // 0.5 further down becomes 0 and yields no message.
    QTest::newRow("fraction dropped") << QByteArray(R"({"id":12.7})") << qint64(12) << "text" << false;
    // This id is 2^53 + 1, which a double cannot hold: reading it that way would give
    // 9007199254740992. It guards the whole-number path for ids.
    QTest::newRow("beyond 2^53 exact") << QByteArray(R"({"id":9007199254740993})") << qint64(9007199254740993LL) << "text" << false;
    QTest::newRow("id 0") << QByteArray(R"({"id":0})") << qint64(0) << "" << false;
    QTest::newRow("id -5") << QByteArray(R"({"id":-5})") << qint64(0) << "" << false;
    QTest::newRow("id 0.5") << QByteArray(R"({"id":0.5})") << qint64(0) << "" << false;
    // The id must be a JSON number. The text "12" and true give no message, in contrast to product
    // days, where numeric text is accepted.
    QTest::newRow("id text") << QByteArray(R"({"id":"12"})") << qint64(0) << "" << false;
    QTest::newRow("id bool") << QByteArray(R"({"id":true})") << qint64(0) << "" << false;
    QTest::newRow("no id") << QByteArray(R"({"body":"x"})") << qint64(0) << "" << false;
    QTest::newRow("empty kind") << QByteArray(R"({"id":1,"kind":""})") << qint64(1) << "text" << false;
    QTest::newRow("hasFile text") << QByteArray(R"({"id":1,"hasFile":"true"})") << qint64(1) << "text" << false;
    QTest::newRow("not an object") << QByteArray("[1]") << qint64(0) << "" << false;
}

void TstCatalog::chatMessage()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, id);
    const std::optional<CsMsg> msg = QvApi::parseCsMsg(val(value.constData()));
    QCOMPARE(msg.has_value(), id > 0);
    if (!msg)
        return;
    QCOMPARE(msg->id, id);
    QTEST(msg->kind, "kind");
    QTEST(msg->hasFile, "hasFile");
    // Comparing through QByteArray compares the characters, whereas two plain char pointers would
    // compare addresses. The tag must match the row name in chatMessage_data: if that row is
    // renamed, these extra checks are silently skipped.
    if (QTest::currentDataTag() == QByteArray("full")) {
        QCOMPARE(msg->fromRole, QStringLiteral("staff"));
        QCOMPARE(msg->fromName, QStringLiteral("客服"));
        QCOMPARE(msg->fileName, QStringLiteral("a.png"));
        QCOMPARE(msg->createdAt, QStringLiteral("2025-01-01 10:00"));
    }
}

void TstCatalog::chatMessages_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QList<qint64>>("ids");
    // A message without an id is skipped and its neighbours are kept. The next row shows that ids
    // are not sorted, since 5 stays ahead of 4.
    QTest::newRow("array, bad one skipped") << QByteArray(R"([{"id":1},{"body":"x"},{"id":2}])") << QList<qint64>{1, 2};
    QTest::newRow("object with messages") << QByteArray(R"({"messages":[{"id":5},{"id":4}]})") << QList<qint64>{5, 4};
    QTest::newRow("object without messages") << QByteArray(R"({"list":[{"id":5}]})") << QList<qint64>{};
    QTest::newRow("text") << QByteArray(R"("x")") << QList<qint64>{};
}

void TstCatalog::chatMessages()
{
    QFETCH(QByteArray, value);
    QList<qint64> got;
    for (const CsMsg &m : QvApi::parseCsMessages(val(value.constData())))
        got << m.id;
    QTEST(got, "ids");
}

// A post succeeds only if the status is good, the envelope is positive and data holds a message.
// Otherwise the error text is the server's msg, or the fallback when there is none, and no message
// is returned.
void TstCatalog::chatPosted_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("statusOk");
    QTest::addColumn<QString>("err");
    QTest::addColumn<qint64>("id");
    QTest::newRow("stored") << QByteArray(R"({"code":0,"data":{"id":8,"body":"hi"}})") << true << "" << qint64(8);
    QTest::newRow("positive without data") << QByteArray(R"({"code":0})") << true << "上传失败" << qint64(0);
    QTest::newRow("refused with msg") << QByteArray(R"({"success":false,"msg":"太频繁"})") << true << "太频繁" << qint64(0);
    QTest::newRow("refused without msg") << QByteArray(R"({"success":false})") << true << "上传失败" << qint64(0);
    QTest::newRow("bad status with msg") << QByteArray(R"({"msg":"文件过大"})") << false << "文件过大" << qint64(0);
    // The HTTP-level flag outranks the body: although the envelope is positive and id 8 is
    // readable, the result is the fallback error without a message.
    QTest::newRow("bad status, positive envelope") << QByteArray(R"({"code":0,"data":{"id":8}})") << false << "上传失败" << qint64(0);
}

void TstCatalog::chatPosted()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, statusOk);
    QFETCH(qint64, id);
    const QvApi::CsPosted r = QvApi::csPostedOf(obj(reply.constData()), statusOk, QStringLiteral("上传失败"));
    QTEST(r.err, "err");
    QCOMPARE(r.msg.has_value(), id > 0);
    if (r.msg)
        QCOMPARE(r.msg->id, id);
}

// The type depends on the last ending alone, ignoring case. Names with no ending or an unlisted
// one are sent as image/jpeg, so a.png.zip is not taken for a PNG.
void TstCatalog::uploadType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("upper-case png") << "A.PNG" << QByteArray("image/png");
    QTest::newRow("gif") << "x.gif" << QByteArray("image/gif");
    QTest::newRow("webp") << "x.webp" << QByteArray("image/webp");
    QTest::newRow("txt") << "notes.TXT" << QByteArray("text/plain");
    QTest::newRow("jpeg") << "photo.jpeg" << QByteArray("image/jpeg");
    QTest::newRow("no ending") << "photo" << QByteArray("image/jpeg");
    QTest::newRow("other ending") << "doc.pdf" << QByteArray("image/jpeg");
    QTest::newRow("png only at the end") << "a.png.zip" << QByteArray("image/jpeg");
}

void TstCatalog::uploadType()
{
    QFETCH(QString, name);
    QTEST(QvApi::csUploadType(name), "type");
}

// Generates a main with a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because the Q_OBJECT class is declared in a .cpp file rather than a header.
QTEST_GUILESS_MAIN(TstCatalog)
#include "tst_catalog.moc"

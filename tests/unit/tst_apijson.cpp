/*
 * Pins down how the ApiJSON helpers read loosely typed server replies, from single values up to
 * whole device rows. The value() and object() helpers turn JSON text from a table row into Qt
 * JSON, the ApiJSON function under test reads it, and the result is compared with the expected
 * column. The early cases cover the basic readers, the middle ones login replies and error
 * envelopes, and the last ones the mapping of personal and staff rows to DeviceItem. Cases share
 * no state, so they can run alone or in any order.
 */
#include "api/ApiError.h"
#include "api/ApiJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// The device tables carry their expected DeviceItem inside a QVariant, which holds custom types
// through the metatype system.
Q_DECLARE_METATYPE(DeviceItem)

namespace {
// A JSON value from its text; "<absent>" stands for a missing key.
QJsonValue value(const QString &json)
{
    // Undefined is also what QJsonObject gives for a key it does not have, so readers see the same
    // thing as in a real reply.
    if (json == QLatin1String("<absent>"))
        return QJsonValue(QJsonValue::Undefined);
    // QJsonDocument holds an array or object at the top level, so a bare scalar is wrapped first:
    // 12.5 is parsed as [12.5] and element 0 is handed back.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json.toUtf8() + "]");
    Q_ASSERT(doc.isArray());
    return doc.array().at(0);
}

QJsonValue value(const char *json)
{
    return value(QString::fromUtf8(json));
}

// The text is copied before parsing, and the callers' temporary UTF-8 buffers live until the end
// of the full call expression, so passing constData() of a temporary works here.
QJsonObject object(const char *json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    Q_ASSERT(doc.isObject());
    return doc.object();
}

// "-" for absent, else the decimal text.
QString show(const std::optional<qint64> &v)
{
    // Turning the optional into text lets one string column hold both outcomes; a number never
    // prints as a lone "-", so absent cannot be mistaken for a value.
    return v ? QString::number(*v) : QStringLiteral("-");
}
QString show(const std::optional<bool> &v)
{
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("-");
}
} // namespace

// Qt Test treats the private slots as test cases and takes the rows for a slot from the one with
// the same name plus _data. Values streamed into a row must follow the order and types of the
// addColumn calls.
class TestApiJson : public QObject
{
    Q_OBJECT
private slots:
    // Covers the strict readers. asBool takes true, false, 0 and 1 and nothing else in the table;
    // asInt takes booleans as 1 or 0 and numbers without a fraction; text satisfies neither, even
    // when it spells a number.
    void readingConventions_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("asBool");
        QTest::addColumn<QString>("asInt");
        QTest::addColumn<bool>("isText");
        QTest::newRow("true") << u"true"_s << u"true"_s << u"1"_s << false;
        QTest::newRow("false") << u"false"_s << u"false"_s << u"0"_s << false;
        QTest::newRow("one") << u"1"_s << u"true"_s << u"1"_s << false;
        QTest::newRow("zero") << u"0"_s << u"false"_s << u"0"_s << false;
        QTest::newRow("one point zero") << u"1.0"_s << u"true"_s << u"1"_s << false;
        QTest::newRow("two") << u"2"_s << u"-"_s << u"2"_s << false;
        QTest::newRow("negative") << u"-5"_s << u"-"_s << u"-5"_s << false;
        QTest::newRow("fraction is no integer") << u"12.5"_s << u"-"_s << u"-"_s << false;
        // Out of range means absent, not clamped to the largest int64.
        QTest::newRow("beyond 64 bits") << u"1e30"_s << u"-"_s << u"-"_s << false;
        // A double has 53 bits of precision and would round this to 2^63, one past the range, so
        // the row passes only if the integer stays exact from parsing to reading.
        QTest::newRow("largest int64") << u"9223372036854775807"_s << u"-"_s << u"9223372036854775807"_s << false;
        QTest::newRow("text of true") << u"\"true\""_s << u"-"_s << u"-"_s << true;
        QTest::newRow("text of 500") << u"\"500\""_s << u"-"_s << u"-"_s << true;
        QTest::newRow("null") << u"null"_s << u"-"_s << u"-"_s << false;
        QTest::newRow("absent") << u"<absent>"_s << u"-"_s << u"-"_s << false;
        QTest::newRow("object") << u"{}"_s << u"-"_s << u"-"_s << false;
    }
    void readingConventions()
    {
        QFETCH(QString, json);
        QFETCH(QString, asBool);
        QFETCH(QString, asInt);
        QFETCH(bool, isText);
        const QJsonValue v = value(json);
        QCOMPARE(show(ApiJSON::asBool(v)), asBool);
        QCOMPARE(show(ApiJSON::asInt(v)), asInt);
        QCOMPARE(ApiJSON::asString(v).has_value(), isText);
    }

    // The conversion is all or nothing: one element that is no object makes the whole list absent.
    // An empty array is still a present list of size 0, a difference that also matters in
    // rowsOf_data.
    void listOfObjectsNeedsEveryElementAnObject()
    {
        QCOMPARE(ApiJSON::asObjects(value("[{}, {\"a\":1}]"))->size(), 2);
        QCOMPARE(ApiJSON::asObjects(value("[]"))->size(), 0);
        QVERIFY(!ApiJSON::asObjects(value("[{}, 3]")));
        QVERIFY(!ApiJSON::asObjects(value("{\"list\":[]}")));
        QVERIFY(!ApiJSON::asObjects(value("null")));
    }

    // Covers the lenient reader, which unlike asInt cuts fractions off toward zero and accepts
    // text. The text must be an optional sign followed by ASCII digits and nothing else, so
    // spaces, letters and a decimal point make it absent.
    void intVal_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("12.9 truncates") << u"12.9"_s << u"12"_s;
        QTest::newRow("-3.7 toward zero") << u"-3.7"_s << u"-3"_s;
        QTest::newRow("true") << u"true"_s << u"1"_s;
        QTest::newRow("false") << u"false"_s << u"0"_s;
        QTest::newRow("plus sign") << u"\"+42\""_s << u"42"_s;
        QTest::newRow("minus sign") << u"\"-42\""_s << u"-42"_s;
        QTest::newRow("leading zeros") << u"\"007\""_s << u"7"_s;
        QTest::newRow("leading space") << u"\" 42\""_s << u"-"_s;
        QTest::newRow("trailing space") << u"\"42 \""_s << u"-"_s;
        QTest::newRow("digits then letter") << u"\"42a\""_s << u"-"_s;
        QTest::newRow("sign alone") << u"\"+\""_s << u"-"_s;
        QTest::newRow("empty text") << u"\"\""_s << u"-"_s;
        QTest::newRow("decimal text") << u"\"4.0\""_s << u"-"_s;
        // 12345678901234567890 is above the int64 maximum of 9223372036854775807, so the digits
        // are well formed but the value is absent.
        QTest::newRow("twenty digits") << u"\"12345678901234567890\""_s << u"-"_s;
        QTest::newRow("int64 max text") << u"\"9223372036854775807\""_s << u"9223372036854775807"_s;
        // The magnitude is one more than the int64 maximum; parsing the digits as a positive int64
        // and negating afterwards would overflow.
        QTest::newRow("int64 min text") << u"\"-9223372036854775808\""_s << u"-9223372036854775808"_s;
        QTest::newRow("huge number") << u"1e300"_s << u"-"_s;
        // Unicode classes these characters as digits too, so a check like QChar::isDigit would let
        // the first one through.
        QTest::newRow("full-width digits") << u"\"４２\""_s << u"-"_s;
        QTest::newRow("null") << u"null"_s << u"-"_s;
        QTest::newRow("absent") << u"<absent>"_s << u"-"_s;
        QTest::newRow("array") << u"[1]"_s << u"-"_s;
    }
    void intVal()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(show(ApiJSON::intVal(value(json))), expected);
    }

    // The keys are tried in the given order and the first usable value wins. Missing keys, null,
    // empty text, the text "null", objects and arrays are passed over; numbers and booleans become
    // text. With nothing usable the result is an empty string.
    void firstStr_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("expected");
        const QStringList nm{QStringLiteral("name"), QStringLiteral("MName")};
        QTest::newRow("text null skipped, number taken") << uR"({"name":"null","MName":7})"_s << nm << u"7"_s;
        QTest::newRow("both absent") << u"{}"_s << nm << u""_s;
        QTest::newRow("first wins") << uR"({"name":"a","MName":"b"})"_s << nm << u"a"_s;
        QTest::newRow("empty skipped") << uR"({"name":"","MName":"b"})"_s << nm << u"b"_s;
        QTest::newRow("not trimmed") << uR"({"name":"  a "})"_s << nm << u"  a "_s;
        QTest::newRow("json null skipped") << uR"({"name":null,"MName":"b"})"_s << nm << u"b"_s;
        QTest::newRow("object and array skipped") << uR"({"name":{},"MName":[1]})"_s << nm << u""_s;
        QTest::newRow("true as 1") << uR"({"name":true})"_s << nm << u"1"_s;
        QTest::newRow("false as 0") << uR"({"name":false})"_s << nm << u"0"_s;
        // Zero and false count as values, not as empty, so they end the search with "0".
        QTest::newRow("zero is text") << uR"({"name":0})"_s << nm << u"0"_s;
        QTest::newRow("fraction") << uR"({"name":2.5})"_s << nm << u"2.5"_s;
        QTest::newRow("integral double") << uR"({"name":3.0})"_s << nm << u"3"_s;
        QTest::newRow("no keys") << uR"({"name":"a"})"_s << QStringList() << u""_s;
    }
    void firstStr()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, keys);
        QFETCH(QString, expected);
        QCOMPARE(ApiJSON::firstStr(object(json.toUtf8().constData()), keys), expected);
    }

    // Rows are taken from data itself when it is a list, or from list, rows or data inside it. A
    // candidate counts only if its elements are all objects; without one the result is empty.
    void rowsOf_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("rows");
        QTest::newRow("empty reply") << u"{}"_s << 0;
        QTest::newRow("data list") << uR"({"data":[{"a":1},{"a":2}]})"_s << 2;
        QTest::newRow("data list with a number") << uR"({"data":[3]})"_s << 0;
        QTest::newRow("data.list") << uR"({"data":{"list":[{}]}})"_s << 1;
        // An empty list is a valid answer and ends the search, so the one object in rows is not
        // returned.
        QTest::newRow("empty list wins over rows") << uR"({"data":{"list":[],"rows":[{}]}})"_s << 0;
        // [1] is no list of objects, so the search goes on to rows and finds 2.
        QTest::newRow("bad list falls to rows") << uR"({"data":{"list":[1],"rows":[{},{}]}})"_s << 2;
        QTest::newRow("data.data") << uR"({"data":{"data":[{},{},{}]}})"_s << 3;
        QTest::newRow("data text") << uR"({"data":"x"})"_s << 0;
        QTest::newRow("no data") << uR"({"list":[{}]})"_s << 0;
    }
    void rowsOf()
    {
        QFETCH(QString, json);
        QFETCH(int, rows);
        QCOMPARE(ApiJSON::rowsOf(object(json.toUtf8().constData())).size(), rows);
    }

    // A token may sit in data.token or be the text of data itself. An empty token column marks a
    // reply that must raise an error; the error column then holds its text, which is msg when the
    // reply has one and a fixed text otherwise.
    void tokenFromLogin_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("error");
        QTest::newRow("data.token") << uR"({"data":{"token":"t1"}})"_s << u"t1"_s << u""_s;
        QTest::newRow("bare data") << uR"({"data":"t2"})"_s << u"t2"_s << u""_s;
        QTest::newRow("empty token no msg") << uR"({"data":{"token":""}})"_s << u""_s << u"登录无 token"_s;
        QTest::newRow("empty token with msg") << uR"({"data":{"token":""},"msg":"坏"})"_s << u""_s << u"坏"_s;
        // A msg that is present but empty still replaces the fixed text, unlike in errMsg, which
        // moves on to the next key.
        QTest::newRow("empty msg kept") << uR"({"msg":""})"_s << u""_s << u""_s;
        QTest::newRow("numeric token refused") << uR"({"data":{"token":5}})"_s << u""_s << u"登录无 token"_s;
        QTest::newRow("empty data text") << uR"({"data":""})"_s << u""_s << u"登录无 token"_s;
        QTest::newRow("no data") << uR"({"ok":true})"_s << u""_s << u"登录无 token"_s;
        // Tokens travel in header lines: one that would inject a header is no token.
        QTest::newRow("token with CR LF") << uR"({"data":{"token":"t\r\nX-Evil: 1"}})"_s << u""_s
                                          << u"登录无 token"_s;
        QTest::newRow("bare token with LF, msg") << uR"({"data":"t\nX","msg":"ok"})"_s << u""_s << u"ok"_s;
        QTest::newRow("token with NUL") << uR"({"data":{"token":"t\u0000"}})"_s << u""_s << u"登录无 token"_s;
        QTest::newRow("non-ASCII token kept") << uR"({"data":{"token":"tö"}})"_s << u"tö"_s << u""_s;
    }
    void tokenFromLogin()
    {
        QFETCH(QString, json);
        QFETCH(QString, token);
        QFETCH(QString, error);
        const QJsonObject reply = object(json.toUtf8().constData());
        if (!token.isEmpty()) {
            QCOMPARE(ApiJSON::tokenFromLogin(reply), token);
            return;
        }
        try {
            ApiJSON::tokenFromLogin(reply);
            // Reached only if the call returned normally. Without it, a refused token that was
            // accepted would let the row pass.
            QFAIL("no error raised");
        } catch (const ApiError &e) {
            QCOMPARE(e.kind(), ApiError::Kind::Message);
            QCOMPARE(e.text(), error);
        }
    }

    // The name comes from data.username, then data.account, then the name passed in by the caller
    // ("typed" here). Empty text is skipped, and a number such as 12 does not count as a name.
    void usernameFromLogin_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("username") << uR"({"data":{"username":"u","account":"a"}})"_s << u"u"_s;
        QTest::newRow("empty username, account") << uR"({"data":{"username":"","account":"a"}})"_s << u"a"_s;
        QTest::newRow("neither") << uR"({"data":{"token":"t"}})"_s << u"typed"_s;
        QTest::newRow("bare token data") << uR"({"data":"t"})"_s << u"typed"_s;
        QTest::newRow("numeric username") << uR"({"data":{"username":12}})"_s << u"typed"_s;
    }
    void usernameFromLogin()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(ApiJSON::usernameFromLogin(object(json.toUtf8().constData()), QStringLiteral("typed")), expected);
    }

    // The key ok is consulted before success and code, and the first one that reads as a boolean
    // settles the result. For code, only the numbers 0 and 200 mean success here; 202 and the text
    // "200" do not.
    void envelopeOk_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("empty") << u"{}"_s << false;
        QTest::newRow("ok true") << uR"({"ok":true})"_s << true;
        QTest::newRow("ok 1") << uR"({"ok":1})"_s << true;
        QTest::newRow("ok false beats success") << uR"({"ok":false,"success":true})"_s << false;
        QTest::newRow("ok true beats code") << uR"({"ok":true,"code":500})"_s << true;
        // The text "true" is no boolean, so ok is passed over and success: false decides.
        QTest::newRow("ok text falls to success") << uR"({"ok":"true","success":false})"_s << false;
        QTest::newRow("success") << uR"({"success":true})"_s << true;
        QTest::newRow("code 0") << uR"({"code":0})"_s << true;
        QTest::newRow("code 200") << uR"({"code":200})"_s << true;
        QTest::newRow("code 202") << uR"({"code":202})"_s << false;
        QTest::newRow("code text") << uR"({"code":"200"})"_s << false;
        QTest::newRow("only data") << uR"({"data":1})"_s << false;
    }
    void envelopeOk()
    {
        QFETCH(QString, json);
        QFETCH(bool, ok);
        QCOMPARE(ApiJSON::envelopeOk(object(json.toUtf8().constData())), ok);
    }

    // The message is msg, then error, then the caller's fallback, skipping values that are empty
    // or not text. One trailing ASCII full stop is removed from the chosen text.
    void errMsg_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one stop dropped") << uR"({"msg":"余额不足."})"_s << u"余额不足"_s;
        QTest::newRow("two stops keep one") << uR"({"msg":"wait.."})"_s << u"wait."_s;
        QTest::newRow("empty msg, error") << uR"({"msg":"","error":"bad."})"_s << u"bad"_s;
        // "." is not empty, so msg is chosen and error is no longer considered. Removing the stop
        // leaves nothing, which gives the fallback and not "x".
        QTest::newRow("lone stop gives fallback") << uR"({"msg":".","error":"x"})"_s << u"fallback"_s;
        QTest::newRow("numeric msg skipped") << uR"({"msg":5,"error":"e"})"_s << u"e"_s;
        QTest::newRow("nothing") << u"{}"_s << u"fallback"_s;
        QTest::newRow("full-width stop kept") << uR"({"msg":"失败。"})"_s << u"失败。"_s;
    }
    void errMsg()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(ApiJSON::errMsg(object(json.toUtf8().constData()), QStringLiteral("fallback")), expected);
    }

    void personalRows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QVariant>("expected"); // a DeviceItem, or invalid when the row is dropped
        // Builds what a personal row yields when it has nothing but an id and a name, so the rows
        // below state only what differs from these defaults.
        auto item = [](qint64 id, const QString &name) {
            DeviceItem d;
            d.id = id;
            d.name = name;
            d.catalogue = QStringLiteral("常用");
            d.folderLabel = QStringLiteral("常用（未分组）");
            return d;
        };
        QTest::newRow("bare id, defaults") << uR"({"id":5})"_s << QVariant::fromValue(item(5, QStringLiteral("设备 5")));
        // The first id key that can be read decides, and the id must be positive. devId reads as
        // 0, so the row is dropped without trying id 9.
        QTest::newRow("devId 0 drops despite id") << uR"({"devId":0,"id":9})"_s << QVariant();
        QTest::newRow("no id key") << uR"({"name":"x"})"_s << QVariant();
        QTest::newRow("negative id") << uR"({"id":-2})"_s << QVariant();
        QTest::newRow("id as text") << uR"({"shebeiid":"77"})"_s << QVariant::fromValue(item(77, QStringLiteral("设备 77")));
        // "x" cannot be read as a number, so here the search does go on to id.
        QTest::newRow("unreadable devId falls to id") << uR"({"devId":"x","id":3})"_s
                                                      << QVariant::fromValue(item(3, QStringLiteral("设备 3")));
        {
            DeviceItem d = item(12, QStringLiteral("备注"));
            d.subtitle = QStringLiteral("A 区");
            d.expire = QStringLiteral("2026-03-01 10:00:00");
            d.catalogue = QStringLiteral("iPhone 8");
            d.folderId = 4;
            d.folderLabel = QStringLiteral("工作");
            d.probeSeverity = QStringLiteral("严重");
            d.authPeer = QStringLiteral("peer");
            d.isShared = true;
            // The competing keys show the precedence: name beats MName "m", and area beats room
            // "r".
            QTest::newRow("every field")
                << uR"({"devId":12,"name":"备注","MName":"m","area":"A 区","room":"r","ExpireTime":"2026-03-01 10:00:00",
                      "cateName":"iPhone 8","group":{"id":4,"name":"工作"},"probe_severity":"严重","auth":"peer",
                      "isShared":1})"_s
                << QVariant::fromValue(d);
        }
        {
            // A group with an id but no name gets the placeholder label 未命名, while group id 0 with
            // an empty name, tested next, keeps the default label.
            DeviceItem d = item(1, QStringLiteral("MN"));
            d.folderId = 7;
            d.folderLabel = QStringLiteral("未命名");
            QTest::newRow("group without name") << uR"({"id":1,"MName":"MN","group":{"id":7}})"_s << QVariant::fromValue(d);
        }
        QTest::newRow("group id 0 without name")
            << uR"({"id":1,"group":{"id":0,"name":""}})"_s << QVariant::fromValue(item(1, QStringLiteral("设备 1")));
        QTest::newRow("group not an object")
            << uR"({"id":1,"group":"7"})"_s << QVariant::fromValue(item(1, QStringLiteral("设备 1")));
        QTest::newRow("cateName 未分组 is 常用")
            << uR"({"id":1,"cateName":"未分组"})"_s << QVariant::fromValue(item(1, QStringLiteral("设备 1")));
        {
            // Three spellings of a shared device lead to the same item: the text "1", the boolean
            // true, and the number 1 after an unreadable isShared.
            DeviceItem d = item(1, QStringLiteral("设备 1"));
            d.isShared = true;
            QTest::newRow("isShared text 1") << uR"({"id":1,"isShared":"1"})"_s << QVariant::fromValue(d);
            QTest::newRow("isShared true") << uR"({"id":1,"is_shared":true})"_s << QVariant::fromValue(d);
            QTest::newRow("unreadable isShared falls to is_shared")
                << uR"({"id":1,"isShared":"yes","is_shared":1})"_s << QVariant::fromValue(d);
        }
        QTest::newRow("isShared 2") << uR"({"id":1,"isShared":2})"_s << QVariant::fromValue(item(1, QStringLiteral("设备 1")));
        // 0 is a readable answer, so the lookup stops there and is_shared: 1 has no effect.
        QTest::newRow("isShared 0 hides is_shared")
            << uR"({"id":1,"isShared":0,"is_shared":1})"_s << QVariant::fromValue(item(1, QStringLiteral("设备 1")));
        // Keys that staffDevice reads must leave a personal item at its defaults.
        QTest::newRow("staff keys not read")
            << uR"({"id":1,"ToUser":"u","folderId":3,"opsGroupId":4,"leaseLabel":"空闲"})"_s
            << QVariant::fromValue(item(1, QStringLiteral("设备 1")));
    }
    void personalRows()
    {
        QFETCH(QString, row);
        QFETCH(QVariant, expected);
        const std::optional<DeviceItem> got = ApiJSON::personalDevice(object(row.toUtf8().constData()));
        // An invalid QVariant stands for a dropped row. This check must come first, because the
        // comparison below runs only when there is a device.
        QCOMPARE(got.has_value(), expected.isValid());
        if (got)
            QCOMPARE(*got, expected.value<DeviceItem>());
    }

    void staffRows_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QVariant>("expected");
        // Staff defaults differ from personal ones: the catalogue is 未分组, the device starts out
        // idle, and the folder label is not set.
        auto item = [](qint64 id, const QString &name) {
            DeviceItem d;
            d.id = id;
            d.name = name;
            d.catalogue = QStringLiteral("未分组");
            d.leaseIdle = true;
            return d;
        };
        QTest::newRow("bare id: idle, no folder label")
            << uR"({"id":5})"_s << QVariant::fromValue(item(5, QStringLiteral("设备 5")));
        // Staff rows prefer shebeiid to id, and devId: 0 does not drop the row as it would for a
        // personal one.
        QTest::newRow("shebeiid before id") << uR"({"shebeiid":8,"id":9,"devId":0})"_s
                                            << QVariant::fromValue(item(8, QStringLiteral("设备 8")));
        QTest::newRow("shebeiid 0 drops") << uR"({"shebeiid":0,"id":9})"_s << QVariant();
        // The reverse of the personal order, where name comes first.
        QTest::newRow("MName before name") << uR"({"id":2,"MName":"M","name":"n"})"_s
                                           << QVariant::fromValue(item(2, QStringLiteral("M")));
        {
            // The room beats area "A" and is joined to the lessee as "R1 · alice". The lease label
            // alone decides idleness, so having a holder does not make the device busy.
            DeviceItem d = item(3, QStringLiteral("设备 3"));
            d.holder = QStringLiteral("alice");
            d.subtitle = QStringLiteral("R1 · alice");
            d.leaseIdle = true;
            QTest::newRow("lessee with 空闲 is idle")
                << uR"({"id":3,"room":"R1","area":"A","ToUser":"alice","leaseLabel":"空闲"})"_s
                << QVariant::fromValue(d);
        }
        {
            // With neither room nor area the subtitle is the holder alone, without a separator. 已租
            // clears the idle flag, and the device then gets the default folder label that an idle
            // one goes without.
            DeviceItem d = item(3, QStringLiteral("设备 3"));
            d.holder = QStringLiteral("bob");
            d.subtitle = QStringLiteral("bob");
            d.leaseIdle = false;
            d.folderLabel = QStringLiteral("常用（未分组）");
            QTest::newRow("rented without folder name")
                << uR"({"id":3,"BelongUser":"bob","leaseLabel":"已租"})"_s << QVariant::fromValue(d);
        }
        {
            // The numeric room_id 1001 becomes catalogue text, and the text folderId "6" becomes a
            // number. The input also has auth and isShared, but the expected item leaves both at
            // their defaults, since staff rows do not use them.
            DeviceItem d = item(4, QStringLiteral("设备 4"));
            d.subtitle = QStringLiteral("A");
            d.expire = QStringLiteral("2026-01-02");
            d.catalogue = QStringLiteral("1001");
            d.folderId = 6;
            d.folderLabel = QStringLiteral("库");
            d.opsGroupId = 9;
            d.opsGroupName = QStringLiteral("组九");
            d.probeSeverity = QStringLiteral("掉线");
            QTest::newRow("every staff field")
                << uR"({"id":4,"area":"A","expire_time":"2026-01-02","room_id":1001,"folderId":"6","folderName":"库",
                      "opsGroupId":9,"opsGroupName":"组九","probeSeverity":"掉线","auth":"peer","isShared":1})"_s
                << QVariant::fromValue(d);
        }
    }
    void staffRows()
    {
        QFETCH(QString, row);
        QFETCH(QVariant, expected);
        const std::optional<DeviceItem> got = ApiJSON::staffDevice(object(row.toUtf8().constData()));
        QCOMPARE(got.has_value(), expected.isValid());
        if (got)
            QCOMPARE(*got, expected.value<DeviceItem>());
    }

    // Personal lists must be bare arrays, whereas staff lists may also be wrapped in an object
    // under list or rows.
    void listShapesPerRole_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("personal");
        QTest::addColumn<int>("staff");
        // The element without an id is dropped on its own, so three entries give 2 devices.
        QTest::newRow("bare list") << uR"([{"id":1},{"id":2},{"name":"no id"}])"_s << 2 << 2;
        QTest::newRow("object with list") << uR"({"list":[{"id":1}]})"_s << 0 << 1;
        QTest::newRow("object with rows") << uR"({"rows":[{"id":1},{"id":2}]})"_s << 0 << 2;
        // An element that is no object voids the whole list, so the valid first row is lost too
        // and the count is 0, not 1.
        QTest::newRow("list holding a number") << uR"([{"id":1},5])"_s << 0 << 0;
        QTest::newRow("absent") << u"<absent>"_s << 0 << 0;
        QTest::newRow("null") << u"null"_s << 0 << 0;
    }
    void listShapesPerRole()
    {
        QFETCH(QString, data);
        QFETCH(int, personal);
        QFETCH(int, staff);
        QCOMPARE(ApiJSON::parsePersonalList(value(data)).size(), personal);
        QCOMPARE(ApiJSON::parseStaffList(value(data)).size(), staff);
    }
};

// Runs the cases under a QCoreApplication, so no display is needed. The moc include has to stay
// below the class, because the generated code needs its full definition.
QTEST_GUILESS_MAIN(TestApiJson)
#include "tst_apijson.moc"

// Pure pieces of the device-command family: the control-path table, the network-query line,
// initialisation ids, the remark limit, the install path and the reply row readers.
#include "api/CtrlPaths.h"
#include "api/QvApi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {
// Text that does not parse gives an empty object without an error. A typo in a literal would
// therefore still pass a test that expects an empty list.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Adds one row to the table of resolve_data, so its three columns must exist before the first
// call, in the order action, personal, staff.
void row(const char *action, const char *personal, const char *staff)
{
    // The tag only labels the row in the test output. The action column still receives the empty
    // string.
    QTest::newRow(*action ? action : "empty action")
        << QString::fromUtf8(action) << QString::fromUtf8(personal) << QString::fromUtf8(staff);
}
} // namespace

// The tests feed literal JSON or text to static functions and compare the whole result, so there
// is no server and no state shared between slots. Each _data slot fills the table for the slot it
// is named after. The row readers have no table: each packs several odd rows into one reply, where
// the order of the expected list also shows which rows were dropped.
class TstCtrlPaths : public QObject
{
    Q_OBJECT

private slots:
    void resolve_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("personal");
        QTest::addColumn<QString>("staff");
        row("home", "home", "device.home.json");
        // The table can rename an action: both roles send two_home for clear_bg, just as restart
        // below becomes reboot.
        row("clear_bg", "two_home", "device.two_home.json");
        row("restart", "client/reboot", "device.reboot.json");
        row("control_center", "client/control_center_show", "device.control_center_show.json");
        // Full paths of either family come back in the caller's own family.
        row("/client/reboot", "client/reboot", "device.reboot.json");
        // A staff path handed to a personal caller is taken apart and rebuilt in the personal
        // form.
        row("device.reboot.json", "client/reboot", "device.reboot.json");
        // The rename also applies to a name taken out of a full path, so clear_bg does not survive
        // inside the staff wrapping.
        row("device.clear_bg.json", "two_home", "device.two_home.json");
        row("client/keyevent", "client/keyevent", "device.keyevent.json");
        row("client/control_center_show", "client/control_center_show", "device.control_center_show.json");
        // Outside the table: bare names get the role's wrapping, paths pass through.
        row("paste", "client/paste", "device.paste.json");
        // Case is kept: Reboot is wrapped as it stands and not turned into reboot.
        row("Reboot", "client/Reboot", "device.Reboot.json");
        // Staff get the personal form back here, because paste is not in the table. The bare name
        // above is wrapped for each role.
        row("client/paste", "client/paste", "client/paste");
        row("screen/shot", "screen/shot", "screen/shot");
        // The leading slash goes even when the path is otherwise passed through.
        row("/screen/shot", "screen/shot", "screen/shot");
        // The prefix "device." and the suffix ".json" share a dot here, so there is no name
        // between them to look up. The text comes back unchanged for both roles.
        row("device.json", "device.json", "device.json");
        // An empty action counts as a bare name, so each role's wrapping comes back with nothing
        // in it.
        row("", "client/", "device..json");
    }
    void resolve()
    {
        QFETCH(QString, action);
        QFETCH(QString, personal);
        QFETCH(QString, staff);
        QCOMPARE(CtrlPaths::resolve(action, Role::personal), personal);
        QCOMPARE(CtrlPaths::resolve(action, Role::staff), staff);
    }

    void networkSummary_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("expected");
        // The number in the "no data" line is the count of devices asked about, passed in by the
        // caller, since the reply has no rows to count.
        QTest::newRow("no rows") << QByteArray(R"({"ok":true,"data":[]})") << 3
                                 << QStringLiteral("网络查询：无数据 · 3 台");
        // An object under "data" counts as no rows, even though it holds an ip.
        QTest::newRow("data not a list") << QByteArray(R"({"ok":true,"data":{"ip":"1.2.3.4"}})") << 2
                                         << QStringLiteral("网络查询：无数据 · 2 台");
        // The port is joined to the domain with a colon and is not a piece of its own.
        QTest::newRow("ip domain port")
            << QByteArray(R"({"data":[{"ip":"10.0.0.5","domain":"a.example","Port":5555}]})") << 1
            << QStringLiteral("网络 · 10.0.0.5 · a.example:5555");
        // Only the first row is shown, and the line does not mention that two devices were asked.
        QTest::newRow("Ip wins over ip, only first row")
            << QByteArray(R"({"data":[{"Ip":"1.1.1.1","ip":"2.2.2.2"},{"ip":"3.3.3.3"}]})") << 2
            << QStringLiteral("网络 · 1.1.1.1");
        QTest::newRow("domain alone") << QByteArray(R"({"data":[{"Domain":"d.example"}]})") << 1
                                      << QStringLiteral("网络 · d.example");
        // A port given as text is accepted, and it keeps its colon when there is no domain before
        // it.
        QTest::newRow("port alone") << QByteArray(R"({"data":[{"Port":"8080"}]})") << 1
                                    << QStringLiteral("网络 · :8080");
        QTest::newRow("lower-case port ignored, zero port ignored")
            << QByteArray(R"({"data":[{"ip":"1.1.1.1","port":9,"Port":0}]})") << 1
            << QStringLiteral("网络 · 1.1.1.1");
        // The 2 is the number of rows in the reply, not the 5 devices asked about.
        QTest::newRow("nothing usable counts rows")
            << QByteArray(R"({"data":[{"x":1},{"y":2}]})") << 5 << QStringLiteral("网络 · 2 条");
    }
    void networkSummary()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, asked);
        QFETCH(QString, expected);
        QCOMPARE(QvApi::networkSummary(QJsonDocument::fromJson(reply).object(), asked), expected);
    }

    void initIds_data()
    {
        QTest::addColumn<QList<qint64>>("given");
        QTest::addColumn<QList<qint64>>("sent");
        // The ids come out ascending: 7, 0, 3, 7 becomes 3, 7.
        QTest::newRow("drop zero, repeats, sort") << QList<qint64>{7, 0, 3, 7} << QList<qint64>{3, 7};
        // Only ids above zero are kept. When none is left the result is an empty list, not an
        // error.
        QTest::newRow("negatives gone") << QList<qint64>{-4, -1, 0} << QList<qint64>{};
        QTest::newRow("single") << QList<qint64>{4} << QList<qint64>{4};
        QTest::newRow("empty") << QList<qint64>{} << QList<qint64>{};
    }
    void initIds()
    {
        QFETCH(QList<qint64>, given);
        QFETCH(QList<qint64>, sent);
        QCOMPARE(QvApi::initIds(given), sent);
    }

    void remark_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sent");  // empty: refused
        QTest::addColumn<QString>("error");
        // Each of these characters is a single UTF-16 unit, so this is the plain case where units
        // and perceived characters agree.
        const QString cjk40 = QString(40, QChar(0x4E2D)); // 40 × 中
        // Flags, skin tones and joined families are one character each, as is a CJK ideograph.
        const QString mix = QString::fromUtf8("🇨🇳👍🏽👨‍👩‍👧‍👦中");
        // The mix holds four perceived characters, a flag, a hand, a family and an ideograph, so
        // ten repeats make exactly 40 while the string has far more UTF-16 units.
        QString emoji40;
        for (int i = 0; i < 10; ++i)
            emoji40 += mix;
        // Blanks are trimmed before the check for an empty name, so line breaks and tabs alone are
        // refused as well.
        QTest::newRow("blank") << QStringLiteral(" \n\t ") << QString() << QStringLiteral("名称不能为空");
        QTest::newRow("trimmed") << QStringLiteral("  phone 1 ") << QStringLiteral("phone 1") << QString();
        QTest::newRow("40 CJK") << cjk40 << cjk40 << QString();
        QTest::newRow("41 CJK") << cjk40 + QChar(0x6587) << QString() << QStringLiteral("名称最多 40 字");
        // The raw text has 44 characters. It passes because the limit is applied after trimming.
        QTest::newRow("40 CJK with blanks around") << QStringLiteral("  ") + cjk40 + QStringLiteral(" \n") << cjk40
                                                   << QString();
        QTest::newRow("40 emoji clusters") << emoji40 << emoji40 << QString();
        // The text before it ends in an ideograph, so the added flag stands alone as character 41.
        QTest::newRow("41 emoji clusters") << emoji40 + QString::fromUtf8("🇨🇳") << QString() << QStringLiteral("名称最多 40 字");
        QString accented40;
        // Each step adds a letter and a combining accent: 80 UTF-16 units, but 40 perceived
        // characters.
        for (int i = 0; i < 40; ++i)
            accented40 += QStringLiteral("e\u0301");
        QTest::newRow("combining marks count once") << accented40 << accented40 << QString();
        QTest::newRow("41 with combining marks") << accented40 + QStringLiteral("x") << QString()
                                                 << QStringLiteral("名称最多 40 字");
    }
    void remark()
    {
        QFETCH(QString, name);
        QFETCH(QString, sent);
        QFETCH(QString, error);
        // An empty error column marks a name that must be accepted; otherwise the call must throw
        // with exactly that text.
        if (error.isEmpty()) {
            QString accepted;
            try {
                accepted = QvApi::checkedRemark(name);
            } catch (const ApiError &e) {
                // Catching the error here puts its text into the failure message instead of
                // letting the exception leave the test.
                QFAIL(qPrintable(e.text()));
            }
            QCOMPARE(accepted, sent);
            return;
        }
        try {
            QvApi::checkedRemark(name);
            // Reached only when the call did not throw. Without it a wrongly accepted name would
            // pass unnoticed.
            QFAIL("accepted");
        } catch (const ApiError &e) {
            QCOMPARE(e.text(), error);
        }
    }

    void installPath_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("personal");
        QTest::addColumn<QString>("staff");
        QTest::newRow("ipa") << QStringLiteral("pkgs/app.ipa") << QStringLiteral("client/install_app")
                             << QStringLiteral("device.install_app.json");
        // The suffix is compared without regard to case.
        QTest::newRow("IPA upper") << QStringLiteral("app.IPA") << QStringLiteral("client/install_app")
                                   << QStringLiteral("device.install_app.json");
        // What does not end in .ipa goes to the plugin command.
        QTest::newRow("zip") << QStringLiteral("tool.zip") << QStringLiteral("client/install_plugin")
                             << QStringLiteral("device.install_plugin.json");
        // Only the end of the key decides, so an .ipa followed by another suffix is a plugin.
        QTest::newRow("ipa in the middle") << QStringLiteral("app.ipa.deb") << QStringLiteral("client/install_plugin")
                                           << QStringLiteral("device.install_plugin.json");
    }
    void installPath()
    {
        QFETCH(QString, key);
        QFETCH(QString, personal);
        QFETCH(QString, staff);
        QCOMPARE(QvApi::installPath(Role::personal, key), personal);
        QCOMPARE(QvApi::installPath(Role::staff, key), staff);
    }

    void deviceApps()
    {
        // The rows test the fallbacks. An id holding the text "null" counts as missing, so
        // bundleId is used. The second row has only pkg, which also serves as its name. The third
        // has no id under any key and is dropped. The last has a numeric id, which becomes text.
        const QList<DeviceAppItem> nested = QvApi::parseDeviceApps(obj(R"({"data":{"apps":[)"
            R"({"id":"null","bundleId":"com.a","name":"A","visible":0,"can_uninstall":1},)"
            R"({"pkg":"com.b"},)"
            R"({"name":"no id"},)"
            R"({"id":12345,"Name":"Num","visible":true,"can_uninstall":"1"})"
            R"(]}})"));
        // The flags are visible, then can_uninstall. Left out, they read as true and false, as
        // com.b shows. The number 1 allows uninstalling, but the text "1" in the last row does
        // not.
        const QList<DeviceAppItem> expected{{QStringLiteral("com.a"), QStringLiteral("A"), false, true},
                                            {QStringLiteral("com.b"), QStringLiteral("com.b"), true, false},
                                            {QStringLiteral("12345"), QStringLiteral("Num"), true, false}};
        QCOMPARE(nested, expected);
        // "data" as the list itself reads the same.
        const QList<DeviceAppItem> bare = QvApi::parseDeviceApps(obj(R"({"data":[)"
            R"({"id":"null","bundleId":"com.a","name":"A","visible":0,"can_uninstall":1},)"
            R"({"pkg":"com.b"},{"name":"no id"},{"id":12345,"Name":"Num","visible":true,"can_uninstall":"1"}]})"));
        QCOMPARE(bare, expected);
        // A single element that is not an object empties the whole list, although the row beside
        // it has an id.
        QVERIFY(QvApi::parseDeviceApps(obj(R"({"data":[1,{"id":"x"}]})")).isEmpty());
        QVERIFY(QvApi::parseDeviceApps(obj(R"({"ok":true})")).isEmpty());
    }

    void pkgs()
    {
        // The object key is found under Key, objectKey, key or id. An empty Key counts as missing,
        // so the fourth row falls back to key. A row without any of them is dropped.
        const QList<ShelfPkg> pkgs = QvApi::parsePkgs(obj(R"({"data":[)"
            R"({"Key":"a.ipa","Name":"A","InstallProfile":"p"},)"
            R"({"objectKey":"b.zip","name":"B","profile":"q"},)"
            R"({"id":7},)"
            R"({"Key":"","key":"c.ipa"},)"
            R"({"Name":"keyless"})"
            R"(]})"));
        // The fields are name, key and profile. Without a name the key is shown instead, and
        // without a profile the field stays empty.
        const QList<ShelfPkg> expected{{QStringLiteral("A"), QStringLiteral("a.ipa"), QStringLiteral("p")},
                                       {QStringLiteral("B"), QStringLiteral("b.zip"), QStringLiteral("q")},
                                       {QStringLiteral("7"), QStringLiteral("7"), QString()},
                                       {QStringLiteral("c.ipa"), QStringLiteral("c.ipa"), QString()}};
        QCOMPARE(pkgs, expected);
    }

    void iconUrls()
    {
        // The base address has blanks around it and a slash at its end. Neither may show up in the
        // joined result.
        const QMap<QString, QUrl> urls = QvApi::parseIconUrls(obj(R"({"data":{"urls":{)"
            R"("com.a":"icons/a.png?sig=1",)"
            R"("com.b":"https://cdn.example/b.png",)"
            R"("com.c":"/backend/icons/c.png",)"
            R"("com.d":"",)"
            R"("com.e":7,)"
            R"("com.f":"httpx://evil.example/f")"
            R"(}}})"), QStringLiteral(" https://h.example/backend/ "));
        // Three of six entries survive. The empty value, the number and the value with an unknown
        // scheme are dropped; the last is not joined to the base as if it were a relative path.
        QCOMPARE(urls.size(), 3);
        // The query part survives the join, with its question mark unescaped.
        QCOMPARE(urls.value(QStringLiteral("com.a")), QUrl(QStringLiteral("https://h.example/backend/icons/a.png?sig=1")));
        QCOMPARE(urls.value(QStringLiteral("com.b")), QUrl(QStringLiteral("https://cdn.example/b.png")));
        // The value is joined as received: a leading "/" gives a doubled separator, which servers accept.
        QCOMPARE(urls.value(QStringLiteral("com.c")), QUrl(QStringLiteral("https://h.example/backend//backend/icons/c.png")));
    }

    void folderRows()
    {
        // The first four rows are dropped: their ids are zero, negative, missing or not a number.
        // An id given as the text "7" is read as a number.
        const QList<DeviceGroup> groups = QvApi::parseDeviceGroups(obj(R"({"data":[)"
            R"({"id":0,"name":"zero"},{"id":-2,"name":"neg"},{"name":"noid"},{"id":"abc"},)"
            R"({"id":"7","name":"Seven"},{"id":8},{"id":9,"name":"null"},{"id":10,"name":{}},{"id":11,"name":42},)"
            R"({"id":7,"name":"again"})"
            R"(]})"));
        // The first entry comes from the reader itself, since the row with id 0 is dropped and its
        // name "zero" appears nowhere. A name that is missing, the text "null" or an object
        // becomes the unnamed label, while the number 42 becomes text. A repeated id is kept, so 7
        // appears twice.
        const QList<DeviceGroup> expected{{0, QStringLiteral("常用（未分组）"), 0}, {7, QStringLiteral("Seven"), 0},
                                          {8, QStringLiteral("未命名"), 0},       {9, QStringLiteral("未命名"), 0},
                                          {10, QStringLiteral("未命名"), 0},      {11, QStringLiteral("42"), 0},
                                          {7, QStringLiteral("again"), 0}};
        QCOMPARE(groups, expected);
        // One non-object element spoils the whole list.
        QCOMPARE(QvApi::parseDeviceGroups(obj(R"({"data":[{"id":3,"name":"x"},5]})")).size(), 1);
    }

    void opsGroupRows()
    {
        // Unlike the folder list, this one gets no entry of its own at the front, and the row with
        // id 0 is simply dropped.
        const QList<OpsWorkGroup> groups = QvApi::parseOpsGroups(obj(R"({"data":[)"
            R"({"id":1,"name":"收件箱","kind":0,"count":12},)"
            R"({"id":2,"name":"null"},)"
            R"({"id":"3","name":5,"kind":"2","count":"4"},)"
            R"({"id":0,"name":"dropped"})"
            R"(]})"));
        // A missing kind reads as 1, while a kind of 0 sent by the server stays 0, so the two must
        // not be confused. A missing count is 0. Numbers sent as text are read in the last row.
        const QList<OpsWorkGroup> expected{{1, QStringLiteral("收件箱"), 0, 12},
                                           {2, QStringLiteral("未命名"), 1, 0},
                                           {3, QStringLiteral("5"), 2, 4}};
        QCOMPARE(groups, expected);
    }

    void smsCodeSent_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("stub");
        // The uuid is the whole text with its bars; the stub is only the third piece.
        QTest::newRow("three pieces") << QByteArray(R"({"data":"a|b|c"})") << QStringLiteral("a|b|c")
                                      << QStringLiteral("c");
        // The pieces left are a, b, c and d, so the third is c. Counting the empty ones would make
        // the third piece empty.
        QTest::newRow("empty pieces skipped") << QByteArray(R"({"data":"|a||b|c|d"})")
                                              << QStringLiteral("|a||b|c|d") << QStringLiteral("c");
        // With fewer than three pieces the stub stays empty and the uuid is still filled.
        QTest::newRow("two pieces") << QByteArray(R"({"data":"a|b"})") << QStringLiteral("a|b") << QString();
        QTest::newRow("no data") << QByteArray(R"({"ok":true})") << QString() << QString();
        // A number is turned into text, not treated as missing.
        QTest::newRow("number") << QByteArray(R"({"data":12345})") << QStringLiteral("12345") << QString();
    }
    void smsCodeSent()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, uuid);
        QFETCH(QString, stub);
        const QvApi::SmsCodeSent sent = QvApi::smsCodeSent(QJsonDocument::fromJson(reply).object());
        QCOMPARE(sent.uuid, uuid);
        QCOMPARE(sent.stub, stub);
    }
};

// No window is needed, so the test runs with a core application only. The moc include below is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstCtrlPaths)
#include "tst_ctrlpaths.moc"

// Prompt identities and starting values, and the grant / transfer consent rules.
#include "sheets/ConsentRules.h"
#include "sheets/DevicePrompt.h"

#include <QTest>
#include <limits>

// Lets the optional travel through a QTest column and QFETCH. It specialises a Qt template, so it
// has to stay at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {
// Sets only the three fields the prompts are tested with; the others keep their defaults. Folder 0
// stands for a phone that is in no folder.
DeviceItem phone(qint64 id, const QString &name = {}, qint64 folder = 0)
{
    DeviceItem d;
    d.id = id;
    d.name = name;
    d.folderId = folder;
    return d;
}
using Kind = DevicePrompt::BundleKind;
} // namespace

// Qt Test pairs each function with the one of the same name ending in _data and runs it once per
// row, so a new case normally needs only a new row.
class TstDevicePrompt : public QObject
{
    Q_OBJECT

private slots:
    // The prompts are built here, while the rows are filled in; ids() merely compares two strings.
    // Expected ids are spelled out in full, so a changed prefix shows up as a failure.
    void ids_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        // Name and folder differ from the id, so an id made from the wrong field would be noticed,
        // such as move-group-3 instead of move-group-57.
        const DeviceItem p57 = phone(57, QStringLiteral("Lab phone"), 3);
        QTest::newRow("remark") << DevicePrompt::remark(p57).id() << QStringLiteral("remark-57");
        QTest::newRow("bundle install")
            << DevicePrompt::bundle(p57, Kind::install).id() << QStringLiteral("bundle-install-57");
        QTest::newRow("bundle run") << DevicePrompt::bundle(p57, Kind::run).id()
                                    << QStringLiteral("bundle-run-57");
        QTest::newRow("bundle uninstall")
            << DevicePrompt::bundle(p57, Kind::uninstall).id() << QStringLiteral("bundle-uninstall-57");
        QTest::newRow("auth") << DevicePrompt::auth(p57).id() << QStringLiteral("auth-57");
        QTest::newRow("move") << DevicePrompt::move(p57).id() << QStringLiteral("move-57");
        // The folder's id, not the phone's.
        QTest::newRow("rename group")
            << DevicePrompt::renameGroup(12).id() << QStringLiteral("rename-group-12");
        // The number is appended with its sign, so the separator and the minus stand side by side.
        QTest::newRow("rename group negative")
            << DevicePrompt::renameGroup(-3).id() << QStringLiteral("rename-group--3");
        QTest::newRow("move group") << DevicePrompt::moveGroup(p57).id() << QStringLiteral("move-group-57");
        // Batch prompts and the new-group prompt take no phone or folder, so their ids are fixed
        // texts without a number.
        QTest::newRow("auth batch") << DevicePrompt::authBatch().id() << QStringLiteral("auth-batch");
        QTest::newRow("move batch") << DevicePrompt::moveBatch().id() << QStringLiteral("move-batch");
        QTest::newRow("new group") << DevicePrompt::newGroup().id() << QStringLiteral("new-group");
        // This is 2^53 + 1, the first whole number a double cannot hold. An id that passed through
        // a double, as JSON numbers often do, would end in 992.
        QTest::newRow("large id") << DevicePrompt::remark(phone(9007199254740993)).id()
                                  << QStringLiteral("remark-9007199254740993");
        QTest::newRow("negative phone") << DevicePrompt::auth(phone(-8)).id() << QStringLiteral("auth--8");
    }
    void ids()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(id, expected);
    }

    // Every case of one phone has its own id, so switching prompts replaces the sheet.
    void idsDistinctPerPhone()
    {
        const DeviceItem p = phone(57);
        // The folder is given the phone's own number, 57, so only the prefix can keep
        // renameGroup() apart from the rest.
        const QStringList ids{DevicePrompt::remark(p).id(),
                              DevicePrompt::bundle(p, Kind::install).id(),
                              DevicePrompt::bundle(p, Kind::run).id(),
                              DevicePrompt::bundle(p, Kind::uninstall).id(),
                              DevicePrompt::auth(p).id(),
                              DevicePrompt::move(p).id(),
                              DevicePrompt::moveGroup(p).id(),
                              DevicePrompt::renameGroup(57).id()};
        // The set drops duplicates, so two equal ids would leave 7 entries against 8.
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
    }

    // For a remark, the name is trimmed and then compared with the id as text; if they match, the
    // phone counts as unnamed and the field starts empty. " 57 " becomes "57", equals the id of
    // phone 57 and gives an empty string.
    void initial_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare id with blanks")
            << DevicePrompt::remark(phone(57, QStringLiteral(" 57 "))).initial() << QString();
        QTest::newRow("bare id with line breaks")
            << DevicePrompt::remark(phone(57, QStringLiteral("\n57\t"))).initial() << QString();
        QTest::newRow("name trimmed")
            << DevicePrompt::remark(phone(57, QStringLiteral("  Lab phone "))).initial()
            << QStringLiteral("Lab phone");
        QTest::newRow("hash id kept")
            << DevicePrompt::remark(phone(57, QStringLiteral("#57"))).initial() << QStringLiteral("#57");
        // Shows that the comparison is one of text and not of numbers: read as a number, 057 would
        // equal 57 and the name would be lost.
        QTest::newRow("padded id kept")
            << DevicePrompt::remark(phone(57, QStringLiteral("057"))).initial() << QStringLiteral("057");
        QTest::newRow("other phone's id kept")
            << DevicePrompt::remark(phone(57, QStringLiteral("58"))).initial() << QStringLiteral("58");
        QTest::newRow("only blanks") << DevicePrompt::remark(phone(57, QStringLiteral("   "))).initial()
                                     << QString();
        QTest::newRow("no name") << DevicePrompt::remark(phone(57)).initial() << QString();
        // The starting value here is the folder's id as text, and a phone in no folder gives "0"
        // rather than an empty string.
        QTest::newRow("move group unfiled")
            << DevicePrompt::moveGroup(phone(57, QStringLiteral("x"), 0)).initial() << QStringLiteral("0");
        QTest::newRow("move group filed")
            << DevicePrompt::moveGroup(phone(57, QStringLiteral("x"), 12)).initial() << QStringLiteral("12");
        // A phone's name never leaks into the other prompts.
        QTest::newRow("auth") << DevicePrompt::auth(phone(57, QStringLiteral("Lab"), 4)).initial()
                              << QString();
        QTest::newRow("bundle")
            << DevicePrompt::bundle(phone(57, QStringLiteral("Lab"), 4), Kind::run).initial() << QString();
        QTest::newRow("rename group") << DevicePrompt::renameGroup(4).initial() << QString();
        QTest::newRow("new group") << DevicePrompt::newGroup().initial() << QString();
    }
    void initial()
    {
        QFETCH(QString, initial);
        QFETCH(QString, expected);
        QCOMPARE(initial, expected);
    }

    // Only handing over, for one phone or a batch, counts as a transfer. The id of moveGroup()
    // also begins with "move-", so the mode cannot be told from that prefix.
    void transferMode()
    {
        QVERIFY(DevicePrompt::move(phone(1)).isTransfer());
        QVERIFY(DevicePrompt::moveBatch().isTransfer());
        QVERIFY(!DevicePrompt::auth(phone(1)).isTransfer());
        QVERIFY(!DevicePrompt::authBatch().isTransfer());
        // Anything else is treated as a grant.
        QVERIFY(!DevicePrompt::moveGroup(phone(1)).isTransfer());
    }

    // An empty optional means the text is not a whole number that fits 64 bits. Zero and negative
    // values parse normally; refusing them is left to ready() and confirm().
    void parseHours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<qint64>>("expected");
        // Typed like the column, because QTest checks the type of every value streamed into a row
        // and a bare std::nullopt would not match.
        const std::optional<qint64> none;
        QTest::newRow("24") << QStringLiteral("24") << std::optional<qint64>(24);
        QTest::newRow("plus") << QStringLiteral("+24") << std::optional<qint64>(24);
        QTest::newRow("zero") << QStringLiteral("0") << std::optional<qint64>(0);
        QTest::newRow("negative") << QStringLiteral("-5") << std::optional<qint64>(-5);
        QTest::newRow("leading zeros") << QStringLiteral("007") << std::optional<qint64>(7);
        QTest::newRow("decimal") << QStringLiteral("1.5") << none;
        // Blanks are not trimmed from the hours, unlike from the account name, so one stray space
        // makes the field invalid.
        QTest::newRow("trailing blank") << QStringLiteral("24 ") << none;
        QTest::newRow("leading blank") << QStringLiteral(" 24") << none;
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("sign only") << QStringLiteral("+") << none;
        QTest::newRow("two signs") << QStringLiteral("+-1") << none;
        QTest::newRow("unit") << QStringLiteral("24h") << none;
        QTest::newRow("hex") << QStringLiteral("0x10") << none;
        // These are digits to Unicode as well, so a check built on QChar::isDigit would let them
        // through; only ASCII digits count.
        QTest::newRow("full-width digits") << QStringLiteral("２４") << none;
        QTest::newRow("max") << QStringLiteral("9223372036854775807")
                             << std::optional<qint64>(std::numeric_limits<qint64>::max());
        // One above the largest qint64: it must be refused, neither wrapped to a negative number
        // nor cut down to the maximum.
        QTest::newRow("overflow") << QStringLiteral("9223372036854775808") << none;
        // Its magnitude is one more than the maximum, so a parser that reads the digits as a
        // positive qint64 and negates afterwards would fail on this row.
        QTest::newRow("min") << QStringLiteral("-9223372036854775808")
                             << std::optional<qint64>(std::numeric_limits<qint64>::min());
    }
    void parseHours()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<qint64>, expected);
        // Two optionals are equal when both are empty or both hold the same number, so an
        // unreadable text cannot pass for 0.
        QCOMPARE(ConsentRules::parseHours(text), expected);
    }

    // A grant needs an account that is not blank, a ticked agreement and at least 1 hour; a
    // transfer needs the first two only. Most rows spoil a single condition of a complete form, so
    // a failure points to the rule that broke.
    void ready_data()
    {
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<bool>("expected");
        const QString alice = QStringLiteral("alice");
        QTest::newRow("grant complete") << false << alice << true << QStringLiteral("24") << true;
        QTest::newRow("grant initial") << false << QString() << false << QStringLiteral("24") << false;
        QTest::newRow("grant unticked") << false << alice << false << QStringLiteral("24") << false;
        // Parses without trouble as 0 but is refused for its value; the row with 1 marks the
        // lowest accepted number.
        QTest::newRow("hours 0") << false << alice << true << QStringLiteral("0") << false;
        QTest::newRow("hours -5") << false << alice << true << QStringLiteral("-5") << false;
        QTest::newRow("hours 1.5") << false << alice << true << QStringLiteral("1.5") << false;
        QTest::newRow("hours '24 '") << false << alice << true << QStringLiteral("24 ") << false;
        QTest::newRow("hours empty") << false << alice << true << QString() << false;
        QTest::newRow("hours +24") << false << alice << true << QStringLiteral("+24") << true;
        QTest::newRow("hours 1") << false << alice << true << QStringLiteral("1") << true;
        // Line breaks and tabs are trimmed as well as spaces, which leaves an empty account here
        // and "alice" in the next row.
        QTest::newRow("blank account")
            << false << QStringLiteral(" \n\t") << true << QStringLiteral("24") << false;
        QTest::newRow("padded account")
            << false << QStringLiteral("  alice  \n") << true << QStringLiteral("24") << true;
        // "abc" could never be parsed, so this row passes only if the hours are not looked at.
        QTest::newRow("transfer ignores hours") << true << alice << true << QStringLiteral("abc") << true;
        QTest::newRow("transfer unticked") << true << alice << false << QString() << false;
        QTest::newRow("transfer blank account") << true << QStringLiteral("  ") << true << QString() << false;
    }
    // Each row is put to both functions, which keeps the state of the button and the outcome of
    // pressing it from drifting apart.
    void ready()
    {
        QFETCH(bool, transfer);
        QFETCH(QString, user);
        QFETCH(bool, agree);
        QFETCH(QString, hours);
        QFETCH(bool, expected);
        QCOMPARE(ConsentRules::ready(transfer, user, agree, hours), expected);
        // Pressing "确认" goes ahead exactly when it could be pressed.
        QCOMPARE(ConsentRules::confirm(transfer, user, agree, hours).accepted(), expected);
    }

    // An empty error marks a row that must be accepted. In refused rows sentUser and sentHours are
    // mere fillers, since confirm() compares them only after acceptance.
    void confirm_data()
    {
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("sentUser");
        QTest::addColumn<qint64>("sentHours");
        // The messages are compared word for word, so a change of wording in ConsentRules has to
        // be made here too.
        const QString noUser = QStringLiteral("请填写对方账号");
        const QString noHours = QStringLiteral("请填写授权小时数");
        const QString noAgree = QStringLiteral("请先勾选并同意《Zelqora用户协议》");
        // The checks come in order: account, hours, agreement.
        QTest::newRow("all missing") << false << QString() << false << QStringLiteral("0") << noUser
                                     << QString() << qint64(0);
        QTest::newRow("hours before agreement") << false << QStringLiteral("a") << false
                                                << QStringLiteral("-5") << noHours << QString() << qint64(0);
        QTest::newRow("agreement last") << false << QStringLiteral("a") << false << QStringLiteral("24")
                                        << noAgree << QString() << qint64(0);
        // What is sent is the cleaned value and not the typed text: the account loses its blanks
        // and "+24" becomes the number 24.
        QTest::newRow("grant") << false << QStringLiteral("  alice  \n") << true << QStringLiteral("+24")
                               << QString() << QStringLiteral("alice") << qint64(24);
        // 8760 hours are 365 days of 24 hours; a grant that long goes through unchanged.
        QTest::newRow("big grant") << false << QStringLiteral("bob") << true << QStringLiteral("8760")
                                   << QString() << QStringLiteral("bob") << qint64(8760);
        // A transfer sends 0 whatever the (unused) hours field holds.
        QTest::newRow("transfer") << true << QStringLiteral(" carol ") << true << QStringLiteral("24")
                                  << QString() << QStringLiteral("carol") << qint64(0);
        // With 0 hours and no tick a grant would report the hours first. Getting the agreement
        // message instead shows that a transfer skips that check.
        QTest::newRow("transfer no hours check") << true << QStringLiteral("carol") << false
                                                 << QStringLiteral("0") << noAgree << QString() << qint64(0);
    }
    void confirm()
    {
        QFETCH(bool, transfer);
        QFETCH(QString, user);
        QFETCH(bool, agree);
        QFETCH(QString, hours);
        QFETCH(QString, error);
        QFETCH(QString, sentUser);
        QFETCH(qint64, sentHours);
        const ConsentRules::Verdict v = ConsentRules::confirm(transfer, user, agree, hours);
        // Checked first, because QCOMPARE leaves the function on a mismatch: a verdict refused by
        // mistake fails here instead of slipping past the block below. A null and an empty QString
        // compare as equal.
        QCOMPARE(v.error, error);
        if (v.accepted()) {
            QCOMPARE(v.user, sentUser);
            QCOMPARE(v.hours, sentHours);
        }
    }
};

// Supplies a main() with a QCoreApplication, so the test runs without a display. The .moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstDevicePrompt)
#include "tst_deviceprompt.moc"

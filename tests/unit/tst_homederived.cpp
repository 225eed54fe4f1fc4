// The home page's figures as pure functions of the phone list, the search text and the day.
#include "home/HomeDerived.h"

#include <QTest>

namespace {
// A fixed day, handed to the functions under test, keeps the expiry rows independent of the clock.
const QDate kToday(2026, 3, 10);

// An omitted probe or expiry stays empty, and such a phone counts as online and as not expiring.
DeviceItem phone(qint64 id, const QString &name = {}, const QString &probe = {}, const QString &expire = {})
{
    DeviceItem d;
    d.id = id;
    d.name = name;
    d.probeSeverity = probe;
    d.expire = expire;
    return d;
}

// The time is the last second of the day, as in "2026-03-17 23:59:59" for 7 days. A phone that
// ends today is therefore still inside the window, and only whole days should decide.
QString inDays(int days)
{
    return kToday.addDays(days).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
}

// Keeps the order of the list, so comparing ids also checks that filtering does not reorder the
// phones.
QList<qint64> ids(const QList<DeviceItem> &devices)
{
    QList<qint64> out;
    for (const DeviceItem &d : devices)
        out.append(d.id);
    return out;
}
} // namespace

class TestHomeDerived : public QObject
{
    Q_OBJECT
private slots:
    void figures_data();
    void figures();
    void blankSearchKeepsTheListItself();
};

// Each row gives a list, a search text and the figures expected from them. In the probes row 1, 4
// and 5 are offline, which leaves 2, 3 and 6 online. In the name search "  AbC " is trimmed and
// matched without regard to case, so it finds xabcx and XABCX but not "ab c".
void TestHomeDerived::figures_data()
{
    QTest::addColumn<QList<DeviceItem>>("devices");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<qint64>>("matches");
    QTest::addColumn<qsizetype>("online");
    QTest::addColumn<qsizetype>("offline");
    QTest::addColumn<qsizetype>("expiring");
    QTest::addColumn<QString>("tip");

    // The tip shown whenever no phone is about to expire, including when there are no phones at
    // all.
    const QString welcome = QStringLiteral("欢迎使用Zelqora · 购买 / 激活码 / 续费均可在左侧办理");

    QTest::newRow("no phones") << QList<DeviceItem>{} << QString() << QList<qint64>{} << qsizetype(0)
                               << qsizetype(0) << qsizetype(0) << welcome;

    // Only the three words, trimmed of blanks and line breaks, mark a phone offline.
    QTest::newRow("probes") << QList<DeviceItem>{phone(1, {}, QStringLiteral(" 掉线\n")),
                                                 phone(2, {}, QStringLiteral("掉线了")),
                                                 phone(3),
                                                 phone(4, {}, QStringLiteral("严重")),
                                                 phone(5, {}, QStringLiteral("重大")),
                                                 phone(6, {}, QStringLiteral("轻微"))}
                            << QString() << QList<qint64>{1, 2, 3, 4, 5, 6} << qsizetype(3) << qsizetype(3)
                            << qsizetype(0) << welcome;

    // 0 and 7 days count; 8 days, an ended lease and an unreadable date do not.
    QTest::newRow("expiry window") << QList<DeviceItem>{phone(1, {}, {}, inDays(0)),
                                                        phone(2, {}, {}, inDays(7)),
                                                        phone(3, {}, {}, inDays(8)),
                                                        phone(4, {}, {}, inDays(-1)),
                                                        phone(5, {}, {}, QStringLiteral("永久"))}
                                   << QString() << QList<qint64>{1, 2, 3, 4, 5} << qsizetype(5)
                                   << qsizetype(0) << qsizetype(2)
                                   << QStringLiteral("有 2 台将在 7 天内到期，建议提前续费");

    // The search narrows the matches only; the figures still cover every phone.
    QTest::newRow("name search, any case")
        << QList<DeviceItem>{phone(7, QStringLiteral("xabcx"), QStringLiteral("掉线")),
                             phone(8, QStringLiteral("ab c")),
                             phone(9, QStringLiteral("XABCX"), {}, inDays(1))}
        << QStringLiteral("  AbC ") << QList<qint64>{7, 9} << qsizetype(2) << qsizetype(1) << qsizetype(1)
        << QStringLiteral("有 1 台将在 7 天内到期，建议提前续费");
    // The digits may stand anywhere in the id: 12, 112 and 1203 contain "12", while 21 has them in
    // the wrong order and 13 lacks the 2.
    QTest::newRow("id search") << QList<DeviceItem>{phone(12, QStringLiteral("甲")),
                                                    phone(13, QStringLiteral("十三")), phone(112),
                                                    phone(1203, QStringLiteral("乙")), phone(21)}
                               << QStringLiteral("12") << QList<qint64>{12, 112, 1203} << qsizetype(5)
                               << qsizetype(0) << qsizetype(0) << welcome;
    // An empty result is not replaced by the full list, and both phones still count as online.
    QTest::newRow("nothing matches") << QList<DeviceItem>{phone(1, QStringLiteral("a")),
                                                          phone(2, QStringLiteral("b"))}
                                     << QStringLiteral("zz") << QList<qint64>{} << qsizetype(2)
                                     << qsizetype(0) << qsizetype(0) << welcome;
}

// The search goes only to filtered(), while stats() gets the whole list. The last check moves the
// day on by 30, past the latest expiry in the table, so the count has to fall. It is skipped for
// rows expecting 0, as no count can be smaller than that.
void TestHomeDerived::figures()
{
    QFETCH(QList<DeviceItem>, devices);
    QFETCH(QString, search);
    QFETCH(QList<qint64>, matches);
    QFETCH(qsizetype, online);
    QFETCH(qsizetype, offline);
    QFETCH(qsizetype, expiring);
    QFETCH(QString, tip);

    QCOMPARE(ids(HomeDerived::filtered(devices, search)), matches);
    const HomeDerived::Stats s = HomeDerived::stats(devices, kToday);
    QCOMPARE(s.total, devices.size());
    QCOMPARE(s.online, online);
    QCOMPARE(s.offline, offline);
    QCOMPARE(s.expiring, expiring);
    QCOMPARE(HomeDerived::tipTitle(s.expiring), tip);
    // The same day moved on: what counted as "in 7 days" is now 8 days off or already gone.
    if (expiring > 0)
        QVERIFY(HomeDerived::expiringCount(devices, kToday.addDays(30)) < expiring);
}

void TestHomeDerived::blankSearchKeepsTheListItself()
{
    // Both lists are const, so constData() compares the shared buffers without detaching either
    // one. Equal pointers mean the returned list still shares its storage with the input.
    const QList<DeviceItem> devices{phone(1), phone(2)};
    // Blanks and a line break alone count as no search, because the text is trimmed first.
    const QList<DeviceItem> out = HomeDerived::filtered(devices, QStringLiteral(" \n "));
    QCOMPARE(ids(out), (QList<qint64>{1, 2}));
    // No copy of 10,000 records for an empty search box.
    QVERIFY(out.constData() == devices.constData());
}

QTEST_GUILESS_MAIN(TestHomeDerived)
#include "tst_homederived.moc"

// The structure of the two legal documents: sections, paragraph counts, emphasis, the date line,
// the inserted names and the identity of sections and paragraphs.
#include "legal/LegalCopy.h"

#include <QSet>
#include <QTest>

using LegalCopy::Section;
// Paragraph position ("s.p") -> the names it carries in order.
using NameMap = QMap<QString, QString>;

namespace {
// Hands on the reference it gets, so the two accessors must return lists that outlive the call; a
// list returned by value would dangle here.
const QList<Section> &doc(bool privacy)
{
    return privacy ? LegalCopy::privacySections() : LegalCopy::termsSections();
}

// "s.p" positions (from 1) of the emphasised paragraphs.
QStringList strongPositions(const QList<Section> &sections)
{
    // Built in reading order, so the result can be compared as a list with the positions in the
    // table. The third paragraph of the first section (s = 0, p = 2) becomes "1.3".
    QStringList out;
    for (int s = 0; s < sections.size(); ++s) {
        for (int p = 0; p < sections[s].paras.size(); ++p) {
            if (sections[s].paras[p].strong)
                out.append(QStringLiteral("%1.%2").arg(s + 1).arg(p + 1));
        }
    }
    return out;
}
} // namespace

// Holds both documents to one set of checks, chosen by the "privacy" flag. Expected values are
// written out in the tables, so an edit of the legal text that adds, moves or re-emphasises a
// paragraph has to be matched here.
class TestLegal : public QObject
{
    Q_OBJECT

private slots:
    // The four columns belong together: paraCounts and titles have one entry for each section, and
    // the positions in strong depend on those counts. A new paragraph therefore changes its count
    // and shifts the later positions in its section.
    void structure_data()
    {
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<QList<int>>("paraCounts");
        QTest::addColumn<QStringList>("strong");
        QTest::addColumn<QStringList>("titles");

        // 8 sections with 28 paragraphs. The opening section has an empty title, so the number in
        // a heading is one less than the section's position: "三、使用规范" is section 4, and "4.7" is
        // the last of its seven paragraphs.
        QTest::newRow("terms") << false << QList<int>{4, 4, 3, 7, 4, 2, 1, 3}
                               << QStringList{QStringLiteral("1.3"), QStringLiteral("1.4"),
                                              QStringLiteral("2.1"), QStringLiteral("2.2"),
                                              QStringLiteral("3.2"), QStringLiteral("4.2"),
                                              QStringLiteral("4.3"), QStringLiteral("4.4"),
                                              QStringLiteral("4.7"), QStringLiteral("5.2"),
                                              QStringLiteral("5.3"), QStringLiteral("5.4"),
                                              QStringLiteral("7.1"), QStringLiteral("8.2")}
                               << QStringList{QString(),
                                              QStringLiteral("一、服务是什么"),
                                              QStringLiteral("二、账号"),
                                              QStringLiteral("三、使用规范"),
                                              QStringLiteral("四、费用、故障与数据"),
                                              QStringLiteral("五、知识产权与软件"),
                                              QStringLiteral("六、日志与隐私"),
                                              QStringLiteral("七、法律适用")};
        // 12 sections with 30 paragraphs. Three sections without a number come first, one of them
        // untitled, so the numbered headings lag three behind the position: "九" stands in section
        // 12, and "10.1" lies under "七、未成年人".
        QTest::newRow("privacy") << true << QList<int>{3, 1, 1, 3, 6, 1, 3, 4, 4, 1, 1, 2}
                                 << QStringList{QStringLiteral("1.3"),  QStringLiteral("4.3"),
                                                QStringLiteral("5.2"),  QStringLiteral("5.4"),
                                                QStringLiteral("5.5"),  QStringLiteral("5.6"),
                                                QStringLiteral("6.1"),  QStringLiteral("7.2"),
                                                QStringLiteral("8.4"),  QStringLiteral("9.2"),
                                                QStringLiteral("10.1"), QStringLiteral("11.1")}
                                 << QStringList{QString(),
                                                QStringLiteral("公司信息"),
                                                QStringLiteral("本政策将帮助您了解"),
                                                QStringLiteral("一、适用范围与定义"),
                                                QStringLiteral("二、我们如何收集与使用"),
                                                QStringLiteral("三、Cookie 及同类技术"),
                                                QStringLiteral("四、共享、转让与披露"),
                                                QStringLiteral("五、您的权利"),
                                                QStringLiteral("六、存储与保护"),
                                                QStringLiteral("七、未成年人"),
                                                QStringLiteral("八、更新"),
                                                QStringLiteral("九、联系我们与其他")};
    }

    // Gathers counts and titles in one pass while it checks the texts, then compares with the row.
    // A failed check ends the slot for that row, so later comparisons can rely on the earlier
    // ones.
    void structure()
    {
        QFETCH(bool, privacy);
        QFETCH(QList<int>, paraCounts);
        QFETCH(QStringList, strong);
        QFETCH(QStringList, titles);

        const QList<Section> &sections = doc(privacy);
        QList<int> counts;
        QStringList seenTitles;
        for (const Section &s : sections) {
            // size() is a qsizetype; the cast gives the list the same element type as the expected
            // column.
            counts.append(int(s.paras.size()));
            seenTitles.append(s.title);
            for (const LegalCopy::Para &p : s.paras) {
                // A blank paragraph has no text to show in a failure message, so the section's
                // title is printed instead.
                QVERIFY2(!p.text.trimmed().isEmpty(), qPrintable(s.title));
                // One entry is one paragraph. A line break inside a text would put two paragraphs
                // under one position and make the counts misleading.
                QVERIFY2(!p.text.contains(u'\n'), qPrintable(p.text));
            }
        }
        // Counts are compared first because emphasis is recorded by position: one paragraph too
        // many would also shift the strong list, and this message points at the cause.
        QCOMPARE(counts, paraCounts);
        QCOMPARE(seenTitles, titles);
        QCOMPARE(strongPositions(sections), strong);
    }

    // The date is pinned to one place: the first paragraph of the privacy policy, word for word
    // and without emphasis. A new effective date must be changed here too.
    void privacyOpensWithTheDateLine()
    {
        const LegalCopy::Para &first = LegalCopy::privacySections().first().paras.first();
        QCOMPARE(first.text, QStringLiteral("生效日期：2026年10月"));
        QVERIFY(!first.strong);
        // The agreement has no date paragraph of its own.
        for (const Section &s : LegalCopy::termsSections())
            for (const LegalCopy::Para &p : s.paras)
                QVERIFY(!p.text.contains(QStringLiteral("生效日期")));
    }

    // Where the company ("V") and product ("Z") names go, in reading order; every other
    // paragraph names neither (privacy 4.1 names the product in its own words).
    void insertedNames_data()
    {
        // Only paragraphs that carry a name get an entry. The letters repeat when a name does, so
        // "ZVZ" means product, company, product within one paragraph.
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<NameMap>("names");
        QTest::newRow("terms") << false
                               << NameMap{{QStringLiteral("1.1"), QStringLiteral("VZ")},
                                          {QStringLiteral("1.4"), QStringLiteral("Z")},
                                          {QStringLiteral("6.1"), QStringLiteral("V")},
                                          {QStringLiteral("7.1"), QStringLiteral("Z")},
                                          {QStringLiteral("8.2"), QStringLiteral("V")}};
        QTest::newRow("privacy") << true
                                 << NameMap{{QStringLiteral("1.2"), QStringLiteral("ZVZ")},
                                            {QStringLiteral("2.1"), QStringLiteral("V")},
                                            {QStringLiteral("4.1"), QStringLiteral("Z")},
                                            {QStringLiteral("12.1"), QStringLiteral("V")}};
    }

    // Derives the letters from the text of every paragraph and compares them with the table, so a
    // name that is missing, added, doubled or swapped shows up at its position.
    void insertedNames()
    {
        QFETCH(bool, privacy);
        QFETCH(NameMap, names);
        const QList<Section> &sections = doc(privacy);
        for (int s = 0; s < sections.size(); ++s) {
            for (int p = 0; p < sections[s].paras.size(); ++p) {
                const QString where = QStringLiteral("%1.%2").arg(s + 1).arg(p + 1);
                const QString &text = sections[s].paras[p].text;
                // The names as they occur, in order.
                QString found;
                // Tries both names at each character. Moving on by one after a match counts
                // nothing twice, since neither a capital V nor a capital Z occurs again inside the
                // two names.
                for (qsizetype i = 0; i < text.size(); ++i) {
                    if (text.mid(i).startsWith(LegalCopy::companyName))
                        found += u'V';
                    else if (text.mid(i).startsWith(LegalCopy::productName))
                        found += u'Z';
                }
                // value() gives an empty string for a position not in the map, so a paragraph
                // without an entry, such as terms 2.1, must contain neither name.
                QCOMPARE(found, names.value(where));
            }
        }
        // The documents' names are the sheet's constants.
        QCOMPARE(LegalCopy::companyName, QStringLiteral("Vantorel"));
        // Spelled out as literals because the scan above uses the same constants as its search
        // text and would follow a wrong name without noticing.
        QCOMPARE(LegalCopy::productName, QStringLiteral("Zelqora"));
        QCOMPARE(LegalCopy::documentTitle(privacy),
                 privacy ? QStringLiteral("Zelqora隐私保护政策") : QStringLiteral("Zelqora用户服务协议"));
    }

    // Sections and paragraphs are identified by their ids, so these must stay the same between
    // reads and must not repeat within a document.
    void identityIsStableAndUnique()
    {
        for (const bool privacy : {false, true}) {
            const QList<Section> first = doc(privacy);
            QCOMPARE(doc(privacy), first); // the same ids on every read
            // Sections and paragraphs share one set, so a paragraph may not reuse a section's id
            // either. The set starts anew for each document; uniqueness across the two is not
            // tested.
            QSet<QUuid> ids;
            int items = 0;
            for (const Section &s : first) {
                QVERIFY(!s.id.isNull());
                ids.insert(s.id);
                ++items;
                for (const LegalCopy::Para &p : s.paras) {
                    ids.insert(p.id);
                    ++items;
                }
            }
            // A set drops duplicates, so a repeated id makes it smaller than the number of items:
            // 8 + 28 = 36 for the terms and 12 + 30 = 42 for the policy.
            QCOMPARE(int(ids.size()), items);
        }
        // Equal text is not enough: a paragraph equals only itself or its copies.
        const LegalCopy::Para &para = LegalCopy::termsSections()[1].paras[0];
        // The copy takes the id along and so equals its source. After that nothing but the id
        // changes, which shows that the id takes part in the comparison.
        LegalCopy::Para twin = para;
        QCOMPARE(twin, para);
        twin.id = QUuid::createUuid();
        QVERIFY(!(twin == para));
    }
};

QTEST_GUILESS_MAIN(TestLegal)
#include "tst_legal.moc"

// The commerce page's pure rules: the wrapping flow, code splitting and shortening, labels.
#include "commerce/CommerceFlow.h"
#include "commerce/CommercePageModel.h"

#include <QTest>

using Sizes = QList<QSizeF>;
using Rects = QList<QRectF>;

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot it is named after then runs once per row, fetching the columns by name. A column's
// name and type must therefore match the QFETCH that reads it. The functions under test are
// static, so no page or model is built.
class TestCommerceFlow : public QObject
{
    Q_OBJECT
private slots:
    void flow_data()
    {
        QTest::addColumn<Sizes>("items");
        QTest::addColumn<qreal>("width"); // < 0: open
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<Rects>("rects"); // placed in (0,0,width,·); open width places on one row

        const qreal open = -1;
        // Two gaps for three children: 40 + 10 + 30 + 10 + 50 = 140. A gap after the last child
        // would make it 150.
        QTest::newRow("open width: one row, no trailing spacing")
            << Sizes{{40, 20}, {30, 20}, {50, 20}} << open << QSizeF(40 + 30 + 50 + 2 * 10, 20)
            << Rects{{0, 0, 40, 20}, {50, 0, 30, 20}, {90, 0, 50, 20}};
        // The first child never causes a break, or an empty row would come before it. The size
        // reports the limit of 100, although the child's rectangle keeps its full 150.
        QTest::newRow("child wider than the limit starts the row and sticks out")
            << Sizes{{150, 20}, {30, 20}} << qreal(100) << QSizeF(100, 20 + 10 + 20)
            << Rects{{0, 0, 150, 20}, {0, 30, 30, 20}};
        // 45 + 10 + 45 is exactly 100, so a row breaks only when the sum is greater than the
        // limit.
        QTest::newRow("an exact fit stays on the row")
            << Sizes{{45, 20}, {45, 20}} << qreal(100) << QSizeF(100, 20)
            << Rects{{0, 0, 45, 20}, {55, 0, 45, 20}};
        // The children alone take 91, but with the gap the row needs 46 + 10 + 45 = 101 and
        // breaks.
        QTest::newRow("the spacing counts for the next child")
            << Sizes{{46, 20}, {45, 20}} << qreal(100) << QSizeF(100, 50)
            << Rects{{0, 0, 46, 20}, {0, 30, 45, 20}};
        QTest::newRow("no children: open") << Sizes{} << open << QSizeF(0, 0) << Rects{};
        // A given width is reported back even when there is nothing to place.
        QTest::newRow("no children: given width") << Sizes{} << qreal(80) << QSizeF(80, 0) << Rects{};
        // 40 + 10 + 40 fills the 90, so each row takes two children. The first row is 30 tall,
        // which puts the second at 30 + 10 = 40. Shorter children stay at the top of their row.
        QTest::newRow("mixed heights: each row as tall as its tallest")
            << Sizes{{40, 10}, {40, 30}, {40, 20}, {40, 5}} << qreal(90) << QSizeF(90, 30 + 10 + 20)
            << Rects{{0, 0, 40, 10}, {50, 0, 40, 30}, {0, 40, 40, 20}, {50, 40, 40, 5}};
    }
    void flow()
    {
        QFETCH(Sizes, items);
        QFETCH(qreal, width);
        QFETCH(QSizeF, size);
        QFETCH(Rects, rects);
        const std::optional<qreal> w = width < 0 ? std::nullopt : std::optional<qreal>(width);
        QCOMPARE(CommerceFlow::sizeThatFits(items, w, 10), size);
        // Placement takes a rectangle and so has no open width. A very large one stands for it and
        // keeps the children on one row.
        const qreal placeWidth = width < 0 ? 1e9 : width;
        // The bounds have height 0, so row heights must come from the children alone.
        QCOMPARE(CommerceFlow::place(items, QRectF(0, 0, placeWidth, 0), 10), rects);
        // Placement starts at the bounds' corner.
        const Rects shifted = CommerceFlow::place(items, QRectF(7, 3, placeWidth, 0), 10);
        // The width is unchanged, so the row breaks must not move: a child at (50, 0) lands at
        // (57, 3).
        for (qsizetype i = 0; i < rects.size(); ++i)
            QCOMPARE(shifted.at(i), rects.at(i).translated(7, 3));
    }

    void splitRedeemCards_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("codes");
        // The second "A" is dropped and the first keeps its place. "a" stays because case counts.
        QTest::newRow("duplicates exact, empty pieces vanish")
            << QStringLiteral("A, a ,A;;B\n")
            << QStringList{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B")};
        // The blank line between K2 and K3 gives no code.
        QTest::newRow("CR LF lines") << QStringLiteral("K1\r\nK2\r\n\r\nK3")
                                     << QStringList{QStringLiteral("K1"), QStringLiteral("K2"),
                                                    QStringLiteral("K3")};
        QTest::newRow("tabs and lone CR")
            << QStringLiteral("\tX\rY\t") << QStringList{QStringLiteral("X"), QStringLiteral("Y")};
        // The full-width comma and semicolon do not separate, unlike their ASCII forms, so the
        // text stays one code.
        QTest::newRow("full-width comma joins")
            << QStringLiteral("AB，CD；EF") << QStringList{QStringLiteral("AB，CD；EF")};
        QTest::newRow("ideographic and no-break spaces are trimmed")
            << QStringLiteral("\u3000K9\u00a0,K8") << QStringList{QStringLiteral("K9"), QStringLiteral("K8")};
        // The result is an empty list, not a list holding one empty string.
        QTest::newRow("separators only") << QStringLiteral(" ,; \r\n\t ") << QStringList{};
    }
    void splitRedeemCards()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, codes);
        QCOMPARE(CommercePageModel::splitRedeemCards(text), codes);
    }

    // The sixty codes all differ, so only the limit can shorten the list. The first fifty stay in
    // order, CODE-0 to CODE-49.
    void splitStopsAtFifty()
    {
        QStringList sixty;
        for (int i = 0; i < 60; ++i)
            sixty << QStringLiteral("CODE-%1").arg(i);
        const QStringList codes = CommercePageModel::splitRedeemCards(sixty.join(QLatin1Char('\n')));
        QCOMPARE(codes, sixty.mid(0, 50));
    }

    void shownCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("10 characters whole") << QStringLiteral("ABCDEFGHIJ") << QStringLiteral("ABCDEFGHIJ");
        // The first five and the last four characters stay around the ellipsis, so FG drops out
        // and ten characters show.
        QTest::newRow("11 characters shortened")
            << QStringLiteral("ABCDEFGHIJK") << QStringLiteral("ABCDE…HIJK");
        // Emoji with a skin tone and a flag are one character each, though several UTF-16 units.
        QTest::newRow("10 perceived characters, more code units")
            << QStringLiteral("👍🏽🇨🇳ABCDEFGH") << QStringLiteral("👍🏽🇨🇳ABCDEFGH");
        // Two emoji and ABC make the first five, FGH and the flag the last four; D and E drop out.
        // Cutting by code unit could split a flag or part the skin tone from its hand.
        QTest::newRow("11 perceived characters, cut between characters")
            << QStringLiteral("👍🏽🇨🇳ABCDEFGH🇨🇳")
            << QStringLiteral("👍🏽🇨🇳ABC…FGH🇨🇳");
    }
    void shownCode()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QCOMPARE(CommercePageModel::shownCode(code), shown);
    }

    void labels()
    {
        Product p;
        p.proDays = 30;
        QCOMPARE(CommercePageModel::pkgLabel(p), QStringLiteral("30天"));
        p.giftDays = 5;
        QCOMPARE(CommercePageModel::pkgLabel(p), QStringLiteral("30天+赠5天"));
        // A negative gift is left out of the label like no gift at all.
        p.giftDays = -2;
        QCOMPARE(CommercePageModel::pkgLabel(p), QStringLiteral("30天"));

        QCOMPARE(CommercePageModel::badge(0), QStringLiteral("推荐"));
        QCOMPARE(CommercePageModel::badge(1), QStringLiteral("热销"));
        QCOMPARE(CommercePageModel::badge(3), QStringLiteral("优选"));
        // Index 4 gives the label of index 0 again.
        QCOMPARE(CommercePageModel::badge(4), QStringLiteral("推荐"));

        QCOMPARE(CommercePageModel::priceText(30), QStringLiteral("¥30"));
        // An amount with a fraction gets two decimals, a whole one gets none.
        QCOMPARE(CommercePageModel::priceText(12.5), QStringLiteral("¥12.50"));
        QCOMPARE(CommercePageModel::priceText(9.99), QStringLiteral("¥9.99"));
    }
};

QTEST_GUILESS_MAIN(TestCommerceFlow)
#include "tst_commerce_flow.moc"

// What a user's resize of a phone window comes to, without a window system: the phone's shape
// within its limits, the edges the resize held still, and the screen.
#include "windows/CastGeometry.h"

#include <QTest>

namespace {
const QMargins kFrame(1, 24, 1, 1); // a title bar and thin borders
const QRect kScreen(0, 0, 1920, 1080);

// The client rectangle a window manager gives for a drag of the grip's edges by `by` from
// `from`: the pointer stays on the screen, and the size within the limits, the edges opposite
// the dragged ones held.
QRect wmDrag(const QRect &from, const QString &grip, QPoint by, bool landscape)
{
    const QRect frame = from.marginsAdded(kFrame);
    int l = frame.left(), r = frame.right(), t = frame.top(), b = frame.bottom();
    const auto onScreen = [](int v, int lo, int hi) { return std::clamp(v, lo, hi); };
    if (grip.contains(u'l'))
        l = onScreen(l + by.x(), kScreen.left(), kScreen.right());
    if (grip.contains(u'r'))
        r = onScreen(r + by.x(), kScreen.left(), kScreen.right());
    if (grip.contains(u't'))
        t = onScreen(t + by.y(), kScreen.top(), kScreen.bottom());
    if (grip.contains(u'b'))
        b = onScreen(b + by.y(), kScreen.top(), kScreen.bottom());
    QRect now = QRect(QPoint(l, t), QPoint(r, b)).marginsRemoved(kFrame);
    const QSize least = CastGeometry::minContentSize(landscape);
    const QSize most = CastGeometry::maxContentSize(landscape);
    const int w = std::clamp(now.width(), least.width(), most.width());
    const int h = std::clamp(now.height(), least.height(), most.height());
    if (grip.contains(u'l'))
        now.setLeft(now.right() - w + 1);
    else
        now.setWidth(w);
    if (grip.contains(u't'))
        now.setTop(now.bottom() - h + 1);
    else
        now.setHeight(h);
    return now;
}

CastGeometry::Resized resize(const QRect &from, const QRect &now, bool landscape,
                             const QRect &screen = kScreen)
{
    return CastGeometry::resized({from, now, landscape, screen, kFrame});
}
} // namespace

class TstResizeRule : public QObject
{
    Q_OBJECT

private slots:
    void rule_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QRect>("from");
        QTest::addColumn<QRect>("now");
        QTest::addColumn<bool>("onScreen");
        QTest::addColumn<int>("viewW");
        QTest::addColumn<QRect>("client");
        const QRect start(100, 80, 390, 640); // view width 340
        const auto row = [](const char *name, bool landscape, QRect from, QRect now, bool onScreen, int viewW,
                            QRect client) {
            QTest::newRow(name) << landscape << from << now << onScreen << viewW << client;
        };
        // The shape by the dimension that changed more, rounded to an even view width.
        row("bottom edge 640 → 700", false, start, {100, 80, 390, 700}, false, 374, {100, 80, 424, 702});
        row("right edge → 450", false, start, {100, 80, 450, 640}, false, 400, {100, 80, 450, 748});
        row("right edge → 451 (even up)", false, start, {100, 80, 451, 640}, false, 402, {100, 80, 452, 752});
        row("too wide", false, start, {100, 80, 700, 640}, false, 520, {100, 80, 570, 960});
        row("too narrow", false, start, {100, 80, 200, 640}, false, 260, {100, 80, 310, 498});
        // Candidates 342 and 343.7 lie within 2 points: the width's, although the height changed more.
        row("2-point rule", false, start, {100, 80, 392, 647}, false, 342, {100, 80, 392, 644});
        row("tie: the width's", false, start, {100, 80, 400, 650}, false, 350, {100, 80, 400, 658});
        row("height changed more", false, start, {100, 80, 392, 740}, false, 396, {100, 80, 446, 740});
        const QRect turned(100, 80, 654, 376);
        row("landscape, width", true, turned, {100, 80, 700, 376}, false, 366, {100, 80, 702, 402});
        row("landscape, height", true, turned, {100, 80, 654, 420}, false, 384, {100, 80, 734, 420});
        row("landscape, unchanged", true, turned, turned, false, 340, turned);
        // The edges held still stay.
        row("left edge out: the right edge stays", false, start, {40, 80, 450, 640}, true, 400,
            {40, 80, 450, 748});
        row("top edge up: the bottom stays", false, {100, 200, 390, 640}, {100, 140, 390, 700}, true, 374,
            {100, 138, 424, 702});
        row("top-left corner: the bottom-right stays", false, {500, 300, 390, 640}, {440, 260, 450, 680},
            true, 400, {440, 192, 450, 748});
        // Where the shape by that dimension leaves the screen, the largest that fits.
        row("right edge out, the bottom to the screen's", false, {700, 320, 390, 640}, {700, 320, 570, 640},
            true, 406, {700, 320, 456, 758});
        row("right edge out, the bottom at the screen's already", false, {700, 439, 390, 640},
            {700, 439, 570, 640}, true, 340, {700, 439, 390, 640});
        row("top-left to the screen's corner from the least size", false, {800, 300, 310, 498},
            {540, 24, 570, 774}, true, 415, {645, 24, 465, 774});
        row("landscape, right edge out, the bottom to the screen's", true, {300, 700, 654, 376},
            {300, 700, 974, 376}, true, 343, {300, 700, 660, 379});
        row("landscape, right edge out with room", true, {300, 500, 654, 376}, {300, 500, 974, 376}, true,
            520, {300, 500, 974, 556});
        // A window beyond the screen's edge may stay as far out as it was.
        row("left of the screen, right edge in", false, {-100, 100, 390, 640}, {-100, 100, 350, 640}, true,
            300, {-100, 100, 350, 570});
        // At the limits.
        row("below the least", false, {700, 200, 310, 498}, {700, 200, 250, 498}, true, 260,
            {700, 200, 310, 498});
        row("past the largest", false, {100, 50, 570, 960}, {100, 50, 700, 960}, true, 520,
            {100, 50, 570, 960});
        // From a frame that did not have the shape (tiled): changes count from that frame.
        row("tiled, corner in below the least", false, {1, 24, 638, 515}, {1, 24, 538, 395}, true, 260,
            {1, 24, 310, 498});
        row("tiled, right edge in", false, {1, 24, 638, 515}, {1, 24, 538, 515}, true, 488,
            {1, 24, 538, 904});
    }

    void rule()
    {
        QFETCH(bool, landscape);
        QFETCH(QRect, from);
        QFETCH(QRect, now);
        QFETCH(bool, onScreen);
        QFETCH(int, viewW);
        QFETCH(QRect, client);
        const CastGeometry::Resized r = resize(from, now, landscape, onScreen ? kScreen : QRect());
        QCOMPARE(r.viewW, viewW);
        QCOMPARE(r.client, client);
    }

    // Every edge and corner, both orientations, grown and shrunk by small and large amounts (some
    // past the screen's edges), from the least, a middle and the largest size, in the middle of
    // the screen and against each of its edges and corners.
    void everyDragKeepsTheRule()
    {
        const QStringList grips{QStringLiteral("l"),  QStringLiteral("r"),  QStringLiteral("t"),
                                QStringLiteral("b"),  QStringLiteral("tl"), QStringLiteral("tr"),
                                QStringLiteral("bl"), QStringLiteral("br")};
        int cases = 0;
        for (bool landscape : {false, true}) {
            for (int startW : {260, 340, 520}) {
                const QSize size = CastGeometry::contentSize(startW, landscape);
                const QSize frame = size.grownBy(kFrame);
                const int xs[] = {kScreen.left() + kFrame.left(), (kScreen.width() - frame.width()) / 2,
                                  kScreen.right() + 1 - frame.width() + kFrame.left()};
                const int ys[] = {kScreen.top() + kFrame.top(), (kScreen.height() - frame.height()) / 2,
                                  kScreen.bottom() + 1 - frame.height() + kFrame.top()};
                for (int x : xs) {
                    for (int y : ys) {
                        const QRect from(QPoint(x, y), size);
                        if (!kScreen.contains(from.marginsAdded(kFrame)))
                            continue; // taller than the screen
                        for (const QString &grip : grips) {
                            for (int d : {-700, -120, -7, 9, 150, 900}) {
                                for (int e : {-1, 1}) {
                                    const QPoint by(d, e * d * 3 / 4);
                                    const QRect now = wmDrag(from, grip, by, landscape);
                                    check(from, now, grip, landscape, startW);
                                    ++cases;
                                }
                            }
                        }
                    }
                }
            }
        }
        QVERIFY(cases > 2000);
    }

private:
    void check(const QRect &from, const QRect &now, const QString &grip, bool landscape, int startW)
    {
        const CastGeometry::Resized r = resize(from, now, landscape);
        const QString at =
            QStringLiteral("%1 %2 from %3,%4 %5×%6 to %7,%8 %9×%10: %11,%12 %13×%14")
                .arg(landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"), grip)
                .arg(from.x())
                .arg(from.y())
                .arg(from.width())
                .arg(from.height())
                .arg(now.x())
                .arg(now.y())
                .arg(now.width())
                .arg(now.height())
                .arg(r.client.x())
                .arg(r.client.y())
                .arg(r.client.width())
                .arg(r.client.height());
        // The shape, within the limits.
        QVERIFY2(r.viewW >= CastGeometry::kViewMinW && r.viewW <= CastGeometry::kViewMaxW, qPrintable(at));
        QVERIFY2(r.client.size() == CastGeometry::contentSize(r.viewW, landscape), qPrintable(at));
        // The edges the window manager held still (a dragged edge may stop at the screen's edge):
        // the right one when only the left moved, else the left; the bottom one when only the top
        // moved, else the top.
        const bool l = now.left() != from.left(), t = now.top() != from.top();
        QVERIFY2(l ? r.client.right() == from.right() : r.client.left() == from.left(), qPrintable(at));
        QVERIFY2(t ? r.client.bottom() == from.bottom() : r.client.top() == from.top(), qPrintable(at));
        // On the screen.
        QVERIFY2(kScreen.contains(r.client.marginsAdded(kFrame)), qPrintable(at));
        // Never undone: grown where the drag grew, shrunk where it shrank.
        const int dw = now.width() - from.width(), dh = now.height() - from.height();
        if (dw >= 0 && dh >= 0)
            QVERIFY2(r.viewW >= startW, qPrintable(at));
        if (dw <= 0 && dh <= 0)
            QVERIFY2(r.viewW <= startW, qPrintable(at));
        // The largest that fits where it is not the dimension's own.
        const CastGeometry::Resized unbounded = resize(from, now, landscape, QRect());
        QVERIFY2(r.viewW <= unbounded.viewW, qPrintable(at));
        if (r.viewW == unbounded.viewW)
            QVERIFY2(r.viewW % 2 == 0, qPrintable(at));
        else {
            const QSize larger = CastGeometry::contentSize(r.viewW + 1, landscape);
            const QRect next(QPoint(l ? r.client.right() + 1 - larger.width() : r.client.left(),
                                    t ? r.client.bottom() + 1 - larger.height() : r.client.top()),
                             larger);
            QVERIFY2(!kScreen.contains(next.marginsAdded(kFrame)), qPrintable(at));
        }
    }
};

QTEST_GUILESS_MAIN(TstResizeRule)
#include "tst_resizerule.moc"

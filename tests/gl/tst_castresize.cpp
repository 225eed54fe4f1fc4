// A person's resizes of phone windows one after another, with the real pointer under the window
// manager: a drag a second after another, drags from the least size after a move by the title
// bar, tiled windows resized by hand, and seeded random sequences of drags, moves, turns, tiles
// and grids. After every step the window has the phone's shape within its limits, the edges the
// drag held still are where they were, its frame is on the screen, and it asks for nothing more.
#include "CastDesk.h"
#include "TestWindowManager.h"

#include "windows/CastGeometry.h"
#include "windows/CastPointer.h"
#include "windows/CastWindowManager.h"
#include "windows/CloudPhoneWindowController.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

namespace {
constexpr int kWait = kDeskWait;
constexpr int kStill = 2;     // points an edge held still may move
constexpr int kQuietMs = 700; // past every wait of the window's own: nothing asked after it

struct Step
{
    enum Kind
    {
        drag, // grip, by
        move, // by the title bar
        turn,
        tile,  // with `count` windows open, the first the one looked at
        grid,  // cols × rows, of the one window
        pause, // by.x() milliseconds
        place, // the frame's bottom-left put at by by the program (a starting place)
    };
    Kind kind = drag;
    QString grip; // l, r, t, b or a corner of two
    QPoint by;
    int cols = 1, rows = 1;
    // Only for the rows that say so: where the frame's edge ends (-1: not looked at).
    int bottomAt = -1;
    bool mustResize = true; // a drag that the window manager must act on (random ones may not)

    QString text() const
    {
        switch (kind) {
        case drag:
            return QStringLiteral("drag %1 by %2,%3").arg(grip).arg(by.x()).arg(by.y());
        case move:
            return QStringLiteral("move by %1,%2").arg(by.x()).arg(by.y());
        case turn:
            return QStringLiteral("turn");
        case tile:
            return QStringLiteral("tile");
        case grid:
            return QStringLiteral("grid %1×%2").arg(cols).arg(rows);
        case pause:
            return QStringLiteral("pause %1 ms").arg(by.x());
        case place:
            return QStringLiteral("placed with its bottom-left at %1,%2").arg(by.x()).arg(by.y());
        }
        return {};
    }
};

Step dragStep(const char *grip, QPoint by)
{
    return {Step::drag, QString::fromLatin1(grip), by};
}

QList<DeviceItem> phones(int n)
{
    QList<DeviceItem> out;
    for (int i = 0; i < n; ++i) {
        DeviceItem d;
        d.id = 200001 + i;
        out << d;
    }
    return out;
}

int right(const QRect &r)
{
    return r.x() + r.width();
}

int bottom(const QRect &r)
{
    return r.y() + r.height();
}
} // namespace

class TstCastResize : public QObject
{
    Q_OBJECT

    CastWindowManager *m = CastWindowManager::shared();
    TestWindowManager m_wm;
    Ticket m_ticket{Role::personal, QStringLiteral("https://resize.invalid/backend"), QStringLiteral("t"),
                    QStringLiteral("demo")};

    CloudPhoneWindowController *window(qint64 id) const
    {
        return dynamic_cast<CloudPhoneWindowController *>(m->controller(id));
    }

    static bool framed(QWidget *w)
    {
        return w->windowHandle() && w->windowHandle()->frameMargins().top() > 0;
    }

    // Opens `count` windows, the first at frame position `at`, settled in the phone's shape; null
    // with the reason in *why.
    CloudPhoneWindowController *openAt(QPoint at, WmBarrier &wm, int count, QString *why)
    {
        CloudPhoneWindowController *w = nullptr;
        for (const DeviceItem &d : phones(count)) {
            auto *opened =
                dynamic_cast<CloudPhoneWindowController *>(m->openReturning(m_ticket, d, {}, true));
            if (!opened || !QTest::qWaitForWindowExposed(opened) ||
                !waitUntil([opened] { return framed(opened); }, kWait)) {
                *why = QStringLiteral("window %1 not shown").arg(d.id);
                return nullptr;
            }
            if (!w)
                w = opened;
        }
        w->move(at);
        if (!settle(w, wm) || !waitUntil([&] { return frameRect(w).topLeft() == at; }, kWait)) {
            *why =
                QStringLiteral("frame at %1, not %2,%3").arg(rectText(frameRect(w))).arg(at.x()).arg(at.y());
            return nullptr;
        }
        // Looked at on top of the others.
        w->raise();
        w->activateWindow();
        if (!settle(w, wm)) {
            *why = QStringLiteral("the window manager did not answer");
            return nullptr;
        }
        return w;
    }

    // Performs one step on the window and checks what it left; false with the reason in *why.
    bool perform(CloudPhoneWindowController *w, const Step &step, DeskHand &hand, WmBarrier &wm, bool &tiled,
                 QString *why)
    {
        const QRect area = availableArea();
        const QRect before = frameRect(w);
        const int viewBefore = w->viewW();
        const bool wasTiled = tiled;
        QList<QRect> held; // the window manager's frames during a drag
        switch (step.kind) {
        case Step::drag:
            held = hand.drag(w, step.grip, step.by);
            break;
        case Step::move: {
            // Kept on the screen: the checks want the frame there.
            const QPoint by(std::clamp(step.by.x(), area.x() - before.x(), right(area) - right(before)),
                            std::clamp(step.by.y(), area.y() - before.y(), bottom(area) - bottom(before)));
            hand.drag(w, QString(), by);
            break;
        }
        case Step::turn:
            w->setLandscape(!w->landscape());
            tiled = false;
            break;
        case Step::tile:
            m->tile();
            tiled = true;
            break;
        case Step::grid: {
            QString text;
            m->openGrid(
                {m_ticket, phones(1), step.cols, step.rows, {}, nullptr, {}, [&text](const QString &t) {
                     text = t;
                 }});
            tiled = false;
            break;
        }
        case Step::pause:
            QTest::qWait(step.by.x());
            return true;
        case Step::place:
            w->move(step.by.x(), step.by.y() - before.height());
            break;
        }
        if (!wm.pass(kWait) || !settle(w, wm)) {
            *why = QStringLiteral("the window manager did not answer");
            return false;
        }
        const bool resized =
            step.kind == Step::drag && !held.isEmpty() && held.last().size() != before.size();
        if (step.kind == Step::drag && step.mustResize && !resized) {
            *why = QStringLiteral("the window manager resized nothing");
            return false;
        }
        if (resized)
            tiled = false;
        // The window's own answer, then nothing more of its own for a while.
        if (tiled) {
            const QRect cell = CastGeometry::tileFrame(area, int(m->controllerIds().size()), 0);
            if (!waitUntil([&] { return frameRect(w) == cell; }, kWait)) {
                *why = QStringLiteral("tiled frame %1, cell %2").arg(rectText(frameRect(w)), rectText(cell));
                return false;
            }
        } else if (!waitUntil([&] { return inPhoneShape(w, w->landscape(), why); }, kWait)) {
            return false;
        }
        FrameLog log(w);
        for (int round = 0; round < 2; ++round) {
            QTest::qWait(kQuietMs / 2);
            if (!settle(w, wm)) {
                *why = QStringLiteral("the window manager did not answer");
                return false;
            }
        }
        if (log.frames().size() != 1) {
            QStringList frames;
            for (const QRect &f : log.frames())
                frames << rectText(f);
            *why = QStringLiteral("asked again after it settled: ") + frames.join(QStringLiteral(" | "));
            return false;
        }

        const QRect after = frameRect(w);
        const bool landscape = w->landscape();
        if (!tiled) {
            if (!inPhoneShape(w, landscape, why))
                return false;
            if (w->viewW() < CastGeometry::kViewMinW || w->viewW() > CastGeometry::kViewMaxW) {
                *why = QStringLiteral("view width %1").arg(w->viewW());
                return false;
            }
            if (w->minimumSize() != CastGeometry::minContentSize(landscape) ||
                w->maximumSize() != CastGeometry::maxContentSize(landscape)) {
                *why = QStringLiteral("limits %1×%2 to %3×%4")
                           .arg(w->minimumSize().width())
                           .arg(w->minimumSize().height())
                           .arg(w->maximumSize().width())
                           .arg(w->maximumSize().height());
                return false;
            }
        }
        if (!area.contains(after)) {
            *why = QStringLiteral("frame %1 leaves the screen %2").arg(rectText(after), rectText(area));
            return false;
        }
        if (!resized)
            return true;

        // The edges the window manager held still stay where they were: the right one where only
        // the left moved, else the left one; the bottom one where only the top moved, else the top
        // one. (A dragged edge may not move: it stops at the screen's edge and at the limits.)
        const QRect last = held.last();
        const bool l = last.x() != before.x(), r = right(last) != right(before), t = last.y() != before.y(),
                   b = bottom(last) != bottom(before);
        const auto edgeHeld = [&](const char *name, int was, int is) {
            if (std::abs(was - is) <= kStill)
                return true;
            *why = QStringLiteral("%1 edge %2 → %3: %4 → %5")
                       .arg(QString::fromLatin1(name))
                       .arg(was)
                       .arg(is)
                       .arg(rectText(before), rectText(after));
            return false;
        };
        if (!(l && !r ? edgeHeld("right", right(before), right(after))
                      : edgeHeld("left", before.x(), after.x())))
            return false;
        if (!(t && !b ? edgeHeld("bottom", bottom(before), bottom(after))
                      : edgeHeld("top", before.y(), after.y())))
            return false;
        // Within one step of the shape's height (view widths are even).
        if (step.bottomAt >= 0 && std::abs(bottom(after) - step.bottomAt) > 4) {
            *why = QStringLiteral("bottom at %1, not %2: %3")
                       .arg(bottom(after))
                       .arg(step.bottomAt)
                       .arg(rectText(after));
            return false;
        }
        if (wasTiled)
            return true;
        // Never undone: a drag that grew (or shrank) every dimension it took grows (or shrinks)
        // the window, where its shape one step larger fits on the screen with the edges held.
        const int dw = last.width() - before.width();
        const int dh = last.height() - before.height();
        const bool grew = (dw >= 6 || dh >= 6) && dw >= 0 && dh >= 0;
        const bool shrank = (dw <= -6 || dh <= -6) && dw <= 0 && dh <= 0;
        const QSize margins = before.size() - CastGeometry::contentSize(viewBefore, landscape);
        const QSize larger = CastGeometry::contentSize(viewBefore + 2, landscape) + margins;
        const QRect largerAt(QPoint(l && !r ? right(before) - larger.width() : before.x(),
                                    t && !b ? bottom(before) - larger.height() : before.y()),
                             larger);
        const bool room = viewBefore < CastGeometry::kViewMaxW && area.contains(largerAt);
        if (grew && room && w->viewW() <= viewBefore) {
            *why = QStringLiteral("the drag to %1 grew nothing: %2 → %3")
                       .arg(rectText(last), rectText(before), rectText(after));
            return false;
        }
        if (shrank && viewBefore > CastGeometry::kViewMinW && w->viewW() >= viewBefore) {
            *why = QStringLiteral("the drag to %1 shrank nothing: %2 → %3")
                       .arg(rectText(last), rectText(before), rectText(after));
            return false;
        }
        return true;
    }

    // Runs the steps one after another on a window opened at `at`; fails naming the step.
    void runSteps(const QList<Step> &steps, QPoint at, int windows, const QString &label)
    {
        DeskHand hand;
        QVERIFY2(hand.ok(), "no XTEST on this display");
        WmBarrier wm;
        QVERIFY2(wm.ready(kWait), "the window manager did not take the test's own window");
        hand.pointer().moveTo({availableArea().center().x(), 4}); // away from where the window will be
        QString why;
        CloudPhoneWindowController *w = openAt(at, wm, windows, &why);
        QVERIFY2(w, qPrintable(why));
        bool tiled = false;
        QStringList done;
        const bool hidden = CastPointer::buttons() == CastPointer::Buttons::unknown;
        for (const Step &step : steps) {
            // Where the button cannot be seen, only a second without sizes tells one drag from the
            // next: a person's drags come that far apart.
            if (hidden && step.kind == Step::drag && hand.sinceRelease() >= 0)
                QTest::qWait(int(std::max<qint64>(0, 1100 - hand.sinceRelease())));
            const QString before = rectText(frameRect(w));
            const bool ok = perform(w, step, hand, wm, tiled, &why);
            done << step.text() + QStringLiteral(" from ") + before;
            QVERIFY2(ok, qPrintable(QStringLiteral("%1, step %2 (%3): %4\nsteps: %5")
                                        .arg(label)
                                        .arg(done.size())
                                        .arg(step.text(), why, done.join(QStringLiteral("; ")))));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_wm.start(), qPrintable(m_wm.errorText()));
        useStillWindows(m);
    }

    void cleanup()
    {
        CastPointer::setStateHidden(false);
        m->closeAll();
        QTest::qWait(50); // the closed windows' clean-ups
    }

    void cleanupTestCase() { m->setWindowFactory({}); }

    // A drag a second after another: shrunk by a corner to the least size, then an edge or a
    // corner taken out again.
    void dragAfterDrag_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<bool>("hidden");
        const Step shrink = dragStep("br", {-200, -300});
        const Step second{Step::pause, {}, {1000, 0}};
        for (bool hidden : {false, true}) {
            for (const auto &[grip, by] :
                 std::initializer_list<std::pair<const char *, QPoint>>{{"r", {200, 0}},
                                                                        {"l", {-200, 0}},
                                                                        {"b", {0, 200}},
                                                                        {"t", {0, -200}},
                                                                        {"br", {200, 200}},
                                                                        {"tl", {-150, -150}}}) {
                const Step out = dragStep(grip, by);
                QTest::addRow("%s out%s", grip, hidden ? " hidden" : "")
                    << QList<Step>{shrink, second, out} << hidden;
            }
        }
    }

    void dragAfterDrag()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(bool, hidden);
        CastPointer::setStateHidden(hidden);
        runSteps(steps, {700, 260}, 1, QString::fromLatin1(QTest::currentDataTag()));
    }

    // A right edge taken out by 200 where the bottom cannot follow that far: the largest shape
    // that fits, its bottom at the screen's bottom, not the size it started from.
    void dragWhereTheOtherCannotFollow()
    {
        Step out = dragStep("r", {200, 0});
        out.bottomAt = bottom(availableArea());
        // 390 × 640, its frame's bottom 120 points above the screen's.
        runSteps({{Step::place, {}, {700, bottom(availableArea()) - 120}}, out}, {700, 200}, 1,
                 QStringLiteral("right edge out"));
    }

    // Shrunk by a corner to the least size, moved by the title bar to the middle of the screen,
    // then a corner taken to the screen's corner: the opposite corner stays where it was.
    void cornerToTheScreenAfterAMove_data()
    {
        QTest::addColumn<QString>("grip");
        for (const char *grip : {"tl", "tr", "bl", "br"})
            QTest::newRow(grip) << QString::fromLatin1(grip);
    }

    void cornerToTheScreenAfterAMove()
    {
        QFETCH(QString, grip);
        const QRect area = availableArea();
        // The pointer's way to the screen's corner from the frame's corner once moved; the shrunk
        // window (its frame about 312 × 522) moved to the middle.
        const QPoint middle(area.center().x() - 156, area.center().y() - 261);
        QList<Step> steps{dragStep("br", {-200, -300}), {Step::move, {}, {}}};
        steps[1].by = middle - QPoint(700, 260); // from where the window opens
        const bool l = grip.contains(u'l'), t = grip.contains(u't');
        // Far past the corner: the pointer stops at the screen's edges.
        steps << dragStep(grip.toLatin1().constData(), {l ? -2000 : 2000, t ? -2000 : 2000});
        runSteps(steps, {700, 260}, 1, grip);
    }

    // Five tiled windows, the first resized by hand: a corner in, a corner out, an edge in. It
    // leaves the tile at the first and keeps the phone's shape and limits from then on.
    void tiledThenResized()
    {
        runSteps(
            {{Step::tile}, dragStep("br", {-100, -120}), dragStep("br", {150, 150}), dragStep("r", {-60, 0})},
            {100, 100}, 5, QStringLiteral("tiled"));
    }

    // Seeded sequences of 40 steps: drags of every edge and corner by random amounts (some past
    // the screen's edges), moves by the title bar, turns, tiles and grids.
    void randomSequence_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("hidden");
        for (quint32 seed : {1u, 2u, 3u})
            QTest::addRow("seed %u", seed) << seed << false;
        QTest::addRow("seed 4, button hidden") << 4u << true;
    }

    void randomSequence()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, hidden);
        CastPointer::setStateHidden(hidden);
        QRandomGenerator random(seed);
        const QStringList grips{QStringLiteral("l"),  QStringLiteral("r"),  QStringLiteral("t"),
                                QStringLiteral("b"),  QStringLiteral("tl"), QStringLiteral("tr"),
                                QStringLiteral("bl"), QStringLiteral("br")};
        const auto amount = [&random] { return random.bounded(-450, 451); };
        QList<Step> steps;
        while (steps.size() < 40) {
            const int pick = random.bounded(100);
            if (pick < 60) {
                const QString grip = grips[random.bounded(int(grips.size()))];
                const bool h = grip.contains(u'l') || grip.contains(u'r');
                const bool v = grip.contains(u't') || grip.contains(u'b');
                Step drag{Step::drag, grip, {h ? amount() : 0, v ? amount() : 0}};
                drag.mustResize = false; // an edge at the screen's edge taken outwards stays
                steps << drag;
            } else if (pick < 75) {
                steps << Step{Step::move, {}, {amount(), amount()}};
            } else if (pick < 85) {
                steps << Step{Step::turn};
            } else if (pick < 92) {
                steps << Step{Step::tile};
            } else {
                Step grid{Step::grid};
                grid.cols = random.bounded(1, 6);
                grid.rows = random.bounded(1, 5);
                steps << grid;
            }
        }
        runSteps(steps, {600, 200}, 1, QStringLiteral("seed %1").arg(seed));
    }
};

QTEST_MAIN(TstCastResize)
#include "tst_castresize.moc"

// Phone windows on an X display with a window manager, so frames are real: size limits and the
// user's resizes, the rail at every allowed size, grids (with turned windows, and their alert),
// tiles and rotations kept on the screen, quick turns, and drags of the real pointer on every
// edge and corner of the frame, with the mouse buttons' state seen and hidden.
#include "CastDesk.h"
#include "TestWindowManager.h"

#include "windows/CastControls.h"
#include "windows/CastGeometry.h"
#include "windows/CastPointer.h"
#include "windows/CastWindowManager.h"
#include "windows/CloudPhoneWindowController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {
constexpr int kWait = kDeskWait;

QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

QList<DeviceItem> phones(int n)
{
    QList<DeviceItem> out;
    for (int i = 0; i < n; ++i) {
        DeviceItem d;
        d.id = 100001 + i;
        out << d;
    }
    return out;
}

// The touches a phone view hands its delegate.
class TouchLog : public QObject, public DizIdoroPhoneViewDelegate
{
public:
    void cloudPhone(QObject *, const QString &touch, int, int, int) override { seen << touch; }
    QStringList seen;
};

// Every size a window takes on, the window system's and its own.
class SizeLog : public QObject
{
public:
    explicit SizeLog(QWidget *w) { w->installEventFilter(this); }
    QList<QSize> sizes;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            sizes << static_cast<QResizeEvent *>(e)->size();
        return false;
    }
};

// Calls back for every resize event a window gets.
class ResizeWatch : public QObject
{
public:
    ResizeWatch(QWidget *w, std::function<void(const QResizeEvent *)> seen) : m_seen(std::move(seen))
    {
        w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            m_seen(static_cast<QResizeEvent *>(e));
        return false;
    }

private:
    std::function<void(const QResizeEvent *)> m_seen;
};

bool framesApart(const QList<CloudPhoneWindowController *> &windows, const QRect &area, QString *why)
{
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const QRect f = windows[i]->frameGeometry();
        if (!area.contains(f)) {
            *why = QStringLiteral("window %1 at %2,%3 %4×%5 leaves the screen")
                       .arg(i).arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
            return false;
        }
        for (qsizetype j = 0; j < i; ++j) {
            if (f.intersects(windows[j]->frameGeometry())) {
                *why = QStringLiteral("windows %1 and %2 overlap").arg(j).arg(i);
                return false;
            }
        }
    }
    return true;
}

// The text a grid reports at once ("<later>" while it asks first).
QString gridText(CastWindowManager *m, const Ticket &ticket, const QList<DeviceItem> &devices, int cols, int rows)
{
    QString text = QStringLiteral("<later>");
    m->openGrid({ticket, devices, cols, rows, {}, nullptr, {}, [&text](const QString &t) { text = t; }});
    return text;
}
} // namespace

class TstCastPlacement : public QObject
{
    Q_OBJECT

    CastWindowManager *m = CastWindowManager::shared();
    TestWindowManager m_wm;
    Ticket m_ticket{Role::personal, QStringLiteral("https://placement.invalid/backend"), QStringLiteral("t"),
                    QStringLiteral("demo")};

    CloudPhoneWindowController *open(qint64 id = 100001)
    {
        DeviceItem d;
        d.id = id;
        return dynamic_cast<CloudPhoneWindowController *>(m->openReturning(m_ticket, d, {}, true));
    }

    QList<CloudPhoneWindowController *> windows() const
    {
        QList<CloudPhoneWindowController *> out;
        for (qint64 id : m->controllerIds())
            out << dynamic_cast<CloudPhoneWindowController *>(m->controller(id));
        return out;
    }

    // The rotation's geometry, without its command to the phone.
    static void turn(CloudPhoneWindowController *w) { w->setLandscape(!w->landscape()); }

    static bool framed(QWidget *w) { return w->windowHandle() && w->windowHandle()->frameMargins().top() > 0; }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_wm.start(), qPrintable(m_wm.errorText()));
        useStillWindows(m);
    }

    void cleanup()
    {
        m->closeAll();
        QTest::qWait(50); // the closed windows' clean-ups
    }

    void cleanupTestCase() { m->setWindowFactory({}); }

    // The limits of both orientations are on the window; a resize asked for past them stops there.
    void sizeLimits()
    {
        CloudPhoneWindowController *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), kWait);
        QCOMPARE(w->minimumSize(), QSize(310, 498));
        QCOMPARE(w->maximumSize(), QSize(570, 960));
        SizeLog log(w);
        externalResize(w, QSize(900, 1040));
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), QSize(570, 960), kWait);
        externalResize(w, QSize(200, 300));
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), QSize(310, 498), kWait);
        for (QSize s : log.sizes)
            QVERIFY2(s.width() >= 310 && s.height() >= 498 && s.width() <= 570 && s.height() <= 960,
                     qPrintable(QStringLiteral("%1×%2").arg(s.width()).arg(s.height())));

        // A turn sets the other orientation's limits once the window has its new size.
        turn(w);
        QTRY_COMPARE_WITH_TIMEOUT(w->minimumSize(), QSize(512, 296), kWait);
        QCOMPARE(w->maximumSize(), QSize(974, 556));
        QCOMPARE(w->size(), QSize(512, 296));
        turn(w);
        QTRY_COMPARE_WITH_TIMEOUT(w->minimumSize(), QSize(310, 498), kWait);
        QCOMPARE(w->maximumSize(), QSize(570, 960));
        QCOMPARE(w->size(), QSize(310, 498));
    }

    // A resize the window did not ask for keeps the phone's shape at once, also right after the
    // window set a size of its own.
    void userResizeSnapsAtOnce_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("settled");
        QTest::newRow("just opened") << "open" << QSize(390, 700) << QSize(424, 702);
        QTest::newRow("just rotated") << "rotate" << QSize(700, 376) << QSize(702, 402);
        QTest::newRow("just placed in a grid") << "grid" << QSize(310, 560) << QSize(344, 560);
        QTest::newRow("just tiled") << "tile" << QSize(1000, 900) << QSize(570, 960);
    }

    void userResizeSnapsAtOnce()
    {
        QFETCH(QString, before);
        QFETCH(QSize, asked);
        QFETCH(QSize, settled);
        CloudPhoneWindowController *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), kWait);
        if (before == QLatin1String("rotate"))
            turn(w);
        else if (before == QLatin1String("grid"))
            QCOMPARE(gridText(m, m_ticket, phones(1), 3, 2), S(u"已网格开画 1 台（3×2）"));
        else if (before == QLatin1String("tile"))
            m->tile();
        externalResize(w, asked);
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), settled, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(w->minimumSize(), CastGeometry::minContentSize(w->landscape()), kWait);
        QCOMPARE(w->maximumSize(), CastGeometry::maxContentSize(w->landscape()));
        QCOMPARE(w->size(), settled);
    }

    // Tiling sets frames past the limits; the next user resize brings them back.
    void tilingLiftsTheLimits()
    {
        CloudPhoneWindowController *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), kWait);
        m->tile();
        QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry(), availableArea(), kWait);
        QVERIFY(w->tiled());
        QVERIFY(w->width() > 570);
    }

    // Every rail button lies whole inside the rail and answers a click at its centre, at the
    // smallest, the default and the largest size of both orientations.
    void railReachable_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("viewW");
        for (bool landscape : {false, true}) {
            for (int w : {260, 340, 520})
                QTest::addRow("%s %d", landscape ? "landscape" : "portrait", w) << landscape << w;
        }
    }

    void railReachable()
    {
        QFETCH(bool, landscape);
        QFETCH(int, viewW);
        CloudPhoneWindowController *w = open();
        if (landscape)
            turn(w);
        w->applyContentSize(viewW);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), CastGeometry::contentSize(viewW, landscape), kWait);
        const QRect rail(w->width() - CastGeometry::kPanelW, CastGeometry::kTopH, CastGeometry::kPanelW,
                         w->height() - CastGeometry::kTopH);
        QList<QRect> taken;
        for (CastRailButton *b : w->railButtons()) {
            const QRect r(b->mapTo(w, QPoint(0, 0)), b->size());
            QVERIFY2(b->isVisible() && rail.contains(r), qPrintable(b->text()));
            QCOMPARE(w->childAt(r.center()), b);
            for (const QRect &other : taken)
                QVERIFY2(!other.intersects(r), qPrintable(b->text()));
            taken << r;
        }
    }

    // 3 × 2 and 5 × 4 on 1920 × 1080: every frame, title bar included, on the screen, none over
    // another; the 5 × 4 grid opens the two rows that fit and says so, over the windows too.
    void gridOnTheScreen_data()
    {
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("opened");
        QTest::newRow("3×2") << 3 << 2 << 6 << S(u"已网格开画 6 台（3×2）") << 6;
        QTest::newRow("5×4") << 5 << 4 << 20 << S(u"勾了 20 台，按 5×2 打开 10 台") << 10;
    }

    void gridOnTheScreen()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(int, opened);
        QCOMPARE(availableArea(), QRect(0, 0, 1920, 1080));
        // Phones left out: the alert with the text is seen over the windows just opened (they
        // cover the page whose banner shows it too), and answered.
        QString alerted;
        bool onTop = false;
        QTimer watch;
        const QDeadlineTimer deadline(kWait);
        connect(&watch, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->buttons().isEmpty())
                return;
            // Once every window is up (a window that comes up late asks to be the active one).
            const QList<CloudPhoneWindowController *> all = windows();
            const int boxAt = stackIndex(box);
            onTop = framed(box) && std::all_of(all.begin(), all.end(), [boxAt](CloudPhoneWindowController *w) {
                        return framed(w) && stackIndex(w) < boxAt;
                    });
            if (!onTop && !deadline.hasExpired())
                return;
            alerted = box->text();
            watch.stop();
            box->buttons().first()->click();
        });
        watch.start(10);
        QCOMPARE(gridText(m, m_ticket, phones(count), cols, rows), text);
        if (opened < count) // a notice: shown, not waited for
            QTRY_COMPARE_WITH_TIMEOUT(alerted, text, 2 * kWait);
        watch.stop();
        QCOMPARE(alerted, opened < count ? text : QString());
        QVERIFY2(alerted.isEmpty() || onTop, "the alert stays under a window of the grid");
        const QList<CloudPhoneWindowController *> all = windows();
        QCOMPARE(all.size(), opened);
        for (CloudPhoneWindowController *w : all)
            QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(all.begin(), all.end(), framed), kWait);
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT(framesApart(all, availableArea(), &why), qPrintable(why), kWait);
        // The first frame 4 points inside the screen's top-left corner.
        QTRY_COMPARE_WITH_TIMEOUT(all.first()->frameGeometry().topLeft(), QPoint(4, 4), kWait);
        for (CloudPhoneWindowController *w : all)
            QCOMPARE(w->size(), QSize(310, 498));
        if (cols == 3) {
            // For a person to look at: the whole screen with the window manager's frames.
            const QString file = QDir::current().absoluteFilePath(QStringLiteral("cast-grid-3x2.png"));
            QTest::qWait(300); // the windows' first paint, for the picture only
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(file));
            qInfo("grid screenshot: %s", qPrintable(file));
        }
    }

    // A window turned to landscape goes into the grid as a portrait window like the others, so no
    // frame covers another's; at 3 × 1 the landscape frame would reach into the next cell.
    void gridTurnsLandscapeWindowsUpright_data()
    {
        QTest::addColumn<int>("cols");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("turned");
        QTest::newRow("3×1, the first turned") << 3 << 1 << 0;
        QTest::newRow("3×2, the fifth turned") << 3 << 2 << 4;
    }

    void gridTurnsLandscapeWindowsUpright()
    {
        QFETCH(int, cols);
        QFETCH(int, rows);
        QFETCH(int, turned);
        const QList<DeviceItem> picks = phones(cols * rows);
        for (const DeviceItem &d : picks)
            QVERIFY(m->openReturning(m_ticket, d, {}, true));
        CloudPhoneWindowController *landscape = windows().at(turned);
        QVERIFY(QTest::qWaitForWindowExposed(landscape));
        landscape->onRotate();
        QVERIFY(landscape->landscape());
        QTRY_COMPARE_WITH_TIMEOUT(landscape->size(), CastGeometry::contentSize(340, true), kWait);

        QCOMPARE(gridText(m, m_ticket, picks, cols, rows), S(u"已网格开画 %1 台（%2×%3）").arg(picks.size()).arg(cols).arg(rows));
        const QList<CloudPhoneWindowController *> all = windows();
        for (CloudPhoneWindowController *w : all)
            QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(all.begin(), all.end(), framed), kWait);
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT(framesApart(all, availableArea(), &why), qPrintable(why), kWait);
        for (CloudPhoneWindowController *w : all)
            QTRY_COMPARE_WITH_TIMEOUT(w->size(), QSize(310, 498), kWait);
        QVERIFY2(framesApart(all, availableArea(), &why), qPrintable(why));
        QVERIFY(!landscape->landscape());
        QVERIFY(!landscape->phoneView()->landscape());
        if (rows == 2) {
            // For a person to look at: the grid with the window that was turned among the others.
            const QString file = QDir::current().absoluteFilePath(QStringLiteral("cast-grid-landscape-3x2.png"));
            QTest::qWait(300); // the windows' first paint, for the picture only
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(file));
            qInfo("grid screenshot: %s", qPrintable(file));
        }
    }

    // Turned and turned back before the window manager has answered the first turn, many times
    // over: the window ends in portrait at its view width with portrait limits, and the window
    // system never hands it a size it did not ask for (as it does when the portrait limits reach
    // the window manager while the landscape size is still on its way: it fits that size to them,
    // and the window then snaps to the largest portrait size).
    void quickDoubleTurn_data()
    {
        QTest::addColumn<bool>("eventsBetween");
        QTest::newRow("back to back") << false;
        QTest::newRow("events between") << true;
    }

    void quickDoubleTurn()
    {
        QFETCH(bool, eventsBetween);
        WmBarrier wm;
        QVERIFY2(wm.ready(kWait), "the window manager did not take the test's own window");
        CloudPhoneWindowController *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), kWait);
        const QSize portrait = CastGeometry::contentSize(340, false);
        const QSize landscape = CastGeometry::contentSize(340, true);
        QVERIFY(settle(w, wm));
        QCOMPARE(w->size(), portrait);
        SizeLog log(w);
        for (int i = 0; i < 20; ++i) {
            turn(w);
            if (eventsBetween)
                QCoreApplication::processEvents();
            turn(w);
            QVERIFY(settle(w, wm));
            const QString turnNo = QStringLiteral("turn pair %1").arg(i);
            QCOMPARE(serverSize(w), portrait);
            QCOMPARE(w->size(), portrait);
            QCOMPARE(w->viewW(), 340);
            // The portrait limits, or none yet: a window manager that took the turn back at once
            // may not say so by a size, and then they come after a while.
            const bool portraitLimits = w->minimumSize() == CastGeometry::minContentSize(false)
                                        && w->maximumSize() == CastGeometry::maxContentSize(false);
            const bool noLimits = w->minimumSize() == QSize(0, 0) && w->maximumSize() == QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            QVERIFY2(portraitLimits || noLimits, qPrintable(turnNo));
            for (QSize s : std::as_const(log.sizes))
                QVERIFY2(s == portrait || s == landscape,
                         qPrintable(turnNo + QStringLiteral(": %1×%2").arg(s.width()).arg(s.height())));
        }
        QTRY_COMPARE_WITH_TIMEOUT(w->minimumSize(), CastGeometry::minContentSize(false), kWait);
        QCOMPARE(w->maximumSize(), CastGeometry::maxContentSize(false));
        QCOMPARE(w->size(), portrait);
    }

    // Back to portrait from a large landscape window low on the screen: the taller window moves
    // up to stay on the screen, its view width kept.
    void rotateBackStaysOnScreen()
    {
        CloudPhoneWindowController *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), kWait);
        turn(w);
        w->applyContentSize(520);
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), QSize(974, 556), kWait);
        const int frameH = w->frameGeometry().height();
        w->move(300, availableArea().height() - frameH);
        QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry().bottom(), availableArea().bottom(), kWait);
        turn(w);
        QCOMPARE(w->viewW(), 520);
        // Asked for on the screen, not left to the window manager (some would let it hang off).
        QVERIFY(availableArea().contains(w->frameGeometry()));
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), QSize(570, 960), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(availableArea().contains(w->frameGeometry()), kWait);
        QCOMPARE(w->frameGeometry().x(), 300);
    }

    // Real drags of the X pointer under the window manager over a landscape window: resizes by
    // both bottom corners, a move by the title bar, and presses on the top bar and on the desktop
    // dragged over the phone view and released there. None of them sends a touch, while a click on
    // the view does.
    void frameDragsSendNoTouch()
    {
        FakePointer hand;
        QVERIFY2(hand.ok(), "no XTEST on this display");
        WmBarrier wm;
        QVERIFY2(wm.ready(kWait), "the window manager did not take the test's own window");
        CloudPhoneWindowController *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), kWait);
        turn(w);
        QVERIFY(settle(w, wm));
        QCOMPARE(w->size(), CastGeometry::contentSize(340, true));
        TouchLog touches;
        DizIdoroPhoneView *view = w->phoneView();
        view->setCastDelegate(&touches);
        const auto viewCentre = [view] { return view->mapToGlobal(view->rect().center()); };
        // Presses at from, moves to to and holds there (a pixel to and fro, as a hand does) until
        // done() says the window manager has acted on the drag, then lets go. Gestures are further
        // apart than the window manager's double-click time (500 ms by default), as a person's are.
        const auto drag = [&](QPoint from, QPoint to, const std::function<bool()> &done) {
            QTest::qWait(600);
            hand.moveTo(from);
            hand.press();
            for (int i = 1; i <= 8; ++i) {
                hand.moveTo(from + (to - from) * i / 8);
                QCoreApplication::processEvents();
            }
            const QDeadlineTimer deadline(kWait);
            for (int i = 0; !done() && !deadline.hasExpired(); ++i) {
                hand.moveTo(to + QPoint(i % 2, 0));
                QTest::qWait(10);
            }
            hand.release();
            const bool acted = done();
            settle(w, wm); // the window's answer to the window manager (its snap) is in
            return acted;
        };
        const auto atOnce = [] { return true; };

        for (bool right : {true, false}) {
            const QRect f = frameRect(w);
            const QPoint corner = right ? QPoint(f.right() - 2, f.bottom() - 1) : QPoint(f.left() + 2, f.bottom() - 1);
            QVERIFY2(drag(corner, corner + QPoint(right ? 120 : -120, 60), [&] { return frameRect(w) != f; }),
                     right ? "no resize by the bottom-right corner" : "no resize by the bottom-left corner");
        }
        const QRect f = frameRect(w);
        QVERIFY2(drag(QPoint(f.center().x(), f.top() + 8), QPoint(f.center().x() + 40, f.top() + 48),
                      [&] { return frameRect(w).topLeft() != f.topLeft(); }),
                 "no move by the title bar");
        drag(w->statusField()->mapToGlobal(w->statusField()->rect().center()), viewCentre(), atOnce);
        const QPoint desktop(availableArea().right() - 20, availableArea().bottom() - 20);
        hand.moveTo(desktop);
        QCOMPARE(hand.under(), xcb_window_t(0));
        drag(desktop, viewCentre(), atOnce);
        QVERIFY2(touches.seen.isEmpty(), qPrintable(touches.seen.join(u' ')));

        // The same hand on the view itself: one touch, down and up.
        hand.moveTo(viewCentre());
        hand.press();
        hand.release();
        QTRY_COMPARE_WITH_TIMEOUT(touches.seen, (QStringList{QStringLiteral("touch/down"), QStringLiteral("touch/up")}), kWait);
        view->setCastDelegate(nullptr);
    }

    // A corner of the frame dragged with the real pointer under the window manager, moved to and
    // fro while the window manager hands the window its sizes, and let go: the window asks for
    // nothing while the button is held (the window manager keeps its own size while its drag
    // lasts and would undo it at the next move), and then ends in the phone's shape, the size of
    // its view width in its orientation, on the X server as in the program, and grown or shrunk
    // with the drag.
    void frameDragEndsInThePhoneShape_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("corner");
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<bool>("grows");
        QTest::newRow("landscape, bottom-right, wider") << true << "br" << QPoint(120, 20) << true;
        QTest::newRow("landscape, bottom-right, taller") << true << "br" << QPoint(30, 150) << true;
        QTest::newRow("landscape, bottom-left, wider") << true << "bl" << QPoint(-200, 30) << true;
        QTest::newRow("landscape, bottom-right, smaller") << true << "br" << QPoint(-90, -40) << false;
        QTest::newRow("landscape, top-right, taller") << true << "tr" << QPoint(20, -140) << true;
        QTest::newRow("portrait, bottom-right, wider") << false << "br" << QPoint(80, 10) << true;
        QTest::newRow("portrait, bottom-right, taller") << false << "br" << QPoint(10, 160) << true;
        QTest::newRow("portrait, bottom-left, smaller") << false << "bl" << QPoint(40, -50) << false;
        QTest::newRow("portrait, top-left, wider") << false << "tl" << QPoint(-70, -20) << true;
    }

    void frameDragEndsInThePhoneShape()
    {
        QFETCH(bool, landscape);
        QFETCH(QString, corner);
        QFETCH(QPoint, by);
        QFETCH(bool, grows);
        FakePointer hand;
        QVERIFY2(hand.ok(), "no XTEST on this display");
        WmBarrier wm;
        QVERIFY2(wm.ready(kWait), "the window manager did not take the test's own window");
        CloudPhoneWindowController *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), kWait);
        w->move(500, 200); // room for the drag on every side
        if (landscape)
            turn(w);
        QVERIFY(settle(w, wm));
        QCOMPARE(w->size(), CastGeometry::contentSize(340, landscape));

        // The sizes the window manager hands the window, and the window's own requests.
        int answers = 0;
        int handedSizes = 0;
        QSize userSize;
        ResizeWatch watch(w, [&](const QResizeEvent *e) {
            if (e->spontaneous()) {
                userSize = e->size();
                ++handedSizes;
            } else {
                ++answers;
            }
        });
        const auto shaped = [w, landscape](QString *why) { return inPhoneShape(w, landscape, why); };
        QString why;

        const QRect f = frameRect(w);
        const QPoint from(corner.endsWith(u'r') ? f.right() - 2 : f.left() + 2,
                          corner.startsWith(u'b') ? f.bottom() - 1 : f.top() + 1);
        QTest::qWait(600); // past the window manager's double-click time since the last press
        hand.moveTo(from);
        hand.press();
        auto letGo = qScopeGuard([&hand] { hand.release(); }); // also when a check fails
        for (int i = 1; i <= 8; ++i) {
            hand.moveTo(from + by * i / 8);
            QCoreApplication::processEvents();
        }
        // Moved a pixel to and fro, as a hand does, until the window manager has handed the window
        // a few sizes; then held still until the window and the window manager are done with
        // each other, and let go there.
        const QDeadlineTimer deadline(kWait);
        for (int i = 0; handedSizes < 4 && !deadline.hasExpired(); ++i) {
            hand.moveTo(from + by + QPoint(i % 2, 0));
            QTest::qWait(10);
        }
        QVERIFY2(handedSizes >= 4, "the window manager resized nothing");
        QVERIFY(settle(w, wm));
        QCOMPARE(answers, 0);
        letGo.dismiss();
        hand.release();
        QVERIFY2(wm.pass(kWait), "the window manager did not end its drag");
        const QSize handed = userSize;

        QTRY_VERIFY2_WITH_TIMEOUT(shaped(&why), qPrintable(why), kWait);
        QVERIFY(settle(w, wm));
        QTRY_VERIFY2_WITH_TIMEOUT(shaped(&why), qPrintable(why), kWait);
        QVERIFY2(grows ? w->viewW() > 340 : w->viewW() < 340,
                 qPrintable(QStringLiteral("view width %1 after the window manager's %2×%3")
                                .arg(w->viewW())
                                .arg(handed.width())
                                .arg(handed.height())));
        QCOMPARE(w->minimumSize(), CastGeometry::minContentSize(landscape));
        QCOMPARE(w->maximumSize(), CastGeometry::maxContentSize(landscape));
    }

    // The user's drags of each edge and corner of the frame with the real pointer under the window
    // manager, fast and slow (steps with pauses longer than the window's wait for one), upright
    // and turned, with the mouse buttons' state seen and hidden (as where the window system cannot
    // tell it), and corners taken from the least size to the screen's corners. Every frame the
    // window takes keeps the edges opposite the dragged ones where they were; the dimension the
    // shape follows moves one way only and stays with the pointer; within half a second of the
    // release the window has the phone's shape, on the X server as in the program, and then it
    // stays as it is.
    void dragFollowsThePointer_data()
    {
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("grip");  // the edges taken: l, r, t, b, or a corner of two
        QTest::addColumn<QPoint>("by");     // the pointer's way from there
        QTest::addColumn<QChar>("follows"); // the dimension the shape follows: w or h
        QTest::addColumn<bool>("slow");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("startW");    // the view width at the start
        QTest::addColumn<QPoint>("at");     // the window's place at the start
        QTest::addColumn<bool>("toCorner"); // by: to the screen's corner of the grip
        const auto row = [](bool landscape, const char *grip, QPoint by, char follows, bool slow,
                            bool hidden) {
            QTest::addRow("%s %s %+d%+d%s%s", landscape ? "landscape" : "portrait", grip, by.x(), by.y(),
                          slow ? " slow" : " fast", hidden ? " hidden" : "")
                << landscape << QString::fromLatin1(grip) << by << QChar::fromLatin1(follows) << slow
                << hidden << 340 << QPoint(700, 220) << false;
        };
        // A corner from the least size to the screen's corner: the dimension whose pointer is
        // farther off stops at the size limit, and its shape would not fit between the edge held
        // still and the screen's edge; the shape follows the other, so the opposite corner stays.
        const auto toCorner = [](bool landscape, const char *grip, QPoint at, char follows, bool hidden) {
            QTest::addRow("%s %s to the screen's corner from the least size at %d,%d%s",
                          landscape ? "landscape" : "portrait", grip, at.x(), at.y(), hidden ? " hidden" : "")
                << landscape << QString::fromLatin1(grip) << QPoint() << QChar::fromLatin1(follows) << false
                << hidden << CastGeometry::kViewMinW << at << true;
        };
        // Every edge and corner of an upright window, fast.
        row(false, "l", {-60, 0}, 'w', false, false);
        row(false, "r", {-50, 0}, 'w', false, false);
        row(false, "t", {0, -90}, 'h', false, false);
        row(false, "b", {0, -80}, 'h', false, false);
        row(false, "tl", {-60, -20}, 'w', false, false);
        row(false, "tr", {10, -120}, 'h', false, false);
        row(false, "bl", {40, 10}, 'w', false, false);
        row(false, "br", {48, 32}, 'w', false, false);
        // Turned, fast.
        row(true, "l", {-90, 0}, 'w', false, false);
        row(true, "b", {0, 60}, 'h', false, false);
        row(true, "tl", {-120, -20}, 'w', false, false);
        row(true, "tr", {20, -100}, 'h', false, false);
        // Slow, the button seen.
        row(false, "bl", {-48, 30}, 'w', true, false);
        row(true, "t", {0, -48}, 'h', true, false);
        // The button hidden: the window asks for the shape whenever the sizes pause.
        row(false, "tl", {-48, -32}, 'w', true, true);
        row(false, "r", {48, 0}, 'w', true, true);
        row(false, "b", {0, 60}, 'h', true, true);
        row(false, "br", {48, 32}, 'w', true, true);
        row(true, "bl", {-60, 12}, 'w', true, true);
        row(true, "t", {0, -40}, 'h', true, true);
        row(true, "r", {-60, 0}, 'w', true, true);
        row(false, "tr", {40, -10}, 'w', false, true);
        row(true, "l", {60, 0}, 'w', false, true);
        // Every corner to the screen's, upright and turned.
        toCorner(false, "tl", {700, 220}, 'h', false);
        toCorner(false, "tr", {700, 220}, 'h', false);
        toCorner(false, "bl", {700, 400}, 'h', false);
        toCorner(false, "br", {700, 400}, 'h', false);
        toCorner(false, "bl", {700, 400}, 'h', true);
        toCorner(true, "tl", {700, 100}, 'h', false);
        toCorner(true, "br", {700, 650}, 'h', false);
        toCorner(true, "tr", {700, 100}, 'h', true);
    }

    void dragFollowsThePointer()
    {
        QFETCH(bool, landscape);
        QFETCH(QString, grip);
        QFETCH(QPoint, by);
        QFETCH(QChar, follows);
        QFETCH(bool, slow);
        QFETCH(bool, hidden);
        QFETCH(int, startW);
        QFETCH(QPoint, at);
        QFETCH(bool, toCorner);
        constexpr int kNear = 3;  // points between the pointer and the edge it drags (the shape's even sizes)
        constexpr int kStill = 2; // points an edge held still may move
        constexpr int kSettledMs = 500; // from the release to the phone's shape
        DeskHand desk;                  // presses spaced as a person's
        FakePointer &hand = desk.pointer();
        QVERIFY2(hand.ok(), "no XTEST on this display");
        WmBarrier wm;
        QVERIFY2(wm.ready(kWait), "the window manager did not take the test's own window");
        CastPointer::setStateHidden(hidden);
        auto seen = qScopeGuard([] { CastPointer::setStateHidden(false); });
        hand.moveTo({40, 40}); // over the bare desktop, away from where the window will be
        CloudPhoneWindowController *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), kWait);
        w->move(at); // room on every side, away from the screen's edges (they hold a frame back)
        if (landscape)
            turn(w);
        if (startW != w->viewW()) {
            w->applyContentSize(startW);
            w->move(at);
        }
        QVERIFY(settle(w, wm));
        QCOMPARE(w->size(), CastGeometry::contentSize(startW, landscape));
        FrameLog log(w);
        QVERIFY(log.ok());
        const QRect start = log.last();

        const bool l = grip.contains(u'l'), r = grip.contains(u'r'), t = grip.contains(u't'),
                   b = grip.contains(u'b');
        const bool corner = (l || r) && (t || b);
        const bool byWidth = follows == u'w';
        // The frame's edge the shape follows, the pointer's place along it, and where that edge
        // is with the pointer.
        const auto edge = [=](const QRect &f) {
            return byWidth ? (l ? f.x() : f.x() + f.width()) : (t ? f.y() : f.y() + f.height());
        };
        const auto along = [=](QPoint p) { return byWidth ? p.x() : p.y(); };
        const QPoint from(l   ? start.x() + (corner ? 2 : 0)
                          : r ? start.x() + start.width() - 1 - (corner ? 2 : 0)
                              : start.center().x(),
                          t   ? start.y() + (corner ? 1 : 0)
                          : b ? start.y() + start.height() - 2
                              : start.center().y());
        if (toCorner) {
            const QRect screen = availableArea();
            const QPoint corner(l ? screen.x() : screen.x() + screen.width() - 1,
                                t ? screen.y() : screen.y() + screen.height() - 1);
            by = corner - from;
        }
        const auto withPointer = [&](QPoint at) { return edge(start) + along(at) - along(from); };
        const bool grows = byWidth ? (l ? by.x() < 0 : by.x() > 0) : (t ? by.y() < 0 : by.y() > 0);
        const auto shaped = [w, landscape](QString *why) { return inPhoneShape(w, landscape, why); };
        QString why;

        desk.pressAt(from);
        auto letGo = qScopeGuard([&hand] { hand.release(); }); // also when a check fails
        // Waits for the frame to reach the pointer. A window manager may take several moves at
        // once (the first of a drag only starts it): a hand that holds still trembles, so the
        // pointer goes a point aside and back until it has.
        const auto reach = [&](QPoint at) {
            const QDeadlineTimer deadline(kWait);
            for (int i = 0; !deadline.hasExpired(); ++i) {
                if (waitUntil([&] { return std::abs(edge(log.last()) - withPointer(at)) <= kNear; }, 100))
                    return true;
                hand.moveTo(at + QPoint(i % 2 ? 0 : 1, 0));
                hand.moveTo(at);
            }
            return false;
        };
        const int steps = slow ? 6 : 8;
        for (int i = 1; i <= steps; ++i) {
            const QPoint before = from + by * (i - 1) / steps;
            const QPoint at = from + by * i / steps;
            if (slow) { // a hand's step is a few moves of the pointer
                for (int j = 1; j < 4; ++j)
                    hand.moveTo(before + (at - before) * j / 4);
            }
            hand.moveTo(at);
            if (!slow) {
                QCoreApplication::processEvents();
                continue;
            }
            // With the pointer at every step, and still there once the window has had its pause.
            QVERIFY2(reach(at), qPrintable(QStringLiteral("step %1: frame %2, the pointer at %3")
                                               .arg(i)
                                               .arg(rectText(log.last()))
                                               .arg(along(at))));
            QTest::qWait(300);
            QVERIFY2(std::abs(edge(log.last()) - withPointer(at)) <= kNear,
                     qPrintable(QStringLiteral("step %1, paused: frame %2, the pointer at %3")
                                    .arg(i)
                                    .arg(rectText(log.last()))
                                    .arg(along(at))));
        }
        const QPoint end = from + by;
        QVERIFY2(
            reach(end),
            qPrintable(
                QStringLiteral("frame %1, the pointer at %2").arg(rectText(log.last())).arg(along(end))));
        letGo.dismiss();
        hand.release();
        QElapsedTimer sinceRelease;
        sinceRelease.start();
        // The window manager ends its drag with its own size once more (the shape the window
        // asked for at a pause in between is gone again): the window's answer to that counts.
        QVERIFY2(wm.pass(kWait), "the window manager did not end its drag");
        QVERIFY2(waitUntil([&] { return shaped(&why); }, kWait), qPrintable(why));
        const qint64 settledMs = sinceRelease.elapsed();
        QVERIFY2(settledMs <= kSettledMs,
                 qPrintable(QStringLiteral("in the phone's shape %1 ms after the release").arg(settledMs)));
        // Then nothing more of its own: past its wait for a pause, and the window manager done.
        const qsizetype settledFrames = log.frames().size();
        QTest::qWait(400);
        QVERIFY(settle(w, wm));
        QVERIFY2(shaped(&why), qPrintable(why));
        const QList<QRect> frames = log.frames();
        QStringList seenFrames;
        for (const QRect &f : frames)
            seenFrames << rectText(f);
        const QString all = seenFrames.join(QStringLiteral(" | "));
        QVERIFY2(frames.size() == settledFrames,
                 qPrintable(QStringLiteral("resized after it settled: ") + all));

        // How far the followed edge has gone the pointer's way.
        const int outward = (byWidth ? l : t) ? -1 : 1;
        const auto gone = [&](const QRect &f) {
            return (edge(f) - edge(start)) * outward * (grows ? 1 : -1);
        };
        const int pointerGone = std::abs(along(by));
        int farthest = 0;
        for (const QRect &f : frames) {
            // The edges opposite the dragged ones.
            if (l && !r)
                QVERIFY2(std::abs(f.x() + f.width() - (start.x() + start.width())) <= kStill,
                         qPrintable(QStringLiteral("right edge: ") + all));
            if (r && !l)
                QVERIFY2(std::abs(f.x() - start.x()) <= kStill,
                         qPrintable(QStringLiteral("left edge: ") + all));
            if (t && !b)
                QVERIFY2(std::abs(f.y() + f.height() - (start.y() + start.height())) <= kStill,
                         qPrintable(QStringLiteral("bottom edge: ") + all));
            if (b && !t)
                QVERIFY2(std::abs(f.y() - start.y()) <= kStill,
                         qPrintable(QStringLiteral("top edge: ") + all));
            // The followed edge goes one way (back only by the shape's rounding), never past the pointer.
            QVERIFY2(gone(f) >= farthest - kStill, qPrintable(QStringLiteral("turned back: ") + all));
            QVERIFY2(gone(f) <= pointerGone + kNear, qPrintable(QStringLiteral("past the pointer: ") + all));
            farthest = std::max(farthest, gone(f));
        }
        QVERIFY2(std::abs(edge(frames.last()) - withPointer(end)) <= kNear,
                 qPrintable(QStringLiteral("ends off the pointer: ") + all));
        QVERIFY2(grows ? w->viewW() > startW : w->viewW() < startW,
                 qPrintable(QStringLiteral("view width %1").arg(w->viewW())));
        QCOMPARE(w->minimumSize(), CastGeometry::minContentSize(landscape));
        QCOMPARE(w->maximumSize(), CastGeometry::maxContentSize(landscape));
    }

    // The button's state hidden, the right edge dragged and then held, the hand trembling across
    // the drag for longer than the window's pauses: at every pause the window asks for its shape
    // and gets it, and at the hand's next move the window manager sets its own size again. Then
    // let go: the window manager's last size, one the window had before its last request, still
    // gets the shape, within half a second.
    void heldDragEndsInTheShape()
    {
        DeskHand desk; // presses spaced as a person's
        FakePointer &hand = desk.pointer();
        QVERIFY2(hand.ok(), "no XTEST on this display");
        WmBarrier wm;
        QVERIFY2(wm.ready(kWait), "the window manager did not take the test's own window");
        CastPointer::setStateHidden(true);
        auto seen = qScopeGuard([] { CastPointer::setStateHidden(false); });
        CloudPhoneWindowController *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), kWait);
        w->move(700, 220);
        QVERIFY(settle(w, wm));
        const QRect f = frameRect(w);
        const QPoint from(f.x() + f.width() - 1, f.center().y());
        const QPoint to = from + QPoint(40, 0);
        const QSize shape = CastGeometry::contentSize(380, false); // the right edge 40 further
        desk.pressAt(from);
        auto letGo = qScopeGuard([&hand] { hand.release(); });
        for (int i = 1; i <= 8; ++i)
            hand.moveTo(from + (to - from) * i / 8);
        // The window manager may take the moves at once (the first only starts its drag).
        QVERIFY2(waitUntil(
                     [&] {
                         hand.moveTo(to + QPoint(0, 1));
                         hand.moveTo(to);
                         return serverSize(w).width() == shape.width();
                     },
                     kWait),
                 "the window manager resized nothing");
        for (int i = 0; i < 6; ++i) {
            QVERIFY2(waitUntil([&] { return w->size() == shape && serverSize(w) == shape; }, kWait),
                     qPrintable(QStringLiteral("pause %1: program %2×%3, X server %4×%5")
                                    .arg(i)
                                    .arg(w->width())
                                    .arg(w->height())
                                    .arg(serverSize(w).width())
                                    .arg(serverSize(w).height())));
            hand.moveTo(to + QPoint(0, i % 2 ? 0 : 1)); // across the drag: the window manager's size again
            QVERIFY2(waitUntil([&] { return serverSize(w).height() != shape.height(); }, kWait),
                     "the window manager kept the window's shape");
        }
        letGo.dismiss();
        hand.release();
        QElapsedTimer sinceRelease;
        sinceRelease.start();
        QVERIFY2(wm.pass(kWait), "the window manager did not end its drag");
        QVERIFY2(waitUntil([&] { return w->size() == shape && serverSize(w) == shape; }, kWait),
                 qPrintable(QStringLiteral("%1×%2").arg(w->width()).arg(w->height())));
        QVERIFY2(sinceRelease.elapsed() <= 500,
                 qPrintable(QStringLiteral("%1 ms").arg(sinceRelease.elapsed())));
        QCOMPARE(frameRect(w).x(), f.x());
    }

    // Another program that puts a size of its own back 40 ms after every change of the window (a
    // window rule, a tiling helper), with the mouse buttons' state seen and hidden: the window asks
    // for the phone's shape a few times at most, then keeps that size and asks nothing more, on the
    // X server as in the program. A resize of the user's after that gets the shape again.
    void sizePutBackIsKept_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("mostTries");
        QTest::newRow("button seen") << false << 3;
        // A window manager's drag held over a few pauses looks the same (heldDragEndsInTheShape).
        QTest::newRow("button hidden") << true << 8;
    }

    void sizePutBackIsKept()
    {
        QFETCH(bool, hidden);
        QFETCH(int, mostTries);
        constexpr int kQuietMs = 1500; // past every wait of the window's own
        const QSize kept(460, 700);
        WmBarrier wm;
        QVERIFY2(wm.ready(kWait), "the window manager did not take the test's own window");
        CastPointer::setStateHidden(hidden);
        auto seen = qScopeGuard([] { CastPointer::setStateHidden(false); });
        CloudPhoneWindowController *w = open();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(framed(w), kWait);
        w->move(700, 220);
        QVERIFY(settle(w, wm));
        {
            SizeKeeper keeper(w, kept, 40);
            QVERIFY(keeper.ok());
            externalResize(w, kept);
            QVERIFY2(waitUntil([&] { return keeper.size() == kept && keeper.quietMs() >= kQuietMs; }, kWait),
                     qPrintable(QStringLiteral("still asking after %1 tries").arg(keeper.departures())));
            QVERIFY2(keeper.departures() >= 1, "the window never asked for its shape");
            QVERIFY2(keeper.departures() <= mostTries,
                     qPrintable(QStringLiteral("%1 tries").arg(keeper.departures())));
            QCOMPARE(serverSize(w), kept);
            QTRY_COMPARE_WITH_TIMEOUT(w->size(), kept, kWait);
            QCOMPARE(w->minimumSize(), CastGeometry::minContentSize(false));
            QCOMPARE(w->maximumSize(), CastGeometry::maxContentSize(false));
        }
        externalResize(w, QSize(390, 700));
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT(inPhoneShape(w, false, &why), qPrintable(why), kWait);
        QVERIFY(settle(w, wm));
        QVERIFY2(inPhoneShape(w, false, &why), qPrintable(why));
    }

    // Five tiled windows: 3 × 2 cells over the screen, each frame exactly its cell.
    void tileFillsTheScreen()
    {
        for (const DeviceItem &d : phones(5))
            QVERIFY(m->openReturning(m_ticket, d, {}, true));
        const QList<CloudPhoneWindowController *> all = windows();
        for (CloudPhoneWindowController *w : all)
            QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(all.begin(), all.end(), framed), kWait);
        m->tile();
        for (int i = 0; i < all.size(); ++i)
            QTRY_COMPARE_WITH_TIMEOUT(all[i]->frameGeometry(), CastGeometry::tileFrame(availableArea(), 5, i),
                                      kWait);
    }
};

QTEST_MAIN(TstCastPlacement)
#include "tst_castplacement.moc"

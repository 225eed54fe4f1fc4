// Phone windows on an X display with a window manager, so frames are real: size limits and the
// user's resizes, the rail at every allowed size, grids (with turned windows, and their alert),
// tiles and rotations kept on the screen, quick turns, and drags of the real pointer on the frame.
#include "TestWindowManager.h"

#include "windows/CastControls.h"
#include "windows/CastGeometry.h"
#include "windows/CastWindowManager.h"
#include "windows/CloudPhoneWindowController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <functional>

namespace {
constexpr int kWait = 15000;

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

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Asks for a new client size the way another client (a pager, a tiling tool) would: from a
// connection of its own, through the window manager, which keeps to the window's size hints.
void externalResize(QWidget *w, QSize size)
{
    // What the window asked for so far reaches the server first.
    if (auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>())
        xcb_flush(x11->connection());
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QVERIFY(c && !xcb_connection_has_error(c));
    const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
    xcb_configure_window(c, xcb_window_t(w->winId()), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    // A round trip: the server has taken the request before this connection goes.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The program's own connection to the X server.
xcb_connection_t *display()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The window manager's frame around a window: the screen's top-level window that holds it.
xcb_window_t frameOf(QWidget *w, xcb_window_t *rootOut = nullptr)
{
    xcb_connection_t *c = display();
    xcb_window_t window = xcb_window_t(w->winId());
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t *t = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!t)
            return 0;
        const xcb_window_t root = t->root, parent = t->parent;
        free(t);
        if (rootOut)
            *rootOut = root;
        if (parent == root)
            return window;
        window = parent;
    }
    return 0;
}

// That frame's rectangle on the screen as the X server has it.
QRect frameRect(QWidget *w)
{
    xcb_connection_t *c = display();
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, frameOf(w)), nullptr);
    const QRect r = g ? QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width) : QRect();
    free(g);
    return r;
}

// Where a window's frame lies in the stacking order of the screen's top-level windows, 0 at the
// bottom; -1 when it is not there.
int stackIndex(QWidget *w)
{
    xcb_connection_t *c = display();
    xcb_window_t root = 0;
    const xcb_window_t window = frameOf(w, &root);
    QList<xcb_window_t> stack;
    xcb_query_tree_reply_t *t = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!t)
        return -1;
    const xcb_window_t *children = xcb_query_tree_children(t);
    for (int i = 0; i < xcb_query_tree_children_length(t); ++i)
        stack << children[i];
    free(t);
    return int(stack.indexOf(window));
}

// The window's size as the X server has it.
QSize serverSize(QWidget *w)
{
    xcb_connection_t *c = display();
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(w->winId())), nullptr);
    const QSize size = g ? QSize(g->width, g->height) : QSize();
    free(g);
    return size;
}

// Tells when the window manager has handled every request made before: it takes them in order,
// so its answer to a resize of a window of the test's own comes after its answers to those.
class WmBarrier
{
public:
    WmBarrier() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_probe = xcb_generate_id(m_c);
        const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_probe, screen->root, 1800, 1000, 40, 20, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, mask);
        xcb_map_window(m_c, m_probe);
        xcb_flush(m_c);
    }
    ~WmBarrier()
    {
        if (m_probe)
            xcb_destroy_window(m_c, m_probe);
        xcb_disconnect(m_c);
    }

    // The probe is mapped (by the window manager, which manages it from then on).
    bool ready(int timeoutMs)
    {
        return !xcb_connection_has_error(m_c)
               && waitFor([](const xcb_generic_event_t *e) { return (e->response_type & 0x7f) == XCB_MAP_NOTIFY; },
                          timeoutMs);
    }

    // Returns once the window manager has answered every request that reached the server before.
    bool pass(int timeoutMs)
    {
        const uint16_t width = uint16_t(40 + (++m_round % 200)); // never the width it has
        const uint32_t values[] = {width};
        xcb_configure_window(m_c, m_probe, XCB_CONFIG_WINDOW_WIDTH, values);
        xcb_flush(m_c);
        return waitFor(
            [this, width](const xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
                    return false;
                const auto *c = reinterpret_cast<const xcb_configure_notify_event_t *>(e);
                return c->window == m_probe && c->width == width;
            },
            timeoutMs);
    }

private:
    template<typename Match>
    bool waitFor(Match match, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && !xcb_connection_has_error(m_c)) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
                const bool hit = match(e);
                free(e);
                if (hit)
                    return true;
            }
            QTest::qWait(1);
        }
        return false;
    }

    xcb_connection_t *m_c;
    xcb_window_t m_probe = 0;
    int m_round = 0;
};

// The X server's pointer moved and pressed as a person's hand would, through the XTEST extension:
// the window manager and the program see the same events as from a real mouse.
class FakePointer
{
public:
    FakePointer() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_c, &s_xtest);
        m_ok = ext && ext->present;
    }
    ~FakePointer() { xcb_disconnect(m_c); }
    bool ok() const { return m_ok; }

    void moveTo(QPoint at) { fake(XCB_MOTION_NOTIFY, 0, at); }
    // The top-level window under the pointer; none over the bare desktop.
    xcb_window_t under()
    {
        xcb_query_pointer_reply_t *r = xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr);
        const xcb_window_t child = r ? r->child : 0;
        free(r);
        return child;
    }
    void press() { fake(XCB_BUTTON_PRESS, 1, {}); }
    void release() { fake(XCB_BUTTON_RELEASE, 1, {}); }

private:
    void fake(uint8_t type, uint8_t detail, QPoint at)
    {
        struct
        {
            uint8_t major = 0, minor = 0; // set by xcb
            uint16_t length = 0;
            uint8_t type, detail;
            uint16_t pad0 = 0;
            uint32_t time = 0; // now
            uint32_t root;
            uint8_t pad1[8] = {};
            int16_t x, y;
            uint8_t pad2[7] = {};
            uint8_t device = 0;
        } request{};
        static_assert(sizeof(request) == 36);
        request.type = type;
        request.detail = detail;
        request.root = m_root;
        request.x = int16_t(at.x());
        request.y = int16_t(at.y());
        iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof(request);
        const xcb_protocol_request_t kind = {1, &s_xtest, 2 /* FakeInput */, 1};
        xcb_send_request(m_c, 0, parts + 2, &kind);
        // A round trip: the server has acted on it before the next step.
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

    static inline xcb_extension_t s_xtest = {"XTEST", 0};
    xcb_connection_t *m_c;
    xcb_window_t m_root = 0;
    bool m_ok = false;
};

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

// Lets a window and the window manager finish their exchange: rounds of "the window's requests
// out, the window manager's answers in, the window's reaction to them" until two rounds running
// change nothing about the window's size or limits.
bool settle(QWidget *w, WmBarrier &wm)
{
    const auto state = [w] { return QList<QSize>{w->size(), w->minimumSize(), w->maximumSize()}; };
    int quiet = 0;
    for (int round = 0; round < 40 && quiet < 2; ++round) {
        const QList<QSize> before = state();
        QGuiApplication::sync();
        if (!wm.pass(kWait))
            return false;
        QGuiApplication::sync();
        QCoreApplication::processEvents(); // what the answers started (a snap, the limits)
        quiet = state() == before ? quiet + 1 : 0;
    }
    return quiet >= 2;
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
        // Still windows: geometry needs no stream.
        m->setWindowFactory([](const Ticket &t, const DeviceItem &d) {
            return new CloudPhoneWindowController(t, d, nullptr, {CastRenderBackend::Software, false});
        });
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
            QCOMPARE(gridText(m, m_ticket, phones(1), 3, 2), S(u"已网格开画 1 台（1×1）"));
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
        QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry(), available(), kWait);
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
        QCOMPARE(available(), QRect(0, 0, 1920, 1080));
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
        QTRY_VERIFY2_WITH_TIMEOUT(framesApart(all, available(), &why), qPrintable(why), kWait);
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
        QTRY_VERIFY2_WITH_TIMEOUT(framesApart(all, available(), &why), qPrintable(why), kWait);
        for (CloudPhoneWindowController *w : all)
            QTRY_COMPARE_WITH_TIMEOUT(w->size(), QSize(310, 498), kWait);
        QVERIFY2(framesApart(all, available(), &why), qPrintable(why));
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
        w->move(300, available().height() - frameH);
        QTRY_COMPARE_WITH_TIMEOUT(w->frameGeometry().bottom(), available().bottom(), kWait);
        turn(w);
        QCOMPARE(w->viewW(), 520);
        // Asked for on the screen, not left to the window manager (some would let it hang off).
        QVERIFY(available().contains(w->frameGeometry()));
        QTRY_COMPARE_WITH_TIMEOUT(w->size(), QSize(570, 960), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(available().contains(w->frameGeometry()), kWait);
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
        const QPoint desktop(available().right() - 20, available().bottom() - 20);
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

    // A corner of the frame dragged with the real pointer under the window manager, held while the
    // window answers the sizes it is handed, and let go: the window ends in the phone's shape, the
    // size of its view width in its orientation, on the X server as in the program, and grown or
    // shrunk with the drag. Some window managers keep their own size while their drag lasts and
    // set it once more as it ends.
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

        // The window's own answers to the sizes the window manager hands it.
        int answers = 0;
        QSize userSize;
        ResizeWatch watch(w, [&](const QResizeEvent *e) {
            if (e->spontaneous())
                userSize = e->size();
            else
                ++answers;
        });
        const auto shaped = [w, landscape](QString *why) {
            const QSize want = CastGeometry::contentSize(w->viewW(), landscape);
            const QSize server = serverSize(w);
            *why = QStringLiteral("X server %1×%2, program %3×%4, view width %5 wants %6×%7")
                       .arg(server.width())
                       .arg(server.height())
                       .arg(w->width())
                       .arg(w->height())
                       .arg(w->viewW())
                       .arg(want.width())
                       .arg(want.height());
            return server == want && w->size() == want;
        };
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
        // Moved a pixel to and fro, as a hand does, until the window has answered the drag a few
        // times; then held still until the window and the window manager are done with each
        // other, and let go there. The window manager then sets the size of its drag once more.
        const QDeadlineTimer deadline(kWait);
        for (int i = 0; answers < 3 && !deadline.hasExpired(); ++i) {
            hand.moveTo(from + by + QPoint(i % 2, 0));
            QTest::qWait(10);
        }
        QVERIFY2(answers >= 3, "the window manager resized nothing");
        QVERIFY(settle(w, wm));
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
            QTRY_COMPARE_WITH_TIMEOUT(all[i]->frameGeometry(), CastGeometry::tileFrame(available(), 5, i), kWait);
    }
};

QTEST_MAIN(TstCastPlacement)
#include "tst_castplacement.moc"

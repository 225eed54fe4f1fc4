#pragma once

// The X server seen and driven as other clients would see and drive it: another program's resize,
// the window manager's frames and stacking, a barrier behind the window manager's work, the
// pointer moved and pressed as a hand would (XTEST), and a log of every frame a window takes.
// For the placement tests under Xvfb with a window manager; GUI thread only.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QRect>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdlib>

// Asks for a new client size the way another client (a pager, a tiling tool) would: from a
// connection of its own, through the window manager, which keeps to the window's size hints.
inline void externalResize(QWidget *w, QSize size)
{
    // What the window asked for so far reaches the server first.
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        xcb_flush(x11->connection());
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QVERIFY(c && !xcb_connection_has_error(c));
    const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
    xcb_configure_window(c, xcb_window_t(w->winId()), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    // A round trip: the server has taken the request before this connection goes.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// The program's own connection to the X server.
inline xcb_connection_t *display()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The window manager's frame around a window: the screen's top-level window that holds it.
inline xcb_window_t frameOf(QWidget *w, xcb_window_t *rootOut = nullptr)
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
inline QRect frameRect(QWidget *w)
{
    xcb_connection_t *c = display();
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, frameOf(w)), nullptr);
    const QRect r =
        g ? QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width) : QRect();
    free(g);
    return r;
}

// Where a window's frame lies in the stacking order of the screen's top-level windows, 0 at the
// bottom; -1 when it is not there.
inline int stackIndex(QWidget *w)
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
inline QSize serverSize(QWidget *w)
{
    xcb_connection_t *c = display();
    xcb_get_geometry_reply_t *g =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(w->winId())), nullptr);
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
        return !xcb_connection_has_error(m_c) &&
               waitFor(
                   [](const xcb_generic_event_t *e) { return (e->response_type & 0x7f) == XCB_MAP_NOTIFY; },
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
    template <typename Match> bool waitFor(Match match, int timeoutMs)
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

// Another client that will have a window at a size of its own (a window rule, a tiling helper):
// from a connection of its own, it puts that size back a while after every change of the window's
// size, through the window manager as externalResize() does, for as long as it lives. It counts the
// window's changes away from that size, which only the window's own requests make.
class SizeKeeper : public QObject
{
public:
    SizeKeeper(QWidget *w, QSize keep, int delayMs)
        : m_c(xcb_connect(nullptr, nullptr)), m_window(xcb_window_t(w->winId())), m_keep(keep)
    {
        if (xcb_connection_has_error(m_c))
            return;
        const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(m_c, m_window, XCB_CW_EVENT_MASK, mask);
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, m_window), nullptr);
        if (g)
            m_size = QSize(g->width, g->height);
        free(g);
        m_sinceChange.start();
        m_putBack.setSingleShot(true);
        m_putBack.setInterval(delayMs);
        connect(&m_putBack, &QTimer::timeout, this, [this] {
            if (m_size == m_keep)
                return;
            const uint32_t values[] = {uint32_t(m_keep.width()), uint32_t(m_keep.height())};
            xcb_configure_window(m_c, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
            xcb_flush(m_c);
        });
        connect(&m_poll, &QTimer::timeout, this, [this] { take(); });
        m_poll.start(2);
    }
    ~SizeKeeper() override { xcb_disconnect(m_c); }
    SizeKeeper(const SizeKeeper &) = delete;
    SizeKeeper &operator=(const SizeKeeper &) = delete;

    bool ok() const { return !xcb_connection_has_error(m_c) && m_size.isValid(); }
    // The window's changes away from the size kept so far.
    int departures() const { return m_departures; }
    // Milliseconds since the window's size last changed.
    qint64 quietMs() const { return m_sinceChange.elapsed(); }
    QSize size() const { return m_size; }

private:
    void take()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                const auto *c = reinterpret_cast<const xcb_configure_notify_event_t *>(e);
                const QSize size(c->width, c->height);
                if (c->window == m_window && size != m_size) {
                    if (m_size == m_keep)
                        ++m_departures;
                    m_size = size;
                    m_sinceChange.start();
                    m_putBack.start(); // again from this change
                }
            }
            free(e);
        }
    }

    xcb_connection_t *m_c;
    xcb_window_t m_window;
    QSize m_keep;
    QSize m_size;
    int m_departures = 0;
    QElapsedTimer m_sinceChange;
    QTimer m_putBack;
    QTimer m_poll;
};

// Every rectangle a window's frame takes on the X server, in the server's order, as another client
// sees it: the window manager moves and sizes a frame in one request, so each is a frame the user
// saw.
class FrameLog
{
public:
    explicit FrameLog(QWidget *w) : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        m_frame = frameOf(w);
        const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(m_c, m_frame, XCB_CW_EVENT_MASK, mask);
        // Asked after the selection, so no change falls in between.
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, m_frame), nullptr);
        if (g)
            m_frames << QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
        free(g);
    }
    ~FrameLog() { xcb_disconnect(m_c); }
    FrameLog(const FrameLog &) = delete;
    FrameLog &operator=(const FrameLog &) = delete;

    bool ok() const { return !m_frames.isEmpty(); }
    // Every frame up to now.
    const QList<QRect> &frames()
    {
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // all sent so far is in
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                const auto *c = reinterpret_cast<const xcb_configure_notify_event_t *>(e);
                const QRect r(c->x, c->y, c->width + 2 * c->border_width, c->height + 2 * c->border_width);
                if (c->window == m_frame && r != m_frames.last())
                    m_frames << r;
            }
            free(e);
        }
        return m_frames;
    }
    QRect last() { return frames().last(); }

private:
    xcb_connection_t *m_c;
    xcb_window_t m_frame = 0;
    QList<QRect> m_frames;
};

/*
 * Finds how thick the window manager's frame around a window is, and where both lie on the screen.
 * The margins come from Qt; the last ones seen on a decorated window are kept in one shared value,
 * which stands in for windows not framed yet. The screen rectangles are asked of the X server
 * itself, waiting for its replies, and builds without XCB report none.
 */
#include "CastFrames.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#if defined(ZELQORA_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {
QMargins g_seen;

// Tool windows, popups and frameless windows may have another frame or none, so they must not set
// the shared value.
bool decorated(const QWidget *w)
{
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && (type == Qt::Window || type == Qt::Dialog)
           && !w->windowFlags().testFlag(Qt::FramelessWindowHint);
}
} // namespace

namespace CastFrames {

QMargins own(const QWidget *window)
{
    const QWindow *handle = window && window->isWindow() && window->isVisible() ? window->windowHandle() : nullptr;
    if (!handle)
        return {};
    const QMargins m = handle->frameMargins();
    // Empty margins mean not framed yet and do not overwrite a frame already seen.
    if (!m.isNull() && decorated(window))
        g_seen = m;
    return m;
}

QMargins known()
{
    // topLevelWidgets() needs a QApplication, not just a core or GUI one.
    if (!g_seen.isNull() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return g_seen;
    for (const QWidget *w : QApplication::topLevelWidgets()) {
        // own() stores what it finds in g_seen, so the loop stops at the first framed window.
        if (decorated(w) && !own(w).isNull())
            break;
    }
    return g_seen;
}

QMargins expected(const QWidget *window)
{
    const QMargins m = own(window);
    return m.isNull() ? known() : m;
}

std::optional<Placement> onScreen(const QWidget *window)
{
#if defined(ZELQORA_HAVE_XCB) && QT_CONFIG(xcb)
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    const QWindow *handle = window && window->isWindow() ? window->windowHandle() : nullptr;
    // winId() would create a native window where there is none; the platform handle is checked
    // first to prevent that.
    if (!c || xcb_connection_has_error(c) || !handle || !handle->handle())
        return std::nullopt;
    // The rectangle of a window on the screen, its X border (outside its origin) included.
    const auto rectOf = [c](xcb_window_t id, xcb_window_t *root) -> std::optional<QRect> {
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        if (!g)
            return std::nullopt;
        *root = g->root;
        // X gives the size and origin inside the border. A window 100 wide at x 50 with a border
        // of 2 becomes 104 wide at x 48.
        const int border = g->border_width;
        const QSize size(g->width + 2 * border, g->height + 2 * border);
        std::free(g);
        xcb_translate_coordinates_reply_t *at =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, *root, 0, 0), nullptr);
        if (!at)
            return std::nullopt;
        const QRect r(QPoint(at->dst_x - border, at->dst_y - border), size);
        std::free(at);
        return r;
    };
    xcb_window_t root = 0;
    const auto id = xcb_window_t(handle->winId());
    const std::optional<QRect> client = rectOf(id, &root);
    if (!client)
        return std::nullopt;
    // The frame: the screen's top-level window that holds the client.
    xcb_window_t top = id;
    // A window manager may nest the client several windows deep, so the climb goes on to the child
    // of the root, for at most eight steps. A failed reply, as when the window has just gone,
    // gives no answer.
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t *t = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
        if (!t)
            return std::nullopt;
        const xcb_window_t parent = t->parent;
        std::free(t);
        if (parent == root || parent == XCB_WINDOW_NONE)
            break;
        top = parent;
    }
    std::optional<QRect> frame = top == id ? client : rectOf(top, &root);
    if (!frame)
        return std::nullopt;
    // Device pixels to the program's; one and the same where the screen is not scaled.
    const qreal ratio = handle->devicePixelRatio();
    // At ratio 2, a client at (200, 100) of 1600 × 1200 becomes (100, 50) of 800 × 600.
    const auto scaled = [ratio](const QRect &r) {
        return ratio == 1.0
                   ? r
                   : QRect(QPointF(r.topLeft() / ratio).toPoint(), (QSizeF(r.size()) / ratio).toSize());
    };
    return Placement{scaled(*client), scaled(*frame)};
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}

} // namespace CastFrames

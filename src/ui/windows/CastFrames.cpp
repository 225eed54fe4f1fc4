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
    if (!m.isNull() && decorated(window))
        g_seen = m;
    return m;
}

QMargins known()
{
    if (!g_seen.isNull() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return g_seen;
    for (const QWidget *w : QApplication::topLevelWidgets()) {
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

std::optional<QRect> onScreen(const QWidget *window)
{
#if defined(ZELQORA_HAVE_XCB) && QT_CONFIG(xcb)
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    const QWindow *handle = window && window->isWindow() ? window->windowHandle() : nullptr;
    if (!c || xcb_connection_has_error(c) || !handle || !handle->handle())
        return std::nullopt;
    const auto id = xcb_window_t(handle->winId());
    const xcb_get_geometry_cookie_t sizeAsked = xcb_get_geometry(c, id);
    xcb_get_geometry_reply_t *size = xcb_get_geometry_reply(c, sizeAsked, nullptr);
    if (!size)
        return std::nullopt;
    const xcb_window_t root = size->root;
    const QSize client(size->width, size->height);
    std::free(size);
    xcb_translate_coordinates_reply_t *at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr);
    if (!at)
        return std::nullopt;
    const QPoint topLeft(at->dst_x, at->dst_y);
    std::free(at);
    // Device pixels to the program's; one and the same where the screen is not scaled.
    const qreal ratio = handle->devicePixelRatio();
    if (ratio == 1.0)
        return QRect(topLeft, client);
    return QRect(QPointF(topLeft / ratio).toPoint(), (QSizeF(client) / ratio).toSize());
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}

} // namespace CastFrames

/*
 * Asks the X server directly whether mouse button 1, 2 or 3 is down. It answers unknown where it
 * cannot ask: without XCB support in the build, without a usable X11 connection, or after a test
 * has hidden the state.
 */
#include "CastPointer.h"

#include <QGuiApplication>

#if defined(ZELQORA_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {
bool g_hidden = false;
}

namespace CastPointer {

void setStateHidden(bool hidden)
{
    g_hidden = hidden;
}

Buttons buttons()
{
    if (g_hidden)
        return Buttons::unknown;
#if defined(ZELQORA_HAVE_XCB) && QT_CONFIG(xcb)
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c))
        return Buttons::unknown;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return Buttons::unknown;
    // This is a blocking round trip to the server. The reply is heap memory owned by this
    // function, so the mask is read before the free.
    xcb_query_pointer_reply_t *reply =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    if (!reply)
        return Buttons::unknown;
    // The wheel's buttons (4, 5) are pressed and released at once: only a held button drags.
    const bool held = reply->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3);
    std::free(reply);
    return held ? Buttons::held : Buttons::up;
#else
    return Buttons::unknown;
#endif
}

} // namespace CastPointer

#include "CastFrames.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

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

} // namespace CastFrames

/*
 * Paints the page background from a cached pixmap. A paint event first checks whether the cache
 * still matches the widget's pixel size, scale and palette, redraws it if not, and then copies
 * just the dirty rectangle to the screen. The two static stop functions supply the end colours of
 * the gradient.
 */
#include "DuneBackdrop.h"

#include "ChromePaint.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

DuneBackdrop::DuneBackdrop(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this)
{
    // Qt then does not clear the widget before painting, so paintEvent has to cover the whole
    // dirty rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QColor DuneBackdrop::firstStop(bool isDark)
{
    return isDark ? ChromePaint::withAlpha(QColor(58, 46, 34), 0.35)
                  : ChromePaint::withAlpha(QColor(232, 227, 218), 0.55);
}

QColor DuneBackdrop::lastStop(bool isDark)
{
    return isDark ? ChromePaint::withAlpha(QColor(26, 34, 46), 0.5)
                  : ChromePaint::withAlpha(QColor(245, 242, 235), 0.2);
}

void DuneBackdrop::paintEvent(QPaintEvent *event)
{
    const QvPalette &p = m_theme.palette();
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // Everything the picture depends on is compared here; a new input to the drawing needs its own
    // check, or a stale picture stays on screen.
    if (m_cache.size() != pixels || m_cache.devicePixelRatio() != dpr || m_cacheBg != p.pageBg().rgba()
        || m_cacheDark != p.isDark()) {
        m_cache = QPixmap(pixels);
        m_cache.setDevicePixelRatio(dpr);
        QPainter painter(&m_cache);
        const QRectF r = rect();
        painter.fillRect(r, p.pageBg());
        QLinearGradient wash(r.bottomLeft(), r.topRight());
        wash.setColorAt(0.0, firstStop(p.isDark()));
        wash.setColorAt(0.5, Qt::transparent);
        wash.setColorAt(1.0, lastStop(p.isDark()));
        painter.fillRect(r, wash);
        m_cacheBg = p.pageBg().rgba();
        m_cacheDark = p.isDark();
    }
    QPainter painter(this);
    const QRect dirty = event->rect();
    // The source rectangle is in pixmap pixels, the target in widget units: at scale 2 a dirty
    // rectangle at (10, 20) reads from (20, 40).
    painter.drawPixmap(dirty, m_cache, QRectF(QRectF(dirty).topLeft() * dpr, QSizeF(dirty.size()) * dpr));
}

/*
 * Draws the account's face in layers: a faint disc, then the picture or a symbol clipped to the
 * circle, then a thin ring on top. The painter's state is saved and restored around it, so callers
 * can go on drawing with their own pen, brush and clip.
 */
#include "AccountFace.h"

#include "chrome/ChromePaint.h"
#include "common/QvIcons.h"

#include <QPainter>
#include <QPainterPath>

void paintAccountFace(QPainter &painter, const QRectF &rect, const QImage &avatar, int glyphPx,
                      const QvPalette &palette)
{
    const bool dark = palette.isDark();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(rect);
    painter.fillPath(circle, dark ? ChromePaint::withAlpha(Qt::white, 0.08)
                                  : ChromePaint::withAlpha(Qt::black, 0.06));

    painter.setClipPath(circle);
    if (!avatar.isNull()) {
        // Scaled to fill, aspect kept, the overflow cut by the circle.
        const qreal s = std::max(rect.width() / std::max(1, avatar.width()),
                                 rect.height() / std::max(1, avatar.height()));
        // A 200 by 100 picture in an 18-point circle gets s = max(0.09, 0.18) = 0.18 and is drawn
        // 36 by 18, losing 9 points on each side.
        const QSizeF drawn(avatar.width() * s, avatar.height() * s);
        const QRectF target(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter.drawImage(target, avatar);
    } else {
        const int box = QvIcons::boxFor(glyphPx);
        // The symbol is requested at the device's pixel ratio to stay sharp; a painter without a
        // device counts as 1.0.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QPixmap symbol =
            QvIcons::pixmap(QStringLiteral("person.fill"), box, palette.textSecondary(), dpr);
        painter.drawPixmap(QPointF(rect.center().x() - box / 2.0, rect.center().y() - box / 2.0), symbol);
    }
    // The clip ends before the ring, whose soft edge it would otherwise cut.
    painter.setClipping(false);

    QPen ring(dark ? ChromePaint::withAlpha(Qt::white, 0.10) : ChromePaint::withAlpha(Qt::black, 0.08), 1.0);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

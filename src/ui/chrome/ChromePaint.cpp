/*
 * Builds the outline paths and the colour helper used by the painted controls. The functions keep
 * no state: each takes its input by value or const reference and returns a new path or colour, so
 * a caller can build a shape once and use it for both fill and stroke. Where the curve lacks room,
 * continuousRect steps down to a plain rounded rectangle, then to a square one.
 */
#include "ChromePaint.h"

#include <algorithm>

namespace {
// Extent of a continuous corner along each edge, in multiples of the nominal radius.
constexpr qreal kSpan = 1.52866;
} // namespace

QPainterPath ChromePaint::continuousRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    const qreal w = rect.width();
    const qreal h = rect.height();
    radius = std::max<qreal>(0, radius);
    // A zero or negative radius, or an empty rectangle, gives square corners and skips the curve
    // arithmetic.
    if (radius <= 0 || w <= 0 || h <= 0) {
        path.addRect(rect);
        return path;
    }
    // Two corners share each side, so the shorter side must hold 2 * kSpan * radius. With radius
    // 10 that is about 30.6: a 40 high rectangle gets the continuous curve, a 30 high one gets
    // circular corners of 10, and a 16 high one has its radius cut to 8. Without this test the
    // curves of neighbouring corners would overlap.
    if (radius * kSpan * 2 > std::min(w, h)) {
        const qreal r = std::min(radius, std::min(w, h) / 2);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const qreal x = rect.left();
    const qreal y = rect.top();
    const qreal r = radius;
    // Each corner: a cubic run-in, a near-circular middle and a cubic run-out.
    path.moveTo(x + kSpan * r, y);
    path.lineTo(x + w - kSpan * r, y);
    // The top right corner, going clockwise. The first two control points lie on the top edge, so
    // the curve leaves the straight line without a kink. The other corners mirror the same
    // factors; change them together or the shape loses its symmetry.
    path.cubicTo(x + w - 1.08849 * r, y, x + w - 0.86840 * r, y, x + w - 0.63149 * r, y + 0.07491 * r);
    path.cubicTo(x + w - 0.37282 * r, y + 0.16906 * r, x + w - 0.16906 * r, y + 0.37282 * r,
                 x + w - 0.07491 * r, y + 0.63149 * r);
    path.cubicTo(x + w, y + 0.86840 * r, x + w, y + 1.08849 * r, x + w, y + kSpan * r);
    path.lineTo(x + w, y + h - kSpan * r);
    path.cubicTo(x + w, y + h - 1.08849 * r, x + w, y + h - 0.86840 * r, x + w - 0.07491 * r,
                 y + h - 0.63149 * r);
    path.cubicTo(x + w - 0.16906 * r, y + h - 0.37282 * r, x + w - 0.37282 * r, y + h - 0.16906 * r,
                 x + w - 0.63149 * r, y + h - 0.07491 * r);
    path.cubicTo(x + w - 0.86840 * r, y + h, x + w - 1.08849 * r, y + h, x + w - kSpan * r, y + h);
    path.lineTo(x + kSpan * r, y + h);
    path.cubicTo(x + 1.08849 * r, y + h, x + 0.86840 * r, y + h, x + 0.63149 * r, y + h - 0.07491 * r);
    path.cubicTo(x + 0.37282 * r, y + h - 0.16906 * r, x + 0.16906 * r, y + h - 0.37282 * r, x + 0.07491 * r,
                 y + h - 0.63149 * r);
    path.cubicTo(x, y + h - 0.86840 * r, x, y + h - 1.08849 * r, x, y + h - kSpan * r);
    path.lineTo(x, y + kSpan * r);
    path.cubicTo(x, y + 1.08849 * r, x, y + 0.86840 * r, x + 0.07491 * r, y + 0.63149 * r);
    path.cubicTo(x + 0.16906 * r, y + 0.37282 * r, x + 0.37282 * r, y + 0.16906 * r, x + 0.63149 * r,
                 y + 0.07491 * r);
    path.cubicTo(x + 0.86840 * r, y, x + 1.08849 * r, y, x + kSpan * r, y);
    path.closeSubpath();
    return path;
}

QPainterPath ChromePaint::capsule(const QRectF &rect)
{
    QPainterPath path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QColor ChromePaint::withAlpha(QColor color, qreal alpha)
{
    // Scales the alpha the colour already has instead of replacing it: 0.5 with a factor of 0.12
    // gives 0.06.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

/*
 * Draws the three looks of the signed-out screen's buttons: a gradient, a flat gold fill and a
 * ghost with a daytime outline. Each paint method saves the painter, sets the opacity for the
 * pressed state, fills the shared corner shape, draws the centred label and restores the painter.
 * The night flag selects the colours, and for the ghost look also the shape's inset.
 */
#include "LoginButtonStyles.h"

#include "ChromePaint.h"
#include "common/QvFont.h"

#include <QLinearGradient>
#include <QPainter>

using LoginButtonStyles::cornerRadius;
using LoginButtonStyles::pressedOpacity;

QFont GoldGradientButtonStyle::font() const
{
    // The label size depends on the button's height: 48 and above gives 16 pixels, 47 and below
    // gives 13.
    return QvFont::px(height >= 48 ? 16 : 13, QFont::Bold);
}

QColor GoldGradientButtonStyle::ink() const
{
    return night ? QColor(74, 46, 12) : QColor(Qt::white);
}

void GoldGradientButtonStyle::paint(QPainter &p, const QRectF &r, const QString &label, bool pressed) const
{
    // The painter belongs to the caller; save and restore keep the opacity, font and pen set here
    // from leaking into later drawing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Applies to all that follows, so the sheen's own alpha is multiplied by it while the button
    // is pressed.
    p.setOpacity(pressed ? pressedOpacity : 1.0);
    QLinearGradient grad(r.topLeft(), r.bottomLeft());
    if (night) {
        grad.setColorAt(0.0, QColor(240, 192, 96));
        grad.setColorAt(0.5, QColor(212, 163, 74));
        grad.setColorAt(1.0, QColor(184, 125, 40));
    } else {
        grad.setColorAt(0.0, QColor(255, 173, 51));
        grad.setColorAt(0.5, QColor(232, 135, 30));
        grad.setColorAt(1.0, QColor(230, 115, 0));
    }
    p.fillPath(ChromePaint::continuousRect(r, cornerRadius), grad);
    p.setFont(font());
    p.setPen(ink());
    p.drawText(r, Qt::AlignCenter, label);
    // A one-point sheen along the top edge, laid over everything and not clipped to the corners.
    p.fillRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 2, 1),
               ChromePaint::withAlpha(Qt::white, night ? 0.40 : 0.28));
    p.restore();
}

QFont GoldFillButtonStyle::font() const
{
    return QvFont::px(12, QFont::Bold);
}

QColor GoldFillButtonStyle::ink() const
{
    return night ? QColor(255, 246, 232) : QColor(Qt::white);
}

void GoldFillButtonStyle::paint(QPainter &p, const QRectF &r, const QString &label, bool pressed) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pressed ? pressedOpacity : 1.0);
    // Same corner shape as the gradient look, but in one flat colour and without a sheen.
    p.fillPath(ChromePaint::continuousRect(r, cornerRadius),
               night ? QColor(184, 125, 40) : QColor(217, 119, 6));
    p.setFont(font());
    p.setPen(ink());
    p.drawText(r, Qt::AlignCenter, label);
    p.restore();
}

QFont GhostButtonStyle::font() const
{
    return QvFont::px(13);
}

void GhostButtonStyle::paint(QPainter &p, const QRectF &r, const QString &label, bool pressed) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(pressed ? pressedOpacity : 1.0);
    // By day the outline is stroked on the edge, so the shape moves half a line inwards to keep
    // the stroke inside the button; by night there is no outline and the fill reaches the edge.
    const QRectF shapeRect = night ? r : r.adjusted(0.5, 0.5, -0.5, -0.5);
    // One path serves fill and outline, so their edges coincide. By day a 100 by 40 button gives a
    // 99 by 39 shape starting at 0.5, and its one-wide stroke ends exactly at the button's edge.
    const QPainterPath shape = ChromePaint::continuousRect(shapeRect, cornerRadius);
    p.fillPath(shape, night ? QColor(28, 34, 46) : QColor(248, 249, 250));
    if (!night)
        p.strokePath(shape, QPen(QColor(232, 227, 218), 1));
    p.setFont(font());
    // Here the ink is a value stored in the style, not derived from night as in the two gold
    // looks.
    p.setPen(ink);
    p.drawText(r, Qt::AlignCenter, label);
    p.restore();
}

/*
 * Fills a rounded glass shape, strokes its border unless that colour is fully transparent, and
 * accepts mouse presses.
 */
#include "GlassCard.h"

#include "chrome/ChromePaint.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

void GlassCard::paint(QPainter &p, const QRect &rect, const LoginColors &colors)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel border, which is centred on the path, inside rect.
    const QPainterPath shape =
        ChromePaint::continuousRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius);
    p.fillPath(shape, colors.glass());
    if (colors.cardBorder().alpha() > 0) {
        p.setPen(QPen(colors.cardBorder(), 1));
        p.drawPath(shape);
    }
}

void GlassCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, rect(), colors);
}

void GlassCard::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

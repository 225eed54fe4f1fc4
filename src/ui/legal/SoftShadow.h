#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

class QPainter;

// A blurred drop shadow under a rounded card, drawn by the widget that hosts the card. The
// blurred picture is kept until the card's size or the shadow's look changes.
class SoftShadow
{
public:
    // shape: the card's rectangle in the painter's coordinates; blur: the shadow's radius;
    // offset: how far the shadow falls from the card. A clear colour draws nothing.
    void paint(QPainter &p, const QRect &shape, qreal corner, int blur, QPoint offset, const QColor &color);

private:
    QImage m_image;
    QSize m_size;
    qreal m_corner = -1;
    int m_blur = -1;
    QColor m_color;
};

/*
 * Paints a small mock window in a dark or a light look. The colours are fixed in colors() and do
 * not come from the theme in force, so a card can show a look other than the current one.
 * setDark() picks the set and asks for a repaint.
 */
#include "ThemeMiniPreview.h"

#include "chrome/ChromePaint.h"

#include <QPainter>

ThemeMiniPreview::ThemeMiniPreview(bool dark, QWidget *parent) : QWidget(parent), m_dark(dark)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ThemeMiniPreview::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    update();
}

ThemeMiniPreview::Colors ThemeMiniPreview::colors(bool dark)
{
    // The dark outline has alpha 0, so the border drawn last leaves no mark in that look.
    if (dark)
        return {QColor(38, 52, 69), QColor(20, 26, 36),   QColor(16, 21, 28),      QColor(30, 37, 48),
                QColor(18, 22, 30), QColor(232, 163, 61), QColor(232, 227, 218, 0)};
    return {QColor(242, 236, 228), QColor(Qt::white),    QColor(255, 247, 237), QColor(Qt::white),
            QColor(44, 38, 32),    QColor(232, 135, 30), QColor(232, 227, 218)};
}

void ThemeMiniPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors c = colors(m_dark);
    const QRectF all = rect();
    const QPainterPath window = ChromePaint::continuousRect(all, 10);
    // The bars below are plain rectangles; the clip cuts them to the window's rounded corners.
    painter.setClipPath(window);
    painter.fillPath(window, c.base);

    const QRectF topBar(0, 0, all.width(), 16);
    painter.fillRect(topBar, c.topBar);
    painter.fillRect(QRectF(0, 16, 22, all.height() - 16), c.sideStrip);
    const QRectF content(22, 16, all.width() - 22, all.height() - 16);
    painter.fillPath(ChromePaint::continuousRect(content.adjusted(6, 6, -6, -6), 5), c.contentCard);
    const QSizeF tile(22, 38);
    const qreal rowWidth = tile.width() * 2 + 6;
    // Centres the pair of tiles in the content area. At a width of 200 the area spans 22 to 200
    // with its centre at 111; the row is 22 + 6 + 22 = 50 wide, so the tiles start at 86 and 114.
    const QPointF origin(content.center().x() - rowWidth / 2, content.center().y() - tile.height() / 2);
    for (int i = 0; i < 2; ++i) {
        const QRectF r(origin + QPointF(i * (tile.width() + 6), 0), tile);
        painter.fillPath(ChromePaint::continuousRect(r, 4), c.phoneTile);
    }
    painter.fillPath(ChromePaint::capsule(QRectF(6, 6, 22, 4)), c.accent);

    // The outline is drawn unclipped, and the half-pixel inset keeps its 1 px line inside the
    // widget.
    painter.setClipping(false);
    painter.setPen(QPen(c.outline, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ChromePaint::continuousRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 10));
}

/*
 * Draws wrapped plain text and reports the height it needs for a given width. Measuring and
 * painting both go through layOut() with the same font, width and spacing, so the height handed to
 * the layout matches what is drawn. No layout is cached; each call lays the text out again.
 */
#include "ParaText.h"

#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace {
// Lays the text out at the given width; returns the total height.
qreal layOut(QTextLayout &layout, int width, int extra)
{
    QTextOption option;
    // Falls back to breaking inside a word, so a long run without break points still fits the
    // width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1, width));
        // Extra space goes between lines only: three lines of 18 with an extra of 6 give 18 + 24 +
        // 24 = 66.
        if (y > 0)
            y += extra;
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}
} // namespace

ParaText::ParaText(const QString &text, const QFont &font, const QColor &color, int lineSpacing,
                   QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color), m_lineSpacing(lineSpacing)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Without this flag a parent layout would not ask heightForWidth() and would reserve height
    // from sizeHint() alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ParaText::setColor(const QColor &color)
{
    m_color = color;
    update();
}

int ParaText::heightForWidth(int width) const
{
    QTextLayout layout(m_text, font());
    return qCeil(layOut(layout, width, m_lineSpacing));
}

QSize ParaText::sizeHint() const
{
    // Prefers the single-line width, held between 200 and 600: a line of 900 asks for 600 and the
    // height of its wrapped text.
    const int width = qMax(200, qMin(fontMetrics().horizontalAdvance(m_text), 600));
    return {width, heightForWidth(width)};
}

QSize ParaText::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().height()};
}

void ParaText::paintEvent(QPaintEvent *)
{
    QTextLayout layout(m_text, font());
    layOut(layout, width(), m_lineSpacing);
    QPainter painter(this);
    painter.setPen(m_color);
    layout.draw(&painter, QPointF(0, 0));
}

/*
 * Draws a short text whose pen is a vertical gradient, in a widget that fixes itself to the size
 * of that text. The same font serves for measuring and drawing, which keeps the size hint and the
 * painted figure in step. Colours left unset are taken from the palette at paint time.
 */
#include "GoldNumber.h"

#include "common/QvFont.h"

#include <QLinearGradient>
#include <QPainter>

namespace {
QFont numberFont()
{
    return QvFont::px(GoldNumber::fontPx, QFont::Bold);
}
} // namespace

GoldNumber::GoldNumber(ThemeStore *theme, const QString &text, std::optional<QColor> colorTop,
                       std::optional<QColor> colorBot, QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_text(text), m_colorTop(colorTop), m_colorBot(colorBot)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GoldNumber::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint depends on the text, so the layout has to ask for it again; setColors needs
    // just a repaint.
    updateGeometry();
    update();
}

void GoldNumber::setColors(std::optional<QColor> colorTop, std::optional<QColor> colorBot)
{
    if (colorTop == m_colorTop && colorBot == m_colorBot)
        return;
    m_colorTop = colorTop;
    m_colorBot = colorBot;
    update();
}

QSize GoldNumber::sizeHint() const
{
    const QFont f = numberFont();
    return {QFontMetrics(f).horizontalAdvance(m_text), QvFont::lineHeight(f)};
}

void GoldNumber::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const QFontMetricsF fm(numberFont());
    // Centres the ascent plus descent in the widget: height 40, ascent 26 and descent 7 give 3.5 +
    // 26 = 29.5.
    const qreal baseline = (r.height() - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    // The gradient runs over the widget's height, not the glyphs', so a taller widget shows less
    // of its range in the figure.
    QLinearGradient grad(r.topLeft(), r.bottomLeft());
    grad.setColorAt(0.0, m_colorTop.value_or(p.btnGradTop()));
    grad.setColorAt(1.0, m_colorBot.value_or(p.primary()));
    painter.setFont(numberFont());
    painter.setPen(QPen(QBrush(grad), 1));
    painter.drawText(QPointF(0, baseline), m_text);
}

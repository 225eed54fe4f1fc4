/*
 * Sizes a capsule around one short text and paints both in a single tone. A new text changes the
 * size hint and so needs a new layout, while a new tone needs only a repaint.
 */
#include "StatusPill.h"

#include "ChromePaint.h"
#include "common/QvFont.h"

#include <QPainter>

namespace {
QFont pillFont()
{
    return QvFont::px(10, QFont::DemiBold);
}
} // namespace

StatusPill::StatusPill(ThemeStore *theme, const QString &text, std::optional<QColor> tone, QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_text(text), m_tone(tone)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void StatusPill::setTone(std::optional<QColor> tone)
{
    m_tone = tone;
    update();
}

QSize StatusPill::sizeHint() const
{
    const QFont f = pillFont();
    return {QFontMetrics(f).horizontalAdvance(m_text) + 2 * padX, QvFont::lineHeight(f) + 2 * padY};
}

void StatusPill::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    // Resolved at each paint, so a pill without its own tone follows the accent of the palette in
    // force.
    const QColor tone = m_tone.value_or(p.primary());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // The fill is the tone at low alpha, a little stronger on dark.
    painter.fillPath(ChromePaint::capsule(r), ChromePaint::withAlpha(tone, p.isDark() ? 0.18 : 0.12));
    painter.setFont(pillFont());
    painter.setPen(tone);
    painter.drawText(r.adjusted(padX, padY, -padX, -padY), Qt::AlignCenter, m_text);
}

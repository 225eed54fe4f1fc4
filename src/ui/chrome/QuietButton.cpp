/*
 * Paints a text label on a rounded fill and sizes the button from the same font and side padding,
 * so the label fits at the hinted width.
 */
#include "QuietButton.h"

#include "ChromePaint.h"
#include "common/QvFont.h"

#include <QPainter>

namespace {
QFont labelFont()
{
    return QvFont::px(12, QFont::DemiBold);
}
} // namespace

QuietButton::QuietButton(ThemeStore *theme, const QString &title, std::function<void()> action,
                         QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent)
{
    setFont(labelFont());
}

QSize QuietButton::sizeHint() const
{
    // A label 24 wide gives 24 + 2 * 12 = 48, at the fixed height of 30.
    const int w = QFontMetrics(labelFont()).horizontalAdvance(text());
    return {w + 2 * padX, height};
}

void QuietButton::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before the fill, so background and label fade together.
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    const QRectF r = rect();
    painter.fillPath(ChromePaint::continuousRect(r, QvPalette::radiusControl), p.surface2());
    painter.setFont(labelFont());
    painter.setPen(p.textSecondary());
    painter.drawText(r.adjusted(padX, 0, -padX, 0), Qt::AlignCenter, text());
}

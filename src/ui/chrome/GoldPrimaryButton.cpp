/*
 * Sizes and paints a button with a three-stop vertical gradient and a centred bold label. Clicks
 * and the stored action are left to PlainButton; this class adds the look and the initial enabled
 * state.
 */
#include "GoldPrimaryButton.h"

#include "ChromePaint.h"
#include "common/QvFont.h"

#include <QLinearGradient>
#include <QPainter>

namespace {
QFont labelFont()
{
    return QvFont::px(13, QFont::Bold);
}
} // namespace

GoldPrimaryButton::GoldPrimaryButton(ThemeStore *theme, const QString &title, bool enabled,
                                     std::function<void()> action, QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent)
{
    setFont(labelFont());
    setEnabled(enabled);
}

QSize GoldPrimaryButton::sizeHint() const
{
    const int w = QFontMetrics(labelFont()).horizontalAdvance(text());
    // Padding goes on both sides: a label 52 wide gives 52 + 2 * 14 = 80.
    return {w + 2 * padX, height};
}

void GoldPrimaryButton::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the gradient and the label fade together. The disabled
    // state is tested first and the two opacities are never multiplied.
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    else if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);

    const QRectF r = rect();
    QLinearGradient grad(r.topLeft(), r.bottomLeft());
    grad.setColorAt(0.0, p.btnGradTop());
    grad.setColorAt(0.5, p.primary());
    grad.setColorAt(1.0, p.btnGradBottom());
    painter.fillPath(ChromePaint::continuousRect(r, QvPalette::radiusControl), grad);

    painter.setFont(labelFont());
    painter.setPen(p.btnInk());
    painter.drawText(r.adjusted(padX, 0, -padX, 0), Qt::AlignCenter, text());
}

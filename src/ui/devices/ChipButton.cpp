/*
 * Draws a small text button with an on state, shown by a bolder label, a filled shape and an
 * outline. Measuring and painting both take their font from labelFont(), so the width always fits
 * the weight being drawn.
 */
#include "ChipButton.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QEvent>
#include <QPainter>

ChipButton::ChipButton(ThemeStore *theme, const QString &title, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ChipButton::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    updateGeometry(); // bold is wider
    update();
}

QFont ChipButton::labelFont() const
{
    return QvFont::px(12, m_on ? QFont::Bold : QFont::DemiBold);
}

QSize ChipButton::sizeHint() const
{
    return {QFontMetrics(labelFont()).horizontalAdvance(text()) + 2 * padX, height};
}

void ChipButton::changeEvent(QEvent *event)
{
    // The pointing hand is set explicitly, so it has to be swapped by hand when the button is
    // disabled.
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    PlainButton::changeEvent(event);
}

void ChipButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    qreal opacity = isEnabled() ? 1.0 : 0.4;
    // Multiplied, so the pressed fade comes on top of the enabled or disabled opacity.
    if (isDown())
        opacity *= ChromePaint::plainPressedOpacity;
    p.setOpacity(opacity);
    // Half a pixel in, the one-pixel outline falls on whole pixels and is not cut off at the
    // widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_on) {
        const QPainterPath shape = ChromePaint::continuousRect(r, QvPalette::radiusControl);
        p.fillPath(shape, qv().isDark() ? QColor(30, 37, 48) : QColor(0, 0, 0, int(0.06 * 255)));
        p.setPen(QPen(ChromePaint::withAlpha(qv().primary(), 0.35), 1));
        p.drawPath(shape);
    }
    p.setFont(labelFont());
    p.setPen(m_on ? (qv().isDark() ? QColor(Qt::white) : QColor(28, 25, 23)) : qv().textSecondary());
    p.drawText(rect(), Qt::AlignCenter, text());
}

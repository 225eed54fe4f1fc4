/*
 * Draws a push button in a plain or a default look and sizes it to its label. Both sizeHint() and
 * paintEvent() take their font from labelFont(), so the text is measured in the weight it is drawn
 * in.
 */
#include "SheetButton.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QEvent>
#include <QPainter>

namespace {
QFont labelFont(bool isDefault)
{
    return QvFont::px(13, isDefault ? QFont::DemiBold : QFont::Normal);
}
} // namespace

SheetButton::SheetButton(ThemeStore *theme, const QString &title, std::function<void()> action,
                         QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent)
{
    setFont(labelFont(false));
}

void SheetButton::setDefaultLook(bool on)
{
    if (m_default == on)
        return;
    m_default = on;
    setFont(labelFont(on));
    // The default look uses a heavier font, which can change the width, so the layout has to ask
    // for the size again.
    updateGeometry();
    update();
}

QSize SheetButton::sizeHint() const
{
    const int w = QFontMetrics(labelFont(m_default)).horizontalAdvance(text());
    // A 26 px label would need 26 + 24 = 50 px and gets the minimum of 64; an 80 px label gets
    // 104.
    return {qMax(minWidth, w + 2 * padX), height};
}

void SheetButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    PlainButton::changeEvent(event);
}

void SheetButton::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so fill, border and label fade together; disabled takes precedence
    // over pressed.
    if (!isEnabled())
        painter.setOpacity(0.45);
    else if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    // Half a pixel inwards, the 1 px border covers whole pixels and is not clipped at the widget's
    // edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = ChromePaint::continuousRect(r, 6);
    if (m_default) {
        painter.fillPath(shape, p.primary());
    } else {
        painter.fillPath(shape, p.isDark() ? ChromePaint::withAlpha(Qt::white, 0.10) : QColor(255, 255, 255));
        painter.setPen(QPen(p.isDark() ? ChromePaint::withAlpha(Qt::white, 0.14) : QColor(214, 206, 194), 1));
        painter.drawPath(shape);
    }
    painter.setFont(labelFont(m_default));
    painter.setPen(m_default ? p.btnInk() : p.textPrimary());
    painter.drawText(rect().adjusted(padX, 0, -padX, 0), Qt::AlignCenter, text());
}

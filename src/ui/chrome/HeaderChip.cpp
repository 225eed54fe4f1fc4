/*
 * Paints a capsule with an optional symbol and a title, and works out its width from the same
 * pieces. An accent colour, when set, decides both label and fill; otherwise the hover flag, kept
 * by the enter and leave events, picks between two palette colours. Whether the chip is enabled
 * follows from whether it has an action.
 */
#include "HeaderChip.h"

#include "ChromePaint.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QPainter>

namespace {
constexpr int symbolPx = 11;

QFont titleFont()
{
    return QvFont::px(12);
}
} // namespace

HeaderChip::HeaderChip(ThemeStore *theme, const QString &title, const QString &systemImage,
                       std::optional<QColor> accent, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, title, {}, parent), m_systemImage(systemImage), m_accent(accent)
{
    setFont(titleFont());
    // The base class is given an empty action above, so that the real one passes through the
    // override, which also sets the enabled state.
    setAction(std::move(action));
}

void HeaderChip::setAction(std::function<void()> action)
{
    // Has to come before the move: a moved-from function can no longer tell whether there was an
    // action.
    setEnabled(bool(action));
    PlainButton::setAction(std::move(action));
}

void HeaderChip::setAccent(std::optional<QColor> accent)
{
    m_accent = accent;
    update();
}

void HeaderChip::setSystemImage(const QString &name)
{
    m_systemImage = name;
    // Adding or removing the symbol changes the width; an accent change needs just a repaint.
    updateGeometry();
    update();
}

QSize HeaderChip::sizeHint() const
{
    int w = QFontMetrics(titleFont()).horizontalAdvance(text());
    if (!m_systemImage.isEmpty())
        w += QvIcons::boxFor(symbolPx) + spacing;
    return {w + 2 * padX, height};
}

QColor HeaderChip::labelColor() const
{
    // The accent wins over hover here and in fillColor, so an accented chip looks the same under
    // the pointer.
    if (m_accent)
        return *m_accent;
    return m_hover ? qv().textHighlight() : qv().textSecondary();
}

QColor HeaderChip::fillColor() const
{
    if (m_accent)
        return ChromePaint::withAlpha(*m_accent, 0.12);
    return m_hover ? qv().chipFillHover() : qv().chipFill();
}

void HeaderChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    const QRectF r = rect();
    painter.fillPath(ChromePaint::capsule(r), fillColor());

    const QColor ink = labelColor();
    qreal x = padX;
    if (!m_systemImage.isEmpty()) {
        const int box = QvIcons::boxFor(symbolPx);
        const QPixmap pm = QvIcons::pixmap(m_systemImage, box, ink, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (r.height() - box) / 2.0), pm);
        // Must advance by the same amount sizeHint adds for the symbol, or the title no longer
        // fits the remaining width.
        x += box + spacing;
    }
    painter.setFont(titleFont());
    painter.setPen(ink);
    painter.drawText(QRectF(x, 0, r.width() - x - padX, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

void HeaderChip::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    PlainButton::enterEvent(event);
}

void HeaderChip::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    PlainButton::leaveEvent(event);
}

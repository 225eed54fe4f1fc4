/*
 * Paints a capsule with the account's face, title and chevron, and tracks whether it is hovered or
 * open. Both states light the capsule in the same way, but hovering is found here from enter and
 * leave events, while the open state is set from outside. sizeHint() and paintEvent() add up the
 * same widths from left to right, so a change to one needs the same change in the other.
 */
#include "AccountButton.h"

#include "AccountFace.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QPainter>
#include <QtMath>

namespace {
constexpr int kPadX = 10;
constexpr int kSpacing = 6;
constexpr int kChevronPx = 9;
} // namespace

AccountButton::AccountButton(ThemeStore *theme, QWidget *parent) : PlainButton(theme, QString(), {}, parent)
{
    setObjectName(QStringLiteral("accountButton"));
    setFont(QvFont::px(12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AccountButton::setAvatar(const QImage &image)
{
    m_avatar = image;
    update();
}

void AccountButton::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    update();
}

// Emits only on a real change and after the new value is stored, so a slot that reads hot() sees
// the current state.
void AccountButton::setHot(bool hot)
{
    if (m_hot == hot)
        return;
    m_hot = hot;
    update();
    emit hotChanged(hot);
}

int AccountButton::titleWidth() const
{
    // The fractional advance, rounded up: a rounded-down width would cut a name that fits.
    return std::min(titleMaxWidth, qCeil(QFontMetricsF(font()).horizontalAdvance(text())));
}

// Compares the unrounded advance with the limit, so a title of exactly titleMaxWidth is still
// drawn whole.
QString AccountButton::shownTitle() const
{
    const QFontMetricsF fm(font());
    if (fm.horizontalAdvance(text()) <= titleMaxWidth)
        return text();
    return fm.elidedText(text(), Qt::ElideRight, titleMaxWidth);
}

QSize AccountButton::sizeHint() const
{
    // A title 50 wide gives 10 + 18 + 6 + 50 + 6 + 10 = 100 plus the chevron's box.
    const int w = kPadX + faceSide + kSpacing + titleWidth() + kSpacing + QvIcons::boxFor(kChevronPx) + kPadX;
    return {w, height};
}

void AccountButton::enterEvent(QEnterEvent *event)
{
    setHot(true);
    PlainButton::enterEvent(event);
}

void AccountButton::leaveEvent(QEvent *event)
{
    setHot(false);
    PlainButton::leaveEvent(event);
}

void AccountButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    const QvPalette &p = qv();
    const bool lit = m_hot || m_open;
    painter.fillPath(ChromePaint::capsule(rect()), lit ? p.chipFillHover() : p.chipFill());

    const qreal midY = height / 2.0;
    qreal x = kPadX;
    paintAccountFace(painter, QRectF(x, midY - faceSide / 2.0, faceSide, faceSide), m_avatar, faceGlyph, p);
    x += faceSide + kSpacing;

    const QColor ink = lit ? p.textPrimary() : p.textSecondary();
    const int tw = titleWidth();
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, tw, height), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
    x += tw + kSpacing;

    const int box = QvIcons::boxFor(kChevronPx);
    const QPixmap chevron = QvIcons::pixmap(QStringLiteral("chevron.down"), box, ink, devicePixelRatioF());
    painter.save();
    // The origin moves to the chevron's centre, so the half turn flips it in place instead of
    // swinging it away.
    painter.translate(x + box / 2.0, midY);
    if (m_open)
        painter.rotate(180);
    painter.drawPixmap(QPointF(-box / 2.0, -box / 2.0), chevron);
    painter.restore();
}

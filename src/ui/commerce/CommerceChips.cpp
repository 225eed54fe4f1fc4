/*
 * Paints three kinds of selectable button for the package catalogue and works out the sizes they
 * ask for. A caller flips a button with setSelected(), which stores the flag and schedules a
 * repaint; the paint then picks fill, outline, ink and font weight from that flag, the dark or
 * light palette and the pressed state. The two chips also announce a new size, because bold text
 * and the tick change their width. Measuring and drawing are separate code, so the fonts and gaps
 * in a sizeHint() must match those in its paintEvent(). Card texts come from static helpers of
 * CommercePageModel.
 */
#include "CommerceChips.h"

#include "CommercePageModel.h"
#include "api/CatalogUi.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QLinearGradient>
#include <QPainter>

namespace {
// Room under a chip for its drop shadow.
constexpr int kShadowRoom = 4;

QColor hairline(const QvPalette &p)
{
    return p.hairline();
}
} // namespace

// ---- category chip

CommerceCateChip::CommerceCateChip(ThemeStore *theme, const QString &tab, std::function<void()> action,
                                   QWidget *parent)
    : PlainButton(theme, tab, std::move(action), parent)
{
    setCursor(Qt::PointingHandCursor);
}

void CommerceCateChip::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    // Both calls are needed: updateGeometry() makes the surrounding layout ask sizeHint() again
    // for the wider or narrower chip, and update() repaints it even if its size stays the same.
    updateGeometry();
    update();
}

QSize CommerceCateChip::sizeHint() const
{
    // Measured in the weight that will be painted. With a label 30 wide and a tick 10 wide, a
    // plain chip asks for 30 + 32 = 62 and a selected one, if bold were no wider, for 30 + 10 + 6
    // + 32 = 78.
    int w = QFontMetrics(QvFont::px(QvPalette::fontBody, m_selected ? QFont::Bold : QFont::Normal))
                .horizontalAdvance(text());
    if (m_selected)
        w += QFontMetrics(QvFont::px(12, QFont::Bold)).horizontalAdvance(QStringLiteral("✓")) + 6;
    return {w + 2 * padX, height + kShadowRoom};
}

void CommerceCateChip::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    const bool dark = p.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    // The half-pixel inset lets the 1 px outline fall on whole pixels. Here height is the class
    // constant 36, which hides QWidget::height(), so the extra 4 px of the widget stay free below
    // the shape for the shadow.
    const QRectF r(0.5, 0.5, width() - 1.0, height);
    const QPainterPath shape = ChromePaint::continuousRect(r, 10);
    if (m_selected) {
        // Soft shadow built from three stacked shapes, shifted 2 px down and drawn before the fill
        // so that the chip covers their middle. The first has the chip's size, the third is 2 px
        // larger on each side. Alpha falls with size: from 115 in dark mode to about 57, 38 and
        // 29.
        const QColor shade(0, 0, 0, dark ? 115 : 31);
        for (int i = 1; i <= 3; ++i) {
            QColor c = shade;
            c.setAlphaF(shade.alphaF() / (i + 1));
            painter.fillPath(ChromePaint::continuousRect(
                                 r.translated(0, 2).adjusted(-i + 1, -i + 1, i - 1, i - 1), 10 + i),
                             c);
        }
    }
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    if (m_selected) {
        fill.setColorAt(0, dark ? QColor(240, 192, 96) : QColor(240, 168, 74));
        fill.setColorAt(1, dark ? QColor(232, 163, 61) : QColor(232, 135, 30));
    } else {
        fill.setColorAt(0, dark ? QColor(30, 37, 48) : QColor(Qt::white));
        fill.setColorAt(1, dark ? QColor(21, 26, 36) : QColor(247, 243, 236));
    }
    painter.fillPath(shape, fill);
    if (!m_selected)
        painter.strokePath(shape, QPen(hairline(p), 1));

    const QColor ink = m_selected ? (dark ? QColor(26, 20, 12) : QColor(Qt::white)) : p.textSecondary();
    painter.setPen(ink);
    // Text starts at the left padding and moves right by the tick's width plus 6, the same amounts
    // sizeHint() reserved; changing one without the other would clip the label or leave a gap.
    qreal x = padX;
    if (m_selected) {
        painter.setFont(QvFont::px(12, QFont::Bold));
        const QString tick = QStringLiteral("✓");
        const int w = painter.fontMetrics().horizontalAdvance(tick);
        painter.drawText(QRectF(x, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignLeft, tick);
        x += w + 6;
    }
    painter.setFont(QvFont::px(QvPalette::fontBody, m_selected ? QFont::Bold : QFont::Normal));
    painter.drawText(QRectF(x, r.top(), width() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- preset chip

CommercePresetChip::CommercePresetChip(ThemeStore *theme, const QString &title, QString id,
                                       std::function<void()> action, QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent), m_id(std::move(id))
{
    setCursor(Qt::PointingHandCursor);
}

void CommercePresetChip::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    updateGeometry();
    update();
}

QSize CommercePresetChip::sizeHint() const
{
    // The bold weight of the selected state is measured too, so selecting a preset can widen it
    // and push its neighbours.
    const int w = QFontMetrics(QvFont::px(QvPalette::fontCaption, m_selected ? QFont::Bold : QFont::Normal))
                      .horizontalAdvance(text());
    return {w + 2 * padX, height};
}

void CommercePresetChip::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    // No shadow here, so the shape fills the whole widget apart from the half pixel that keeps the
    // outline crisp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = ChromePaint::continuousRect(r, QvPalette::radiusControl);
    painter.fillPath(shape, m_selected ? ChromePaint::withAlpha(p.primary(), 0.12) : p.cardFill());
    painter.strokePath(shape, QPen(m_selected ? p.primary() : hairline(p), 1));
    painter.setFont(QvFont::px(QvPalette::fontCaption, m_selected ? QFont::Bold : QFont::Normal));
    painter.setPen(m_selected ? p.primary() : p.textSecondary());
    painter.drawText(r, Qt::AlignCenter, text());
}

// ---- package card

CommercePackageCard::CommercePackageCard(ThemeStore *theme, const Product &product, int index,
                                         std::function<void()> action, QWidget *parent)
    : PlainButton(theme, CommercePageModel::pkgLabel(product), std::move(action), parent), m_product(product),
      m_index(index)
{
    setCursor(Qt::PointingHandCursor);
    // The card stretches to the width of its cell but keeps the height given by sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CommercePackageCard::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    // A repaint is enough: sizeHint() does not depend on the selection, so the grid need not be
    // laid out again.
    update();
}

QString CommercePackageCard::headline() const
{
    return CommercePageModel::pkgLabel(m_product);
}

QString CommercePackageCard::priceText() const
{
    return CommercePageModel::priceText(m_product.proPrice);
}

QString CommercePackageCard::footText() const
{
    // Zero and negative gift days both fall back to the plain activation text; 1 or more names the
    // number of days.
    if (m_product.giftDays < 1)
        return QStringLiteral("激活即用");
    return QStringLiteral("含赠 ") + QString::number(m_product.giftDays) + QStringLiteral(" 天");
}

QString CommercePackageCard::badgeText() const
{
    return CommercePageModel::badge(m_index);
}

QSize CommercePackageCard::sizeHint() const
{
    // The margin counts twice in the height, 116 + 2 * 6 = 128, since paintEvent() takes it off at
    // top and bottom.
    return {minCellWidth, cardHeight + 2 * margin};
}

void CommercePackageCard::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    const bool dark = p.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    const QRectF card = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    const QPainterPath shape = ChromePaint::continuousRect(card, QvPalette::radiusCard);
    if (m_selected) {
        painter.fillPath(shape, dark ? QColor(42, 36, 24) : QColor(255, 243, 224));
        // A second, translucent coat of the theme's primary colour over the opaque base tint.
        painter.fillPath(shape, ChromePaint::withAlpha(p.primary(), 0.1));
        painter.strokePath(shape, QPen(p.primary(), 1.5));
    } else {
        painter.fillPath(shape, p.cardFill());
        painter.save();
        // Multiplies the current opacity instead of replacing it, so a pressed card keeps its
        // dimming; save() and restore() confine the weaker outline to this one stroke.
        painter.setOpacity(painter.opacity() * (dark ? 0.5 : 1.0));
        painter.strokePath(shape, QPen(hairline(p), 1));
        painter.restore();
    }

    // Texts: headline, price, foot, centred as one block.
    const QColor strong = m_selected ? p.textPrimary() : p.textSecondary();
    const QFont headFont = QvFont::px(QvPalette::fontSection, m_selected ? QFont::Bold : QFont::Normal);
    const QFont priceFont = QvFont::px(m_selected ? 22 : 16, QFont::Bold);
    const QFont footFont = QvFont::px(QvPalette::fontMini);
    const QRectF inner = card.adjusted(10, 10, -10, -10);
    // Measures the headline as wrapped to the inner width, so a long one may take several lines.
    // The flags must equal those of the drawText() call below, or the reserved height would not
    // fit the drawn text.
    const QRectF headBox =
        QFontMetricsF(headFont).boundingRect(inner, Qt::AlignHCenter | Qt::TextWordWrap, headline());
    const qreal priceH = QvFont::lineHeight(priceFont);
    const qreal footH = QvFont::lineHeight(footFont);
    const qreal total = headBox.height() + 4 + priceH + 4 + footH;
    // Centres the block in the 96 px inner height. Line heights of 20, 26 and 14 give a total of
    // 72 - 4 = 68 with the two gaps, so the block starts 14 px down. A block taller than the space
    // starts at the top and runs over at the bottom.
    qreal y = inner.top() + std::max<qreal>(0, (inner.height() - total) / 2);
    painter.setPen(strong);
    painter.setFont(headFont);
    painter.drawText(QRectF(inner.left(), y, inner.width(), headBox.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, headline());
    y += headBox.height() + 4;
    painter.setFont(priceFont);
    painter.drawText(QRectF(inner.left(), y, inner.width(), priceH), Qt::AlignCenter, priceText());
    y += priceH + 4;
    painter.setFont(footFont);
    painter.setPen(p.textSecondary());
    painter.drawText(QRectF(inner.left(), y, inner.width(), footH), Qt::AlignCenter, footText());

    // Badge in the top trailing corner.
    const QFont badgeFont = QvFont::px(10, QFont::Bold);
    // The pill grows with its text, leaving 7 px on either side. It is painted last, so it lies
    // over the headline where the two meet.
    const qreal bw = QFontMetricsF(badgeFont).horizontalAdvance(badgeText()) + 14;
    const QRectF badge(card.right() - bw, card.top(), bw, 20);
    painter.fillPath(ChromePaint::continuousRect(badge, 6),
                     m_selected ? p.primary() : (dark ? QColor(42, 49, 64) : QColor(237, 228, 214)));
    painter.setFont(badgeFont);
    painter.setPen(m_selected ? (dark ? QColor(26, 18, 11) : QColor(Qt::white)) : p.textSecondary());
    painter.drawText(badge, Qt::AlignCenter, badgeText());
}

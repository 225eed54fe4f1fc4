/*
 * Paints the two kinds of clickable entries in the account panel: a command row with symbol and
 * title, and the header with face, camera badge and two lines of text. Both leave clicks to
 * PlainButton, which receives the action, and draw themselves entirely in paintEvent(), so each
 * setter or hover change ends in update(). Text that is too long for the width left is cut with an
 * ellipsis.
 */
#include "AccountMenuRow.h"

#include "AccountFace.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QPainter>

namespace {
constexpr int kSymbolPx = 13;
constexpr int kSymbolBox = 16;
} // namespace

AccountMenuRow::AccountMenuRow(ThemeStore *theme, const QString &title, const QString &systemImage,
                               bool danger, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent), m_systemImage(systemImage), m_danger(danger)
{
    setFont(QvFont::px(13));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Shared by the ink of a danger row and, thinned, by its hover fill, so the two stay in the same
// hue.
QColor AccountMenuRow::logoutColor(bool isDark)
{
    return isDark ? QColor(248, 113, 113) : QColor(225, 29, 72);
}

// A row at rest has no fill, so the panel's card colour shows through.
QColor AccountMenuRow::rowFill(const QvPalette &palette, bool danger, bool hot)
{
    if (!hot)
        return Qt::transparent;
    if (danger)
        return ChromePaint::withAlpha(logoutColor(palette.isDark()), palette.isDark() ? 0.10 : 0.08);
    return palette.isDark() ? QColor(42, 52, 68) : ChromePaint::withAlpha(palette.primary(), 0.10);
}

void AccountMenuRow::enterEvent(QEnterEvent *event)
{
    m_hot = true;
    update();
    PlainButton::enterEvent(event);
}

void AccountMenuRow::leaveEvent(QEvent *event)
{
    m_hot = false;
    update();
    PlainButton::leaveEvent(event);
}

void AccountMenuRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QvPalette &p = qv();
    // The hover flag is kept even while the row is disabled, but it has no effect on the colours
    // until the row is enabled.
    const bool hot = m_hot && isEnabled();
    // Set before anything is drawn, so fill, symbol and title fade together; a press takes
    // precedence over the disabled look.
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    else if (!isEnabled())
        painter.setOpacity(0.5);
    painter.fillPath(ChromePaint::continuousRect(rect(), 6), rowFill(p, m_danger, hot));

    // A danger row keeps its red under the pointer; other rows change to the primary colour.
    const QColor ink = m_danger ? logoutColor(p.isDark()) : (hot ? p.primary() : p.textPrimary());
    qreal x = 10;
    const QPixmap symbol = QvIcons::pixmap(m_systemImage, kSymbolBox, ink, devicePixelRatioF());
    painter.drawPixmap(QPointF(x, (height - kSymbolBox) / 2.0), symbol);
    x += kSymbolBox + 10;
    painter.setPen(ink);
    painter.setFont(font());
    // The title starts at 10 + 16 + 10 = 36, so a row 232 wide leaves 232 - 36 - 10 = 186 for it.
    const QRectF textRect(x, 0, width() - x - 10, height);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

AccountHeader::AccountHeader(ThemeStore *theme, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, QString(), std::move(action), parent)
{
    setObjectName(QStringLiteral("accountHeader"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The title is held by the base button and read back through text() when painting, while the
// subtitle is kept here.
void AccountHeader::setTexts(const QString &title, const QString &subtitle)
{
    m_subtitle = subtitle;
    setTitle(title);
    update();
}

void AccountHeader::setAvatar(const QImage &image)
{
    m_avatar = image;
    update();
}

void AccountHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QvPalette &p = qv();
    const bool dark = p.isDark();
    // Painted before the opacity is lowered, so the background stays at full strength while
    // pressed or disabled and only the contents fade.
    painter.fillPath(ChromePaint::continuousRect(rect(), 6),
                     dark ? QColor(26, 29, 36) : ChromePaint::withAlpha(Qt::black, 0.03));
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    else if (!isEnabled())
        painter.setOpacity(0.5);

    const qreal x = 6;
    const QRectF face(x, (height - faceSide) / 2.0, faceSide, faceSide);
    paintAccountFace(painter, face, m_avatar, faceGlyph, p);

    // The camera badge sits on the face's bottom-trailing corner.
    const QRectF badge(face.right() - 16, face.bottom() - 16, 16, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.primary());
    painter.drawEllipse(badge);
    const int glyphBox = QvIcons::boxFor(8);
    painter.drawPixmap(
        QPointF(badge.center().x() - glyphBox / 2.0, badge.center().y() - glyphBox / 2.0),
        QvIcons::pixmap(QStringLiteral("camera.fill"), glyphBox, p.btnInk(), devicePixelRatioF()));
    // The thin rim sets the badge apart from the picture beneath it; in the dark theme it uses the
    // header's own fill colour.
    painter.setPen(QPen(dark ? QColor(26, 29, 36) : QColor(Qt::white), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));

    const qreal tx = face.right() + 12;
    // What remains to the right of the face, less 6 points at the edge that match the 6 before the
    // face.
    const qreal tw = width() - tx - 6;
    const QFont titleFont = QvFont::px(14, QFont::Bold);
    const QFont subFont = QvFont::px(11);
    const int th = QvFont::lineHeight(titleFont);
    const int sh = QvFont::lineHeight(subFont);
    // Centres both lines as one block with a gap of 3 between them. With line heights of 18 and 14
    // the block is 35 high, and the subtitle starts 21 below the top.
    const qreal top = (height - (th + 3 + sh)) / 2.0;
    painter.setFont(titleFont);
    painter.setPen(p.textPrimary());
    painter.drawText(QRectF(tx, top, tw, th), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, int(tw)));
    painter.setFont(subFont);
    painter.setPen(p.textSecondary());
    painter.drawText(QRectF(tx, top + th + 3, tw, sh), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(subFont).elidedText(m_subtitle, Qt::ElideRight, int(tw)));
}

/*
 * Draws the clickable rows and the hairlines between them. The row leaves click handling and the
 * action to PlainButton and replaces only its size and painting. Both types fetch their colours
 * while painting, so a repaint is enough to pick up another theme.
 */
#include "SettingsRows.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QPainter>

namespace {
constexpr int kPadY = 14;
constexpr int kChevronPx = 11;
} // namespace

SettingsLinkRow::SettingsLinkRow(ThemeStore *theme, const QString &title, std::function<void()> action,
                                 QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent)
{
    setFont(QvFont::px(QvFont::defaultPx));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingsLinkRow::sizeHint() const
{
    // The height is one text line plus 14 above and below, so a 20 px line gives 48. The Expanding
    // policy lets the row grow past 200.
    return {200, QvFont::lineHeight(font()) + 2 * kPadY};
}

void SettingsLinkRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    const QvPalette &p = qv();
    const int pad = QvPalette::cardPad;
    const int box = QvIcons::boxFor(kChevronPx);
    painter.setFont(font());
    painter.setPen(p.textPrimary());
    // The title stops where the chevron's box starts. With a pad of 16 and a box of 15, a 300 px
    // row has its title from 16 to 269 and its chevron from 269 to 284.
    painter.drawText(QRect(pad, 0, width() - 2 * pad - box, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    painter.drawPixmap(
        QPointF(width() - pad - box, (height() - box) / 2.0),
        QvIcons::pixmap(QStringLiteral("chevron.right"), box, p.textSecondary(), devicePixelRatioF()));
}

SettingsDivider::SettingsDivider(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.palette().hairline());
}

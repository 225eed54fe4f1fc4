/*
 * Draws the home page's text link and filled button and makes its labels. Both buttons work out
 * their size from their text in the same font they paint with, so the centred text fits the hinted
 * size. Clicks are left to PlainButton; here a held button is only painted at the pressed opacity.
 */
#include "HomeControls.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QLabel>
#include <QPainter>

// Starts from the label's own palette, so roles other than the two text ones keep their colours.
void HomeControls::setInk(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    label->setPalette(pal);
}

QLabel *HomeControls::label(const QString &text, int px, QFont::Weight weight, bool wrap, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(QvFont::px(px, weight));
    l->setWordWrap(wrap);
    // Angle brackets in a text are shown as typed, not read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

namespace {
QFont linkFont()
{
    return QvFont::px(QvPalette::fontCaption, QFont::Bold);
}
} // namespace

HomeLinkButton::HomeLinkButton(ThemeStore *theme, const QString &title, std::function<void()> action,
                               QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent)
{
    setFont(linkFont());
    setCursor(Qt::PointingHandCursor);
}

QSize HomeLinkButton::sizeHint() const
{
    // The text is centred when painted, so the extra 2 and 4 are split between opposite sides:
    // text 60 wide asks for 62.
    const QFont f = linkFont();
    return {QFontMetrics(f).horizontalAdvance(text()) + 2, QvFont::lineHeight(f) + 4};
}

void HomeLinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (isDown())
        p.setOpacity(ChromePaint::plainPressedOpacity);
    p.setFont(linkFont());
    p.setPen(qv().primary());
    p.drawText(rect(), Qt::AlignCenter, text());
}

HomeFillButton::HomeFillButton(ThemeStore *theme, const QString &title, int fontPx, int padX, int height,
                               std::function<void()> action, QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent), m_fontPx(fontPx), m_padX(padX), m_height(height)
{
    setFont(QvFont::px(m_fontPx, QFont::Bold));
    setCursor(Qt::PointingHandCursor);
}

void HomeFillButton::setColors(const QColor &fill, const QColor &ink)
{
    // Both colours start out invalid, so the first real pair gets past this test; repeating a pair
    // causes no repaint.
    if (fill == m_fill && ink == m_ink)
        return;
    m_fill = fill;
    m_ink = ink;
    update();
}

QSize HomeFillButton::sizeHint() const
{
    // Padding counts on both sides: text 65 wide with padX 16 asks for 97.
    return {QFontMetrics(QvFont::px(m_fontPx, QFont::Bold)).horizontalAdvance(text()) + 2 * m_padX, m_height};
}

void HomeFillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        p.setOpacity(ChromePaint::plainPressedOpacity);
    p.fillPath(ChromePaint::continuousRect(QRectF(rect()), QvPalette::radiusControl), m_fill);
    p.setFont(QvFont::px(m_fontPx, QFont::Bold));
    p.setPen(m_ink);
    p.drawText(rect(), Qt::AlignCenter, text());
}

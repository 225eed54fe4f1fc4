/*
 * Paints the phone window's small controls by hand with QPainter. The button classes share a
 * symbol and a tint through their base, which repaints when the tint changes; they take their
 * pressed look from isDown() and leave clicks to QAbstractButton. The text label is a plain widget
 * that keeps the full text and elides it at paint time, so a resize needs no extra bookkeeping.
 */
#include "CastControls.h"

#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QPainter>
#include <QPainterPath>

CastTintButton::CastTintButton(const QString &symbol, const QString &title, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(title);
    // A click must not take the keyboard focus away from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void CastTintButton::setTint(const QColor &tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

CastIconButton::CastIconButton(const QString &symbol, const QString &tooltip, QWidget *parent)
    : CastTintButton(symbol, QString(), parent)
{
    setToolTip(tooltip);
    setFixedSize(22, 22);
}

void CastIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPixmap pm = QvIcons::pixmap(m_symbol, 12, m_tint, devicePixelRatioF());
    p.setOpacity(isDown() ? 0.6 : 1.0);
    // (22 - 12) / 2 = 5 on each side centres the symbol.
    p.drawPixmap(QRect(5, 5, 12, 12), pm);
}

CastChip::CastChip(const QString &title, QWidget *parent) : CastTintButton(QString(), title, parent)
{
    setFont(QvFont::px(11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CastChip::sizeHint() const
{
    // A title 20 px wide gives 36, so 40 stands; one of 30 px gives 46.
    return {std::max(40, fontMetrics().horizontalAdvance(text()) + 16), 22};
}

void CastChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, isDown() ? 30 : 15));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setPen(m_tint);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

CastRailButton::CastRailButton(const QString &symbol, const QString &title, QWidget *parent)
    : CastTintButton(symbol, title, parent)
{
    setToolTip(title);
    setFont(QvFont::px(11, QFont::DemiBold));
    setFixedSize(48, 38);
}

void CastRailButton::setTitled(bool titled)
{
    if (m_titled == titled)
        return;
    m_titled = titled;
    // sizeHint() returns the current size, so the fixed size has to change here for a layout to
    // see the new height.
    setFixedSize(48, titled ? 38 : 26);
    update();
}

void CastRailButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(isDown() ? 0.6 : 1.0);
    const QPixmap pm = QvIcons::pixmap(m_symbol, 13, m_tint, devicePixelRatioF());
    if (!m_titled) {
        p.drawPixmap(QRect((width() - 13) / 2, (height() - 13) / 2, 13, 13), pm);
        return;
    }
    p.drawPixmap(QRect((width() - 13) / 2, 5, 13, 13), pm);
    p.setPen(m_tint);
    p.setFont(font());
    // The title's band runs from y 20 to 36, clear of the symbol, which ends at 18.
    p.drawText(QRect(0, 20, width(), 16), Qt::AlignHCenter | Qt::AlignVCenter, text());
}

CastLabel::CastLabel(const QFont &font, const QColor &color, Qt::Alignment align, QWidget *parent)
    : QWidget(parent), m_color(color), m_align(align)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Presses pass through to the widget beneath, as if the text were painted on it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CastLabel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    // The size hint follows the text; without this a layout would keep the old text's width.
    updateGeometry();
    update();
}

QString CastLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

QSize CastLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text) + 1, QvFont::lineHeight(font()) + 2};
}

QSize CastLabel::minimumSizeHint() const
{
    return {0, QvFont::lineHeight(font()) + 2};
}

void CastLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(rect(), int(m_align | Qt::AlignVCenter), shownText());
}

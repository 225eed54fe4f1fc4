#include "ConsentParts.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QPainter>

namespace {
constexpr int kBox = 16;
} // namespace

ConsentCheckBox::ConsentCheckBox(ThemeStore *theme, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, QString(), std::move(action), parent)
{
    setAccessibleName(QStringLiteral("同意协议"));
}

void ConsentCheckBox::setTicked(bool ticked)
{
    if (m_ticked == ticked)
        return;
    m_ticked = ticked;
    update();
}

QSize ConsentCheckBox::sizeHint() const
{
    return {kBox, kBox};
}

void ConsentCheckBox::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    const QString name = m_ticked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square");
    const QColor color = m_ticked ? p.primary() : p.textSecondary();
    painter.drawPixmap(rect(), QvIcons::pixmap(name, kBox, color, devicePixelRatioF()));
}

ConsentLink::ConsentLink(ThemeStore *theme, const QString &title, std::function<void()> action,
                         QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent)
{
    setFont(QvFont::px(12, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
}

QSize ConsentLink::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 1, fm.height()};
}

void ConsentLink::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(ChromePaint::plainPressedOpacity);
    painter.setFont(font());
    painter.setPen(qv().primary());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, text());
}

ConsentTipsBox::ConsentTipsBox(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this) {}

void ConsentTipsBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ChromePaint::continuousRect(rect(), 10), m_theme.palette().surface2());
}

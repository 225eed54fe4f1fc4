/*
 * Lays out one content widget inside equal padding and paints the card behind it. The layout owns
 * the geometry, while the fill and border are worked out afresh at each paint from the optional
 * fill and the theme's palette.
 */
#include "ElevatedCard.h"

#include "ChromePaint.h"

#include <QPainter>
#include <QVBoxLayout>

ElevatedCard::ElevatedCard(ThemeStore *theme, int pad, std::optional<QColor> fill, QWidget *content,
                           QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_pad(pad), m_fill(fill), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(pad, pad, pad, pad);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setContent(content);
}

void ElevatedCard::setContent(QWidget *content)
{
    // Setting the same widget again must stop here, because the code below would schedule it for
    // deletion and then add it back.
    if (m_content == content)
        return;
    // The QPointer is null if the content was deleted elsewhere, so a dead widget is not touched.
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Deletion waits for the event loop, so content may be replaced from within one of its own
        // signal handlers.
        m_content->deleteLater();
    }
    m_content = content;
    if (content)
        m_layout->addWidget(content);
}

void ElevatedCard::setFill(std::optional<QColor> fill)
{
    m_fill = fill;
    update();
}

void ElevatedCard::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = borderWidth(p.isDark());
    // The border is stroked on the card's edge; keep it inside the widget.
    const QRectF r = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    const QPainterPath shape = ChromePaint::continuousRect(r, QvPalette::radiusCard);
    painter.fillPath(shape, m_fill.value_or(p.cardFill()));
    // A zero-width border draws nothing (Qt would turn width 0 into a one-pixel cosmetic line).
    if (line > 0)
        painter.strokePath(shape, QPen(p.hairline(), line));
}

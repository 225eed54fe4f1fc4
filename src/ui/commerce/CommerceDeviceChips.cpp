/*
 * Draws many phone chips in a single scrolling viewport, without a child widget for each. New
 * chips are measured in both font weights, then relayout() turns the stored widths into rectangles
 * through CommerceFlow and sets the widget's height and scroll range. Painting and hit-testing
 * both search those rectangles, which are in content coordinates, and apply the scroll bar's
 * value. Chips, widths and rectangles share one index, so they must be rebuilt together. A click
 * reports the phone's id through the callback and leaves the selection for the caller to update.
 */
#include "CommerceDeviceChips.h"

#include "CommerceFlow.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

CommerceDeviceChips::CommerceDeviceChips(ThemeStore *theme, std::function<void(qint64)> onToggle,
                                         QWidget *parent)
    : QAbstractScrollArea(parent), m_theme(theme, this, [this] { viewport()->update(); }),
      m_onToggle(std::move(onToggle))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    // Takes no room until relayout() finds chips to show.
    setFixedHeight(0);
    verticalScrollBar()->setSingleStep(chipHeight / 2);
}

QString CommerceDeviceChips::label(qint64 id, const QString &name)
{
    // Id 42 with the name "42", or with no name, gives "#42".
    const QString number = QString::number(id);
    if (!name.isEmpty() && name != number)
        return name;
    return QStringLiteral("#") + number;
}

void CommerceDeviceChips::setChips(const QList<Chip> &chips)
{
    m_chips = chips;
    measure();
    // Forces a fresh layout. A new list may have the same length and width as the old one, and
    // relayout() would then return early with stale rectangles.
    m_layoutWidth = -1;
    relayout();
}

void CommerceDeviceChips::setSelected(const QSet<qint64> &ids)
{
    if (m_selected == ids)
        return;
    // Bold and regular labels differ in width, so a change of selection moves chips.
    m_selected = ids;
    m_layoutWidth = -1;
    relayout();
}

void CommerceDeviceChips::measure()
{
    const QFontMetricsF regular(QvFont::px(QvPalette::fontCaption));
    const QFontMetricsF bold(QvFont::px(QvPalette::fontCaption, QFont::Bold));
    m_regular.resize(m_chips.size());
    m_bold.resize(m_chips.size());
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        // Rounded up so that the text is not squeezed: an advance of 40.3 gives 41 + 24 = 65. The
        // fonts must match those used in paintEvent().
        m_regular[i] = std::ceil(regular.horizontalAdvance(m_chips.at(i).label)) + 2 * padX;
        m_bold[i] = std::ceil(bold.horizontalAdvance(m_chips.at(i).label)) + 2 * padX;
    }
}

void CommerceDeviceChips::relayout()
{
    // Width without a scroll bar first; with one when the rows pass the limit.
    const int full = width();
    int w = full;
    QList<QSizeF> sizes;
    sizes.reserve(m_chips.size());
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        sizes.append(
            QSizeF(m_selected.contains(m_chips.at(i).id) ? m_bold.at(i) : m_regular.at(i), chipHeight));
    QSizeF need = CommerceFlow::sizeThatFits(sizes, qreal(w), spacing);
    // Five rows need 5 * 32 + 4 * 8 = 192 and still fit. Six need 232, so the chips are wrapped
    // again in the width left beside the scroll bar.
    if (need.height() > maxHeight) {
        w = full - verticalScrollBar()->sizeHint().width();
        need = CommerceFlow::sizeThatFits(sizes, qreal(std::max(w, 1)), spacing);
    }
    // Ends the loop that starts below: changing the height or the scroll range can trigger
    // resizeEvent(), which calls back here with the same width. That is why the width and
    // rectangles are stored before setFixedHeight().
    if (w == m_layoutWidth && m_rects.size() == sizes.size())
        return;
    m_layoutWidth = w;
    m_rects = CommerceFlow::place(sizes, QRectF(0, 0, std::max(w, 1), 0), spacing);
    m_contentHeight = int(std::ceil(need.height()));
    ++m_layoutPasses;
    const int shown = std::min(m_contentHeight, maxHeight);
    if (height() != shown)
        setFixedHeight(shown);
    verticalScrollBar()->setPageStep(shown);
    // With 232 px of content and 192 shown, the bar runs from 0 to 40; when everything fits, the
    // range is empty.
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - shown));
    viewport()->update();
}

void CommerceDeviceChips::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

QRect CommerceDeviceChips::chipRect(qsizetype index) const
{
    if (index < 0 || index >= m_rects.size())
        return {};
    return m_rects.at(index).translated(0, -verticalScrollBar()->value()).toAlignedRect();
}

qsizetype CommerceDeviceChips::chipAt(const QPoint &viewportPos) const
{
    const qreal y = viewportPos.y() + verticalScrollBar()->value();
    // Rows are in order of y: find the first chip whose bottom is below the point.
    auto it = std::lower_bound(m_rects.cbegin(), m_rects.cend(), y,
                               [](const QRectF &r, qreal value) { return r.bottom() < value; });
    // Walks along the row until a chip contains the point. In a gap, such as y = 35, the next top
    // is already past the point and the result is -1.
    for (; it != m_rects.cend() && it->top() <= y; ++it) {
        if (it->contains(QPointF(viewportPos.x(), y)))
            return it - m_rects.cbegin();
    }
    return -1;
}

void CommerceDeviceChips::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    const bool dark = p.isDark();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const QFont regular = QvFont::px(QvPalette::fontCaption);
    const QFont bold = QvFont::px(QvPalette::fontCaption, QFont::Bold);
    // Same search as in chipAt(): starts at the first row that reaches into view, and the loop
    // stops at the first chip below it, so the cost follows the visible rows and not the list.
    auto it = std::lower_bound(m_rects.cbegin(), m_rects.cend(), qreal(top),
                               [](const QRectF &r, qreal value) { return r.bottom() < value; });
    qsizetype painted = 0;
    for (; it != m_rects.cend() && it->top() < bottom; ++it) {
        const qsizetype i = it - m_rects.cbegin();
        const Chip &chip = m_chips.at(i);
        const bool on = m_selected.contains(chip.id);
        const QRectF r = it->translated(0, -top).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = ChromePaint::continuousRect(r, QvPalette::radiusControl);
        painter.fillPath(shape, on ? ChromePaint::withAlpha(p.primary(), 0.1) : p.cardFill());
        if (on)
            painter.strokePath(shape, QPen(p.primary(), 1));
        painter.setFont(on ? bold : regular);
        painter.setPen(on ? (dark ? QColor(Qt::white) : QColor(28, 25, 23)) : p.textSecondary());
        painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, chip.label);
        ++painted;
    }
    m_lastPainted = painted;
}

void CommerceDeviceChips::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button stores -1, which also cancels a click already begun.
    m_pressed = event->button() == Qt::LeftButton ? chipAt(event->position().toPoint()) : -1;
    event->accept();
}

void CommerceDeviceChips::mouseReleaseEvent(QMouseEvent *event)
{
    const qsizetype hit = event->button() == Qt::LeftButton ? chipAt(event->position().toPoint()) : -1;
    const qsizetype pressed = m_pressed;
    // Cleared before the callback runs, so the press is finished whatever the callback changes
    // here. A toggle needs press and release on the same chip; dragging off it cancels.
    m_pressed = -1;
    if (hit >= 0 && hit == pressed && m_onToggle)
        m_onToggle(m_chips.at(hit).id);
    event->accept();
}

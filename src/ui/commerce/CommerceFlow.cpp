/*
 * Wraps items into rows, once as plain functions on sizes and once as a QLayout built on them.
 * sizeThatFits() and place() run the same loop, one for the total size and one for positions, so a
 * change to the wrapping test or spacing must go into both, or the reported height will not match
 * the placed items. The layout collects its items' size hints afresh for each query.
 */
#include "CommerceFlow.h"

#include <QWidget>
#include <cmath>
#include <limits>

QSizeF CommerceFlow::sizeThatFits(const QList<QSizeF> &items, std::optional<qreal> width, qreal spacing)
{
    const qreal limit = width.value_or(std::numeric_limits<qreal>::infinity());
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    qreal usedWidth = 0;
    for (const QSizeF &s : items) {
        // An exact fit stays on the row. Three items of 60 by 30 with spacing 8 in a width of 140:
        // two end at 128, the third would reach 196 and wraps, giving a height of 30 + 8 + 30 =
        // 68.
        if (x + s.width() > limit && x > 0) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        rowHeight = std::max(rowHeight, s.height());
        x += s.width() + spacing;
        // x already includes the gap after the item, so that gap is taken off again.
        usedWidth = std::max(usedWidth, x - spacing);
    }
    return {width.value_or(usedWidth), y + rowHeight};
}

QList<QRectF> CommerceFlow::place(const QList<QSizeF> &items, const QRectF &bounds, qreal spacing)
{
    QList<QRectF> out;
    out.reserve(items.size());
    qreal x = bounds.left();
    qreal y = bounds.top();
    qreal rowHeight = 0;
    for (const QSizeF &s : items) {
        // Only the right edge is tested; rows may run past the bottom of bounds, so a caller can
        // pass a height of 0.
        if (x + s.width() > bounds.right() && x > bounds.left()) {
            x = bounds.left();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        out.append(QRectF(QPointF(x, y), s));
        x += s.width() + spacing;
        rowHeight = std::max(rowHeight, s.height());
    }
    return out;
}

CommerceFlowLayout::CommerceFlowLayout(qreal spacing, QWidget *parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

CommerceFlowLayout::~CommerceFlowLayout()
{
    // The layout owns its items, but deleting a widget's item does not delete the widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void CommerceFlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *CommerceFlowLayout::itemAt(int index) const
{
    // value() yields null for an index out of range, which is how QLayout callers detect the end.
    return m_items.value(index);
}

QLayoutItem *CommerceFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QList<QSizeF> CommerceFlowLayout::itemSizes() const
{
    QList<QSizeF> sizes;
    for (QLayoutItem *item : m_items) {
        // A hidden widget still gets an entry, an invalid size, so that the indexes keep matching
        // m_items in setGeometry().
        if (item->widget() && item->widget()->isHidden())
            sizes.append(QSizeF());
        else
            sizes.append(QSizeF(item->sizeHint()));
    }
    return sizes;
}

QSize CommerceFlowLayout::sizeHint() const
{
    return QSizeF(CommerceFlow::sizeThatFits(itemSizes(), std::nullopt, m_spacing)).toSize();
}

QSize CommerceFlowLayout::minimumSize() const
{
    // As narrow as the widest item; the height follows heightForWidth.
    QSize widest;
    for (const QSizeF &s : itemSizes())
        widest = widest.expandedTo(s.toSize());
    return {widest.width(), widest.height()};
}

int CommerceFlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(CommerceFlow::sizeThatFits(itemSizes(), qreal(width), m_spacing).height()));
}

void CommerceFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QList<QRectF> rects = CommerceFlow::place(itemSizes(), QRectF(rect), m_spacing);
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items.at(i)->setGeometry(rects.at(i).toRect());
}

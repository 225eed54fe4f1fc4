#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <optional>

// Lines items up in rows, left to right, wrapping to a new row when the next item would pass the
// right edge. Items keep their own sizes and order; a row is never broken before its first item
// (an item wider than the limit sticks out on a row of its own); rows are top-aligned and one
// spacing apart, as are neighbours in a row.
namespace CommerceFlow {

// The size the items need: width open (none) keeps everything on one row and reports that row's
// width; a given width is reported as is.
QSizeF sizeThatFits(const QList<QSizeF> &items, std::optional<qreal> width, qreal spacing);

// Top-left placed rectangles within bounds, one per item, in order.
QList<QRectF> place(const QList<QSizeF> &items, const QRectF &bounds, qreal spacing);

} // namespace CommerceFlow

// The wrapping rule as a QLayout for a short list of widgets (category chips).
class CommerceFlowLayout : public QLayout
{
public:
    explicit CommerceFlowLayout(qreal spacing, QWidget *parent = nullptr);
    ~CommerceFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return int(m_items.size()); }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    QList<QSizeF> itemSizes() const;

    qreal m_spacing;
    QList<QLayoutItem *> m_items;
};

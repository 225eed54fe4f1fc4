#pragma once

#include "theme/ThemeBinding.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QRectF>
#include <QSet>
#include <functional>

// The renewal's phone chips: every listed phone, however many, as one painted, scrolling view.
// Chip rectangles come from the wrapping rule, worked out once per list or width change; a paint
// draws only the rows in view and a click is hit-tested against the rectangles. At most
// maxRows rows high, then it scrolls.
class CommerceDeviceChips : public QAbstractScrollArea
{
    Q_OBJECT
public:
    struct Chip
    {
        qint64 id = 0;
        QString label;
    };

    CommerceDeviceChips(ThemeStore *theme, std::function<void(qint64)> onToggle, QWidget *parent = nullptr);

    void setChips(const QList<Chip> &chips);
    void setSelected(const QSet<qint64> &ids);

    // A phone's chip text: its name, unless empty or the same as the id; else "#" and the id.
    static QString label(qint64 id, const QString &name);

    qsizetype chipCount() const { return m_chips.size(); }
    // In widget coordinates of the viewport at the current scroll position.
    QRect chipRect(qsizetype index) const;
    // Index of the chip under a viewport point, or -1.
    qsizetype chipAt(const QPoint &viewportPos) const;
    int contentHeight() const { return m_contentHeight; }
    // Rows laid out by the last layout pass (for tests and the benchmark).
    int layoutPasses() const { return m_layoutPasses; }
    qsizetype lastPaintedChips() const { return m_lastPainted; }

    static constexpr int chipHeight = 32;
    static constexpr int spacing = 8;
    static constexpr int padX = 12;
    static constexpr int maxRows = 5;
    static constexpr int maxHeight = maxRows * chipHeight + (maxRows - 1) * spacing;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void relayout();
    void measure();

    ThemeBinding m_theme;
    std::function<void(qint64)> m_onToggle;
    QList<Chip> m_chips;
    // Label widths measured once per list, regular and bold: a selection change measures nothing.
    QList<qreal> m_regular;
    QList<qreal> m_bold;
    QList<QRectF> m_rects;
    QSet<qint64> m_selected;
    int m_layoutWidth = -1;
    int m_contentHeight = 0;
    int m_layoutPasses = 0;
    qsizetype m_lastPainted = 0;
    qsizetype m_pressed = -1;
};

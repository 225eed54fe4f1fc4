/*
 * Draws a row of equally wide segments and lets a mouse release choose one. Painting and hit
 * testing share segmentRect(), so what is drawn is also what reacts. A release and a caller's
 * change both pass through setCurrentIndex(), which stores the index, repaints and emits the
 * signal.
 */
#include "SegmentedPicker.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kHeight = 26;
constexpr int kPadX = 14;
} // namespace

SegmentedPicker::SegmentedPicker(ThemeStore *theme, QStringList labels, QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_labels(std::move(labels))
{
    setFont(QvFont::px(13));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedPicker::setCurrentIndex(int index)
{
    // An index outside the labels is ignored, and the current one emits nothing.
    if (index < 0 || index >= m_labels.size() || index == m_current)
        return;
    m_current = index;
    update();
    emit currentChanged(index);
}

int SegmentedPicker::segmentWidth() const
{
    int w = 0;
    const QFontMetrics fm(font());
    for (const QString &l : m_labels)
        w = qMax(w, fm.horizontalAdvance(l));
    // The widest label sets the width for all. If it measures 60 px, a segment is 60 + 28 = 88 px
    // wide; with two labels the second starts at 90 and the widget is 180 px wide, leaving a 2 px
    // rim.
    return w + 2 * kPadX;
}

QRect SegmentedPicker::segmentRect(int index) const
{
    const int w = segmentWidth();
    return {2 + index * w, 2, w, kHeight - 4};
}

QSize SegmentedPicker::sizeHint() const
{
    return {int(m_labels.size()) * segmentWidth() + 4, kHeight};
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_labels.size(); ++i) {
        // The release position decides; on the 2 px rim no segment matches and the choice stays.
        if (segmentRect(i).contains(event->position().toPoint())) {
            setCurrentIndex(i);
            break;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The light theme's surface2 barely shows on the white sheet: a faint grey track there.
    const QColor track = p.isDark() ? p.surface2() : ChromePaint::withAlpha(Qt::black, 0.06);
    painter.fillPath(ChromePaint::continuousRect(QRectF(0, 0, sizeHint().width(), kHeight), 7), track);
    painter.setFont(font());
    for (int i = 0; i < m_labels.size(); ++i) {
        const QRect r = segmentRect(i);
        if (i == m_current)
            painter.fillPath(ChromePaint::continuousRect(r, 5), p.primary());
        painter.setPen(i == m_current ? p.btnInk() : p.textPrimary());
        painter.drawText(r, Qt::AlignCenter, m_labels.at(i));
    }
}

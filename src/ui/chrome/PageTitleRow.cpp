/*
 * Draws a title and an optional subtitle on one baseline, with the size hints and the paint using
 * the same fonts. The setters store the text, announce a new size hint and repaint. The hint asks
 * for both texts in full, while a minimum width of 0 lets a layout squeeze the row and leaves
 * paintEvent to elide.
 */
#include "PageTitleRow.h"

#include "common/QvFont.h"

#include <QPainter>

namespace {
QFont titleFont()
{
    return QvFont::px(QvPalette::fontTitle, QFont::Bold);
}

QFont subtitleFont()
{
    return QvFont::px(QvPalette::fontBody);
}
} // namespace

PageTitleRow::PageTitleRow(ThemeStore *theme, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_title(title), m_subtitle(subtitle)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PageTitleRow::setTitle(const QString &title)
{
    m_title = title;
    updateGeometry();
    update();
}

void PageTitleRow::setSubtitle(const QString &subtitle)
{
    m_subtitle = subtitle;
    updateGeometry();
    update();
}

QSize PageTitleRow::sizeHint() const
{
    int w = QFontMetrics(titleFont()).horizontalAdvance(m_title);
    if (!m_subtitle.isEmpty())
        w += spacing + QFontMetrics(subtitleFont()).horizontalAdvance(m_subtitle);
    return {w, QvFont::lineHeight(titleFont())};
}

QSize PageTitleRow::minimumSizeHint() const
{
    return {0, QvFont::lineHeight(titleFont())};
}

void PageTitleRow::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QFont tf = titleFont();
    const QFontMetricsF tm(tf);
    // Centres the title's ascent plus descent: height 30, ascent 20 and descent 5 give 2.5 + 20 =
    // 22.5. The subtitle reuses this value, so both fonts stand on one line.
    const qreal baseline = (height() - (tm.ascent() + tm.descent())) / 2 + tm.ascent();
    // Titles win the width; a row too narrow elides the subtitle first.
    const QString title = tm.elidedText(m_title, Qt::ElideRight, width());
    painter.setFont(tf);
    painter.setPen(p.textPrimary());
    painter.drawText(QPointF(0, baseline), title);

    if (m_subtitle.isEmpty())
        return;
    // Measured from the title as elided: with a row 100 wide and a title of 95, x is 107 and the
    // subtitle is skipped.
    const qreal x = tm.horizontalAdvance(title) + spacing;
    if (x >= width())
        return;
    const QFont sf = subtitleFont();
    painter.setFont(sf);
    painter.setPen(p.textSecondary());
    painter.drawText(QPointF(x, baseline),
                     QFontMetricsF(sf).elidedText(m_subtitle, Qt::ElideRight, width() - x));
}

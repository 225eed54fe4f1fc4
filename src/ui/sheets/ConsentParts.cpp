/*
 * Paints the check box, the agreement sentence and the notes background of the consent sheet, and
 * limits clicks on the sentence to its link. Measuring, hit testing and painting of the sentence
 * all go through layOut with the same text and font, so the reported height, the clickable areas
 * and the drawn glyphs agree at a given width. The check box does not toggle itself: its mark
 * changes only through setTicked, which the owner has to call.
 */
#include "ConsentParts.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace {
constexpr int kBox = 16;
} // namespace

ConsentCheckBox::ConsentCheckBox(ThemeStore *theme, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, QString(), std::move(action), parent)
{
    // The button has no text, so assistive tools need this name to announce it.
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

ConsentAgreeText::ConsentAgreeText(ThemeStore *theme, const QString &lead, const QString &link,
                                   const QString &tail, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, lead + link + tail, std::move(action), parent), m_lead(lead), m_link(link), m_tail(tail)
{
    setObjectName(QStringLiteral("consentAgreeText"));
    setFont(QvFont::px(12));
    // Without tracking, move events would come only while a button is held, and mouseMoveEvent
    // could not change the cursor on hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ConsentAgreeText::layOut(QTextLayout &layout, int width, qreal *height, const QColor &linkColor) const
{
    QTextCharFormat linkFormat;
    // The weight is set even when no colour is given: semibold glyphs are wider and can move a
    // line break, so measuring without it could disagree with painting.
    linkFormat.setFontWeight(QFont::DemiBold);
    if (linkColor.isValid())
        linkFormat.setForeground(linkColor);
    QTextLayout::FormatRange range;
    // With a lead of 5 characters and a link of 4, the format covers positions 5 to 8.
    range.start = int(m_lead.size());
    range.length = int(m_link.size());
    range.format = linkFormat;
    layout.setFormats({range});
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    // createLine returns an invalid line once the text is used up, which ends the loop. Each line
    // is placed at the summed height of those before it, so y ends as the paragraph height.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    if (height)
        *height = y;
}

int ConsentAgreeText::heightForWidth(int width) const
{
    QTextLayout layout(sentence(), font());
    qreal h = 0;
    layOut(layout, width, &h);
    // Rounded up so the last line is not cut: three lines of 14.3 make 42.9, reported as 43.
    return qCeil(h);
}

int ConsentAgreeText::lineCountFor(int width) const
{
    QTextLayout layout(sentence(), font());
    layOut(layout, width, nullptr);
    return layout.lineCount();
}

int ConsentAgreeText::firstLineHeight() const
{
    QTextLayout layout(sentence(), font());
    layOut(layout, qMax(1, width()), nullptr);
    return layout.lineCount() ? qCeil(layout.lineAt(0).height()) : fontMetrics().height();
}

QSize ConsentAgreeText::sizeHint() const
{
    // The advance is measured without the link's heavier weight, so the 8 extra pixels leave it
    // some room. An advance of 250 asks for 258; one of 500 is capped at 400 and wraps.
    const int w = qMin(QFontMetrics(font()).horizontalAdvance(sentence()) + 8, 400);
    return {w, heightForWidth(w)};
}

QSize ConsentAgreeText::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 6, fontMetrics().height()};
}

QList<QRectF> ConsentAgreeText::linkRects() const
{
    QTextLayout layout(sentence(), font());
    layOut(layout, width(), nullptr);
    const int from = int(m_lead.size());
    const int to = from + int(m_link.size());
    QList<QRectF> rects;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The link's range is cut to each line. With the link at 10 to 16 and a first line of 13
        // characters, that line yields 10 to 13 and the next 13 to 16; lines without a part of it
        // are skipped.
        const int start = qMax(from, line.textStart());
        const int end = qMin(to, line.textStart() + line.textLength());
        if (start >= end)
            continue;
        const qreal x1 = line.cursorToX(start);
        const qreal x2 = line.cursorToX(end);
        // In right-to-left text the end can lie left of the start, so the two are ordered first.
        rects.append(QRectF(QPointF(qMin(x1, x2), line.y()), QPointF(qMax(x1, x2), line.y() + line.height())));
    }
    return rects;
}

bool ConsentAgreeText::hitButton(const QPoint &pos) const
{
    // An empty link yields no rectangles, so nothing in the sentence is then clickable.
    const QList<QRectF> rects = linkRects();
    return std::any_of(rects.cbegin(), rects.cend(), [&](const QRectF &r) { return r.contains(pos); });
}

void ConsentAgreeText::mouseMoveEvent(QMouseEvent *event)
{
    // Uses the same test as clicks, so the hand shows exactly where the link responds.
    setCursor(hitButton(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    PlainButton::mouseMoveEvent(event);
}

void ConsentAgreeText::paintEvent(QPaintEvent *)
{
    const QvPalette &p = qv();
    // The link dims while pressed, like the other plain buttons; the prose stays as it is.
    QColor link = p.primary();
    if (isDown())
        link.setAlphaF(float(ChromePaint::plainPressedOpacity));
    QTextLayout layout(sentence(), font());
    layOut(layout, width(), nullptr, link);
    QPainter painter(this);
    // The pen colours the lead and tail, which have no format of their own; the link's foreground
    // overrides it.
    painter.setPen(p.textSecondary());
    layout.draw(&painter, QPointF(0, 0));
}

ConsentTipsBox::ConsentTipsBox(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this) {}

void ConsentTipsBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ChromePaint::continuousRect(rect(), 10), m_theme.palette().surface2());
}

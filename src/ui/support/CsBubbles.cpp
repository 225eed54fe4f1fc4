/*
 * Measures and paints the text and attachment bubbles of the support log. A caller asks sizeFor()
 * how large a bubble wants to be within a given width, and paintEvent() later draws into whatever
 * size the widget got, using the same fonts, paddings and wrap rule. The two must therefore be
 * changed together, or text gets clipped or wraps differently. Colours come from CsBubbleColors by
 * theme and by side, and CsBubble::paintFrame() draws the outline that both kinds share.
 */
#include "CsBubbles.h"

#include "SupportThread.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace {
constexpr int kRadius = 12;
constexpr int kPadX = 12;
constexpr int kPadY = 10;

QTextOption wrapOption()
{
    QTextOption option;
    // Long runs without spaces (addresses, numbers) still break inside the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The size text takes when wrapped at width: the widest line and the total height.
QSizeF wrappedSize(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    qreal height = 0;
    qreal widest = 0;
    // createLine() returns an invalid line once the text is used up. Each line needs its width set
    // before its height and natural width mean anything.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        // The natural width is what the line's text really takes, not the width offered, so a
        // short message gets a narrow bubble.
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {widest, height};
}

QString elided(const QString &text, const QFont &font, int width)
{
    // Cutting in the middle keeps both the start of a file name and its extension readable.
    return QFontMetrics(font).elidedText(text, Qt::ElideMiddle, width);
}
} // namespace

// In the dark theme the two sides differ in text colour as well as fill; in the light theme they
// share one text colour.
QColor CsBubbleColors::text(const QvPalette &p, bool own)
{
    if (own)
        return p.isDark() ? QColor(255, 223, 115) : QColor(28, 25, 23);
    return p.isDark() ? QColor(255, 255, 255) : QColor(28, 25, 23);
}

QColor CsBubbleColors::fill(const QvPalette &p, bool own)
{
    if (own)
        return p.isDark() ? QColor(58, 46, 26) : QColor(255, 232, 204);
    return p.isDark() ? QColor(42, 51, 68) : QColor(255, 255, 255);
}

QColor CsBubbleColors::stroke(const QvPalette &p, bool own)
{
    if (own)
        return ChromePaint::withAlpha(p.primary(), 0.5);
    return p.isDark() ? ChromePaint::withAlpha(Qt::white, 0.06) : QColor(232, 227, 218);
}

CsBubble::CsBubble(ThemeStore *theme, CsMsg msg, QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_msg(std::move(msg))
{}

bool CsBubble::ownSide() const
{
    return SupportThread::isOwnSide(m_msg.fromRole);
}

void CsBubble::paintFrame(QPainter &painter, const QColor &fill, const QColor &stroke) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the stroke inside the
    // widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QPainterPath shape =
        ChromePaint::continuousRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(shape);
}

CsTextBubble::CsTextBubble(ThemeStore *theme, CsMsg msg, QWidget *parent)
    : CsBubble(theme, std::move(msg), parent)
{
    setFont(QvFont::px(13));
}

QColor CsTextBubble::textColor() const
{
    return CsBubbleColors::text(qv(), ownSide());
}

QColor CsTextBubble::fillColor() const
{
    return CsBubbleColors::fill(qv(), ownSide());
}

QSize CsTextBubble::sizeFor(int maxWidth) const
{
    // The cache is keyed by width alone. That holds because the body never changes after
    // construction and the font is set in the constructor; a later font change would have to reset
    // m_measuredFor.
    if (maxWidth == m_measuredFor)
        return m_measured;
    // A width smaller than the padding still leaves one pixel to wrap in: 20 - 24 gives -4, which
    // becomes 1.
    const qreal inner = std::max(1, maxWidth - 2 * kPadX);
    const QSizeF text = wrappedSize(message().body, font(), inner);
    m_measuredFor = maxWidth;
    // Rounding up matters, since a rectangle even a fraction too narrow would wrap the text again
    // when painted. With maxWidth 300 the text wraps at 276; if its widest line is 100.4, the
    // bubble is 101 + 24 = 125 wide.
    m_measured = {std::min(maxWidth, qCeil(text.width()) + 2 * kPadX),
                  std::max(QvFont::lineHeight(font()), qCeil(text.height())) + 2 * kPadY};
    return m_measured;
}

void CsTextBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrame(painter, fillColor(), CsBubbleColors::stroke(qv(), ownSide()));
    painter.setPen(textColor());
    painter.setFont(font());
    painter.drawText(QRectF(rect()).adjusted(kPadX, kPadY, -kPadX, -kPadY), message().body, wrapOption());
}

CsAttachRow::CsAttachRow(ThemeStore *theme, CsMsg msg, std::function<void()> onClick, QWidget *parent)
    : CsBubble(theme, std::move(msg), parent), m_onClick(std::move(onClick))
{
    setCursor(Qt::PointingHandCursor);
}

QString CsAttachRow::title() const
{
    return message().fileName.isEmpty() ? QStringLiteral("附件") : message().fileName;
}

QSize CsAttachRow::sizeFor(int maxWidth) const
{
    const QFont name = QvFont::px(13, QFont::DemiBold);
    const QFont hint = QvFont::px(11);
    // The wider of the two lines sets the width. A title too long for maxWidth is capped here and
    // elided in paintEvent().
    const int inner = std::max(QFontMetrics(name).horizontalAdvance(title()),
                               QFontMetrics(hint).horizontalAdvance(QStringLiteral("点击下载")));
    // The 2 is the gap between name and hint, and paintEvent() repeats it when placing the hint.
    const int height = QvFont::lineHeight(name) + 2 + QvFont::lineHeight(hint) + 2 * kPadY;
    return {std::min(maxWidth, inner + 2 * kPadX), height};
}

void CsAttachRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Attachments keep the desk's colours on either side.
    paintFrame(painter, CsBubbleColors::fill(qv(), false), CsBubbleColors::stroke(qv(), false));
    const QFont name = QvFont::px(13, QFont::DemiBold);
    const QFont hint = QvFont::px(11);
    const int width = this->width() - 2 * kPadX;
    const int nameH = QvFont::lineHeight(name);
    painter.setFont(name);
    painter.setPen(qv().textPrimary());
    painter.drawText(QRect(kPadX, kPadY, width, nameH), Qt::AlignLeft | Qt::AlignVCenter,
                     elided(title(), name, width));
    painter.setFont(hint);
    painter.setPen(qv().textSecondary());
    painter.drawText(QRect(kPadX, kPadY + nameH + 2, width, QvFont::lineHeight(hint)),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("点击下载"));
}

void CsAttachRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release goes to the widget that took the press even when the pointer has left it, so the
    // rect check lets the user drag off to cancel. An empty callback is skipped.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
        m_onClick();
}

/*
 * Paints the strip at the top of the support drawer by hand and hosts its one child control, the
 * close button. The constructor fixes the height and hands onClose to the button, resizeEvent
 * keeps the button at the right edge, and paintEvent lays out dot, title and subtitle from the
 * left, ending the subtitle where the button begins.
 */
#include "SupportHeader.h"

#include "SupportComposer.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QPainter>

namespace {
constexpr int kInset = 14;
constexpr int kGap = 8;
constexpr int kDot = 8;
constexpr int kPanelRadius = 14;
} // namespace

// The dot starts out grey and keeps that colour in both themes until setMarkColor replaces it.
SupportHeader::SupportHeader(ThemeStore *theme, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_mark(139, 148, 163)
{
    setObjectName(QStringLiteral("supportHeader"));
    setFixedHeight(fixedHeight);
    m_close = new CsGlyphButton(
        theme, QStringLiteral("×"), QvFont::px(18), {28, 28},
        [this] { return m_theme.palette().textSecondary(); }, this);
    m_close->setObjectName(QStringLiteral("supportClose"));
    m_close->setAction(std::move(onClose));
}

void SupportHeader::setMarkColor(const QColor &color)
{
    // An unchanged colour costs no repaint.
    if (m_mark == color)
        return;
    m_mark = color;
    update();
}

void SupportHeader::resizeEvent(QResizeEvent *)
{
    m_close->move(width() - kInset - m_close->width(), (fixedHeight - m_close->height()) / 2);
}

void SupportHeader::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Rounded at the top with the panel, square at the bottom.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kPanelRadius, kPanelRadius);
    QPainterPath bottom;
    bottom.addRect(QRectF(0, fixedHeight / 2.0, width(), fixedHeight / 2.0));
    // Filled once as a union because the colour is translucent: two overlapping fills would show a
    // denser band where they meet.
    painter.fillPath(shape.united(bottom), p.isDark() ? QColor(0, 0, 0, qRound(255 * 0.35))
                                                      : QColor(255, 255, 255, qRound(255 * 0.92)));
    painter.fillRect(QRectF(0, fixedHeight - 1, width(), 1), ChromePaint::withAlpha(Qt::white, 0.06));

    int x = kInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_mark);
    painter.drawEllipse(QRectF(x, (fixedHeight - kDot) / 2.0, kDot, kDot));
    // The title starts at 14 + 8 + 8 = 30.
    x += kDot + kGap;

    const QFont title = QvFont::px(13, QFont::Bold);
    const QString titleText = QStringLiteral("联系客服");
    painter.setFont(title);
    painter.setPen(p.textPrimary());
    const int titleW = QFontMetrics(title).horizontalAdvance(titleText);
    painter.drawText(QRect(x, 0, titleW + 1, fixedHeight), Qt::AlignLeft | Qt::AlignVCenter, titleText);
    x += titleW + kGap;

    painter.setFont(QvFont::px(12));
    painter.setPen(p.textSecondary());
    // The space left between title and button; text beyond it is clipped, not drawn under the
    // button.
    painter.drawText(QRect(x, 0, m_close->x() - kGap - x, fixedHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("本租户值班"));
}

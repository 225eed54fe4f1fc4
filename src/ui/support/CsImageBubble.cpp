/*
 * Fetches, decodes and shows the picture of an image message. reveal() starts load(), which gets
 * the bytes through the conversation and, if they decode, stores the image and emits resized() so
 * that sizeFor() can be asked again. A null m_image stands for "no picture", and sizing, painting
 * and clicks all branch on it.
 */
#include "CsImageBubble.h"

#include "SupportConversation.h"
#include "async/Async.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kPad = 10;
constexpr int kRadius = 12;
} // namespace

CsImageBubble::CsImageBubble(ThemeStore *theme, CsMsg msg, SupportConversation *chat,
                             std::function<void(QImage)> onPreview, QWidget *parent)
    : CsBubble(theme, std::move(msg), parent), m_chat(chat), m_onPreview(std::move(onPreview))
{}

void CsImageBubble::reveal()
{
    if (m_started)
        return;
    // The flag is set before the load starts and is not cleared afterwards, so a failed load is
    // not tried again.
    m_started = true;
    Async::spawn(this, load());
}

QCoro::Task<> CsImageBubble::load()
{
    // The bubble may be destroyed while the fetch is suspended, so no member may be touched after
    // the await until self has been checked.
    QPointer<CsImageBubble> self(this);
    QPointer<SupportConversation> chat(m_chat);
    std::optional<QByteArray> bytes;
    if (chat && message().hasFile)
        bytes = co_await chat->fileBytes(message().id);
    if (!self)
        co_return;
    if (bytes) {
        // Bytes that do not decode leave the placeholder in place.
        const QImage decoded = QImage::fromData(*bytes);
        if (!decoded.isNull()) {
            m_image = decoded;
            setCursor(Qt::PointingHandCursor);
            emit resized();
            update();
        }
    }
    emit loadFinished();
}

QSize CsImageBubble::sizeFor(int limit) const
{
    if (m_image.isNull()) {
        const QFont font = QvFont::px(12);
        return {std::min(limit, QFontMetrics(font).horizontalAdvance(loadingText) + 2 * kPad),
                QvFont::lineHeight(font) + 2 * kPad};
    }
    const int width = std::max(1, std::min(maxWidth, limit));
    // The height follows the picture's proportions: 800 x 600 at width 200 gives 150. Very flat
    // pictures keep at least one pixel, as 2000 x 2 would otherwise round to 0.
    const int height = std::max(1, qRound(qreal(width) * m_image.height() / std::max(1, m_image.width())));
    return {width, height};
}

void CsImageBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_image.isNull()) {
        painter.setFont(QvFont::px(12));
        painter.setPen(qv().textSecondary());
        painter.drawText(rect().adjusted(kPad, kPad, -kPad, -kPad), Qt::AlignLeft | Qt::AlignVCenter,
                         loadingText);
        return;
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setClipPath(ChromePaint::continuousRect(QRectF(rect()), kRadius));
    painter.drawImage(QRectF(rect()), m_image);
}

void CsImageBubble::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_image.isNull() ||
        !rect().contains(event->position().toPoint()))
        return;
    if (m_onPreview)
        m_onPreview(m_image);
}

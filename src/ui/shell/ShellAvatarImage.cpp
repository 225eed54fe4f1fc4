// The image work behind the avatar: the upload's square JPEG and the faces' thumbnail.
#include "ShellView.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace {
constexpr int kFirstQuality = 90;
constexpr int kQualityStep = 12;
constexpr int kQualityFloor = 45; // no further step once the quality is at or below this

std::optional<QByteArray> encodeJpeg(const QImage &image, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", quality) || out.isEmpty())
        return std::nullopt;
    return out;
}

// Draws image over the whole of the canvas's square, aspect kept, centred, replacing what is
// beneath.
void drawCover(QImage &canvas, const QImage &image)
{
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(ShellView::coverRect(QSizeF(image.size()), canvas.width()), image);
}
} // namespace

bool ShellView::avatarFileSizeAccepted(qint64 bytes)
{
    return bytes >= avatarMinFileBytes && bytes <= avatarMaxFileBytes;
}

QRectF ShellView::coverRect(const QSizeF &size, qreal side)
{
    const qreal w = std::max<qreal>(size.width(), 1);
    const qreal h = std::max<qreal>(size.height(), 1);
    const qreal s = std::max(side / w, side / h);
    return {(side - w * s) / 2, (side - h * s) / 2, w * s, h * s};
}

std::optional<QByteArray> ShellView::avatarJPEG(const QByteArray &data)
{
    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Camera pictures are shown the way they were taken.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull() || image.width() <= 1 || image.height() <= 1)
        return std::nullopt;

    QImage canvas(avatarCanvas, avatarCanvas, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    drawCover(canvas, image);

    int quality = kFirstQuality;
    std::optional<QByteArray> jpeg = encodeJpeg(canvas, quality);
    while (jpeg && jpeg->size() > avatarTargetBytes && quality > kQualityFloor) {
        quality -= kQualityStep;
        jpeg = encodeJpeg(canvas, quality);
    }
    return jpeg;
}

QImage ShellView::squareThumb(const QImage &image, int side)
{
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    drawCover(canvas, image);
    return canvas;
}

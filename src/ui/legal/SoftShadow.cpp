/*
 * Paints a blurred shadow by filling the card's outline into an alpha mask, blurring the mask with
 * box passes and tinting the result. paint() first tries the picture the object already holds,
 * then a table shared by all SoftShadow objects, and builds a new one only when both miss. The
 * offset plays no part in the picture, so moving the shadow costs no new blur. The shared table
 * has no lock, so painting has to stay on one thread.
 */
#include "SoftShadow.h"

#include "chrome/ChromePaint.h"

#include <QHash>
#include <QPainter>
#include <vector>

namespace {
// One horizontal or vertical box-blur pass over the alpha channel (running sums).
void boxPass(std::vector<int> &alpha, int w, int h, int r, bool horizontal)
{
    if (r <= 0)
        return;
    // Results go to a second buffer because the running sum still needs the unblurred values that
    // leave the window.
    std::vector<int> out(alpha.size());
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    const int span = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> int & {
            return horizontal ? alpha[size_t(l) * w + i] : alpha[size_t(i) * w + l];
        };
        auto put = [&](int i, int v) { (horizontal ? out[size_t(l) * w + i] : out[size_t(i) * w + l]) = v; };
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < len) ? at(i) : 0;
        // The window slides by one pixel per step, so the cost doesn't grow with the radius.
        // Pixels past the edge count as 0 while the divisor stays the full span: with r = 1, the
        // row 0, 0, 255, 0, 0 becomes 0, 85, 85, 85, 0.
        for (int i = 0; i < len; ++i) {
            put(i, sum / span);
            const int leaving = i - r;
            const int entering = i + r + 1;
            if (leaving >= 0)
                sum -= at(leaving);
            if (entering < len)
                sum += at(entering);
        }
    }
    alpha.swap(out);
}

QHash<QString, QImage> &sharedShadows()
{
    static QHash<QString, QImage> images;
    return images;
}

QString shadowKey(QSize size, qreal corner, int blur, const QColor &color)
{
    // Holds each input that shapes the picture. A new one that changes the pixels must be added
    // here and to both comparisons in paint(), or a wrong picture would be reused.
    return QStringLiteral("%1x%2|%3|%4|%5")
        .arg(size.width())
        .arg(size.height())
        .arg(corner)
        .arg(blur)
        .arg(color.rgba());
}
} // namespace

void SoftShadow::paint(QPainter &p, const QRect &shape, qreal corner, int blur, QPoint offset,
                       const QColor &color)
{
    if (color.alpha() == 0 || shape.isEmpty())
        return;
    // Room for the blur to spread: with a blur of 24, three passes of radius 12 reach 36 pixels,
    // inside the 48 of padding.
    const int pad = blur * 2;
    if (m_image.isNull() || m_size != shape.size() || m_corner != corner || m_blur != blur ||
        m_color != color) {
        // Cards of one size share one blurred picture: a wall of them blurs once, not per card.
        const QHash<QString, QImage> &shared = sharedShadows();
        if (const auto it = shared.constFind(shadowKey(shape.size(), corner, blur, color));
            it != shared.cend()) {
            m_image = it.value();
            m_size = shape.size();
            m_corner = corner;
            m_blur = blur;
            m_color = color;
        }
    }
    // The same test again tells whether the lookup worked: a hit has just copied all five values,
    // while a miss leaves them different and the picture is built.
    if (m_image.isNull() || m_size != shape.size() || m_corner != corner || m_blur != blur ||
        m_color != color) {
        const int w = shape.width() + 2 * pad;
        const int h = shape.height() + 2 * pad;
        QImage mask(w, h, QImage::Format_Alpha8);
        mask.fill(0);
        {
            // The inner block ends this painter before the mask's scan lines are read.
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.fillPath(ChromePaint::continuousRect(QRectF(pad, pad, shape.width(), shape.height()), corner),
                        Qt::black);
        }
        std::vector<int> alpha(size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            const uchar *line = mask.constScanLine(y);
            for (int x = 0; x < w; ++x)
                alpha[size_t(y) * w + x] = line[x];
        }
        // Three box passes each way come close to a Gaussian blur of about half the radius.
        const int box = qMax(1, blur / 2);
        for (int i = 0; i < 3; ++i) {
            boxPass(alpha, w, h, box, true);
            boxPass(alpha, w, h, box, false);
        }
        m_image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        const qreal opacity = color.alphaF();
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(m_image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                // Scales the blurred coverage by the colour's own alpha: 200 at half opacity gives
                // 100. The pixel is then premultiplied, as the image format demands.
                const int a = qRound(alpha[size_t(y) * w + x] * opacity);
                line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
            }
        }
        m_size = shape.size();
        m_corner = corner;
        m_blur = blur;
        m_color = color;
        static QHash<QString, QImage> &shared = sharedShadows();
        // Bounds the table: it may reach 65 pictures, and the next new one empties it first.
        // Objects that already hold a picture keep it, since QImage shares its data by reference
        // count.
        if (shared.size() > 64)
            shared.clear();
        shared.insert(shadowKey(shape.size(), corner, blur, color), m_image);
    }
    // Moves back by the padding so the blurred card lines up with the real one: a card at (100,
    // 100) with offset (0, 8) and blur 24 draws from (52, 60).
    p.drawImage(shape.topLeft() + offset - QPoint(pad, pad), m_image);
}

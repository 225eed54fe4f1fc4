/*
 * Converts decoded pictures to RGB images on the CPU and passes them to a callback. present()
 * calls convert(), which scales and converts in one swscale pass into a pooled buffer and turns
 * the result in landscape. SoftImageSlot holds the latest image under a mutex: put() stores it and
 * asks for a paint, take() fetches it.
 */
#include "SoftFramePresenter.h"

#include <QTransform>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// Returns false when it overwrites a picture that take() never fetched, unless that one had a
// negative pts. At most one paint request is outstanding, and requestPaint runs with the mutex
// held.
bool SoftImageSlot::put(const QImage &image, qint64 pts, const std::function<void()> &requestPaint)
{
    std::lock_guard lock(m_mutex);
    const bool replaced = m_fresh && m_pts >= 0;
    m_image = image;
    m_pts = pts;
    m_fresh = true;
    if (!m_paintPending) {
        m_paintPending = true;
        requestPaint();
    }
    return !replaced;
}

// The image stays in the slot, so a repaint without a new picture gets it again, marked as not
// fresh.
SoftImageSlot::Taken SoftImageSlot::take()
{
    std::lock_guard lock(m_mutex);
    Taken t{m_image, m_pts, m_fresh};
    m_fresh = false;
    m_paintPending = false;
    return t;
}

void SoftImageSlot::clear()
{
    std::lock_guard lock(m_mutex);
    m_image = QImage();
    m_fresh = false;
}

SoftFramePresenter::SoftFramePresenter(std::function<void(const QImage &, qint64)> onImage)
    : m_onImage(std::move(onImage))
{
}

SoftFramePresenter::~SoftFramePresenter()
{
    release();
}

void SoftFramePresenter::release()
{
    if (m_sws)
        sws_freeContext(m_sws);
    m_sws = nullptr;
    for (QImage &img : m_pool)
        img = QImage();
}

void SoftFramePresenter::flush()
{
    release();
}

QImage &SoftFramePresenter::buffer(QSize size)
{
    // A buffer the view still shows is shared and left alone.
    for (QImage &img : m_pool) {
        if (img.size() == size && img.isDetached())
            return img;
    }
    for (QImage &img : m_pool) {
        if (img.isNull() || img.isDetached() || img.size() != size) {
            img = QImage(size, QImage::Format_RGB32);
            return img;
        }
    }
    // Every buffer has the right size but is still shared. Replacing the first only drops the
    // pool's reference; whoever shows the old image keeps it.
    m_pool[0] = QImage(size, QImage::Format_RGB32);
    return m_pool[0];
}

QImage SoftFramePresenter::convert(const VideoFrame &frame, const PresentTarget &target)
{
    const AVFrame *f = frame.avFrame();
    if (!f || frame.format() == VideoFrame::Format::Other || frame.format() == VideoFrame::Format::Invalid)
        return {};
    const QSize out = target.pixels;
    if (out.isEmpty() || f->width < 1 || f->height < 1)
        return {};
    const AVPixelFormat src = frame.format() == VideoFrame::Format::NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    SwsContext *sws = sws_getCachedContext(m_sws, f->width, f->height, src, out.width(), out.height(),
                                           AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return {};
    const int range = frame.isFullRange() ? 1 : 0;
    // swscale may return a new context when a size or format changes, and a new one starts with
    // default colour settings.
    if (sws != m_sws || range != m_swsRange) {
        // BT.601 from the stream's range to full-range RGB.
        const int *coeffs = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(sws, coeffs, range, coeffs, 1, 0, 1 << 16, 1 << 16);
        m_swsRange = range;
    }
    m_sws = sws;
    QImage &img = buffer(out);
    img.setDevicePixelRatio(target.dpr); // while unshared: no copy
    uint8_t *dst[4] = {img.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(img.bytesPerLine()), 0, 0, 0};
    if (sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride) <= 0)
        return {};
    if (!target.landscape)
        return img;
    // The turned copy has its own pixels, leaving the pool buffer free for the next picture.
    QImage turned = img.transformed(QTransform().rotate(-90));
    turned.setDevicePixelRatio(target.dpr);
    return turned;
}

bool SoftFramePresenter::present(const VideoFrame &frame, qint64 pts, const PresentTarget &target)
{
    const QImage image = convert(frame, target);
    if (image.isNull())
        return false;
    m_onImage(image, pts);
    return true;
}

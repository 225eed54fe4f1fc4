/*
 * Wraps a decoder's AVFrame in a shared handle and reads its size, layout and pixels back out.
 * Everything rests on the pointer that ref() fills in: without it, sizes are 0, the format is
 * Invalid and planes are null. The plane accessors bound their index by planeCount(), which
 * follows format().
 */
#include "VideoFrame.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

VideoFrame VideoFrame::ref(const AVFrame *src)
{
    VideoFrame out;
    if (!src)
        return out;
    AVFrame *copy = av_frame_clone(src);
    if (!copy)
        return out;
    out.m_frame = std::shared_ptr<AVFrame>(copy, [](AVFrame *f) { av_frame_free(&f); });
    return out;
}

int VideoFrame::width() const
{
    return m_frame ? m_frame->width : 0;
}

int VideoFrame::height() const
{
    return m_frame ? m_frame->height : 0;
}

VideoFrame::Format VideoFrame::format() const
{
    if (!m_frame)
        return Format::Invalid;
    switch (m_frame->format) {
    // Both share one plane layout; the J variant's full range is reported by isFullRange().
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return Format::YUV420P;
    case AV_PIX_FMT_NV12:
        return Format::NV12;
    default:
        return Format::Other;
    }
}

int VideoFrame::planeCount() const
{
    switch (format()) {
    case Format::YUV420P:
        return 3;
    case Format::NV12:
        return 2;
    default:
        return 0;
    }
}

const uchar *VideoFrame::plane(int i) const
{
    // A null frame has 0 planes, so this also guards the dereference below.
    if (i < 0 || i >= planeCount())
        return nullptr;
    return m_frame->data[i];
}

int VideoFrame::stride(int i) const
{
    if (i < 0 || i >= planeCount())
        return 0;
    return m_frame->linesize[i];
}

bool VideoFrame::isFullRange() const
{
    return m_frame && (m_frame->color_range == AVCOL_RANGE_JPEG || m_frame->format == AV_PIX_FMT_YUVJ420P);
}

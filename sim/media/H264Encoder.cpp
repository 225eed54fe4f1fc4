/*
 * Turns images into H.264 access units: open() builds the codec context, one reusable frame and
 * one packet, and encode() converts each picture to YUV 4:2:0 and collects the packets that are
 * ready. A non-null m_ctx marks the encoder as open; without it encode() returns an empty list.
 * open() begins with close(), so one object can be opened again with another size.
 */
#include "media/H264Encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <mutex>

H264Encoder::~H264Encoder()
{
    close();
}

void H264Encoder::close()
{
    // These three calls accept null and reset the pointers they are given, so close() can be
    // repeated. sws_freeContext() takes its pointer by value, which is why m_sws is cleared by
    // hand.
    avcodec_free_context(&m_ctx);
    av_frame_free(&m_frame);
    av_packet_free(&m_pkt);
    sws_freeContext(m_sws);
    m_sws = nullptr;
    m_size = {};
    m_pts = 0;
}

bool H264Encoder::open(QSize size, int bitRate, int fps, int gop, QString *error)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); }); // no banner per stream on stderr
    close();
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        *error = QStringLiteral("libx264 is not available in libavcodec");
        return false;
    }
    // The chroma planes of 4:2:0 have half the width and height, so odd sides are rounded down to
    // even: 751x1334 becomes 750x1334. Sides below 16 are raised to 16.
    m_size = QSize(std::max(16, size.width() / 2 * 2), std::max(16, size.height() / 2 * 2));
    fps = std::clamp(fps, 1, 60);
    m_ctx = avcodec_alloc_context3(codec);
    m_ctx->width = m_size.width();
    m_ctx->height = m_size.height();
    m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, which lets encode() simply count m_pts up by one.
    m_ctx->time_base = AVRational{1, fps};
    m_ctx->framerate = AVRational{fps, 1};
    m_ctx->bit_rate = std::max(bitRate, 50000);
    m_ctx->gop_size = std::max(gop, 1);
    m_ctx->max_b_frames = 0;
    m_ctx->thread_count = 1; // one slice per picture, no frame delay
    m_ctx->color_range = AVCOL_RANGE_MPEG;
    av_opt_set(m_ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(m_ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(m_ctx->priv_data, "profile", "baseline", 0);
    av_opt_set_int(m_ctx->priv_data, "forced-idr", 1, 0);
    av_opt_set(m_ctx->priv_data, "x264-params",
               "repeat-headers=1:annexb=1:slices=1:sliced-threads=0:bframes=0:scenecut=0:aud=0", 0);
    const int rc = avcodec_open2(m_ctx, codec, nullptr);
    if (rc < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        *error = QStringLiteral("libx264 open failed: ") + QString::fromUtf8(text);
        close();
        return false;
    }
    m_frame = av_frame_alloc();
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = m_size.width();
    m_frame->height = m_size.height();
    av_frame_get_buffer(m_frame, 0);
    m_pkt = av_packet_alloc();
    return true;
}

QList<QByteArray> H264Encoder::encode(const QImage &image, bool forceKey)
{
    QList<QByteArray> out;
    if (!m_ctx)
        return out;
    QImage src = image.size() == m_size ? image : image.scaled(m_size);
    if (src.format() != QImage::Format_RGB32 && src.format() != QImage::Format_ARGB32)
        src = src.convertToFormat(QImage::Format_RGB32);
    // On a little-endian machine RGB32 and ARGB32 pixels lie in memory as B, G, R, A. The scaling
    // context is reused as long as these parameters stay the same.
    m_sws =
        sws_getCachedContext(m_sws, m_size.width(), m_size.height(), AV_PIX_FMT_BGRA, m_size.width(),
                             m_size.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The encoder may still hold a reference to the previous picture's buffer, so the frame needs
    // one of its own before it is overwritten.
    if (!m_sws || av_frame_make_writable(m_frame) < 0)
        return out;
    const uint8_t *srcPlanes[1] = {src.constBits()};
    const int srcStride[1] = {int(src.bytesPerLine())};
    sws_scale(m_sws, srcPlanes, srcStride, 0, m_size.height(), m_frame->data, m_frame->linesize);
    m_frame->pts = m_pts++;
    m_frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(m_ctx, m_frame) < 0)
        return out;
    while (avcodec_receive_packet(m_ctx, m_pkt) == 0) {
        out.append(QByteArray(reinterpret_cast<const char *>(m_pkt->data), m_pkt->size));
        av_packet_unref(m_pkt);
    }
    return out;
}

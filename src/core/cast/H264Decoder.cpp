/*
 * Builds a libavcodec context from one SPS/PPS pair and pushes samples through it one at a time.
 * open() packs the pair into extradata and has openContext() try VA-API first, then software.
 * decode() wraps decodeOnce(): if a hardware context fails before it has delivered a clean result,
 * it is replaced by a software one and the same sample is fed again. That failure is remembered
 * for the whole process, so later open() calls go straight to software. decode() needs a
 * successful open() first.
 */
#include "H264Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstring>
#include <mutex>

namespace {
// Shared by every decoder in the process, hence atomic. It only ever goes from false to true.
std::atomic<bool> g_hardwareBroken{false};

// libavcodec writes its own diagnostics to stderr; the client's log carries only its own lines.
void quietLibav()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The device is created at most once per process. A failure leaves it null for good, so later
// callers do not probe again. Contexts take their own reference to it.
AVBufferRef *vaapiDevice()
{
    static std::once_flag once;
    static AVBufferRef *device = nullptr;
    std::call_once(once, [] {
        if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0)
            device = nullptr;
    });
    return device;
}

AVPixelFormat pickVaapi(AVCodecContext *, const AVPixelFormat *formats)
{
    for (const AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_VAAPI)
            return *f;
    }
    return AV_PIX_FMT_NONE; // no hardware path for this stream: the test decode fails
}

// The avcC record (ISO/IEC 14496-15) with one SPS, one PPS and 4-byte NAL lengths.
QByteArray avcConfig(const QByteArray &sps, const QByteArray &pps)
{
    // Bytes 1 to 3 of the SPS are read below and both lengths must fit 16-bit fields. The empty
    // result is what open() reports as a format error.
    if (sps.size() < 4 || pps.isEmpty() || sps.size() > 0xffff || pps.size() > 0xffff)
        return {};
    QByteArray out;
    // The 11 fixed bytes: version 1, profile bytes 3, length size 1, SPS count 1, SPS length 2,
    // PPS count 1, PPS length 2.
    out.reserve(11 + sps.size() + pps.size());
    out.append(char(1));
    out.append(sps.mid(1, 3)); // profile, compatibility, level
    out.append(char(0xff));    // NAL length size 4
    out.append(char(0xe1));    // one SPS
    out.append(char(sps.size() >> 8)).append(char(sps.size() & 0xff)).append(sps);
    out.append(char(1)); // one PPS
    out.append(char(pps.size() >> 8)).append(char(pps.size() & 0xff)).append(pps);
    return out;
}
} // namespace

H264Decoder::H264Decoder()
{
    quietLibav();
}

H264Decoder::~H264Decoder()
{
    close();
}

void H264Decoder::close()
{
    // These calls accept null and reset the pointer, so close() can run repeatedly and on a
    // half-finished open().
    avcodec_free_context(&m_ctx);
    av_packet_free(&m_pkt);
    av_frame_free(&m_frame);
    av_frame_free(&m_swFrame);
    m_hardware = false;
    m_hardwareProven = false;
}

H264Decoder::OpenResult H264Decoder::open(const QByteArray &sps, const QByteArray &pps)
{
    close();
    m_extradata = avcConfig(sps, pps);
    if (m_extradata.isEmpty())
        return {OpenResult::Error::Format, AVERROR_INVALIDDATA};
    m_pkt = av_packet_alloc();
    m_frame = av_frame_alloc();
    m_swFrame = av_frame_alloc();
    if (!m_pkt || !m_frame || !m_swFrame) {
        close();
        return {OpenResult::Error::Create, AVERROR(ENOMEM)};
    }
    // Opening only shows that the context was accepted; whether hardware really decodes this
    // stream is settled in decode().
    if (!g_hardwareBroken.load() && vaapiDevice() && openContext(true))
        return {};
    if (openContext(false))
        return {};
    close();
    return {OpenResult::Error::Create, AVERROR_DECODER_NOT_FOUND};
}

bool H264Decoder::openContext(bool hardware)
{
    // decode() also calls this with a live context, so the old one goes first. The packet and
    // frames stay, as the retry uses them. After a failure m_ctx is null and m_hardware false.
    avcodec_free_context(&m_ctx);
    m_hardware = false;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx)
        return false;
    // libavcodec wants zeroed padding behind the extradata and frees it with the context, so it
    // has to come from its own allocator.
    m_ctx->extradata =
        static_cast<uint8_t *>(av_mallocz(size_t(m_extradata.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!m_ctx->extradata) {
        avcodec_free_context(&m_ctx);
        return false;
    }
    std::memcpy(m_ctx->extradata, m_extradata.constData(), size_t(m_extradata.size()));
    m_ctx->extradata_size = int(m_extradata.size());
    m_ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    m_ctx->thread_count = 1;
    m_ctx->thread_type = FF_THREAD_SLICE;
    m_ctx->pkt_timebase = AVRational{1, 1000000};
    if (hardware) {
        // The context owns this extra reference and releases it when freed; the shared device
        // stays alive.
        m_ctx->hw_device_ctx = av_buffer_ref(vaapiDevice());
        m_ctx->get_format = pickVaapi;
    }
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        avcodec_free_context(&m_ctx);
        return false;
    }
    m_hardware = hardware;
    return true;
}

H264Decoder::Outcome H264Decoder::decode(QByteArrayView sample, bool keyframe, qint64 ptsUs,
                                         const std::function<void(const AVFrame *)> &onPicture)
{
    if (!m_ctx)
        return {AVERROR(EINVAL), false};
    bool gotPicture = false;
    Outcome out = decodeOnce(sample, keyframe, ptsUs, onPicture, gotPicture);
    // A sample that succeeds without yielding a picture settles nothing, so the next one is judged
    // again. Once proven, hardware errors go to the caller without a fallback.
    if (m_hardware && !m_hardwareProven) {
        if (out.status == 0 && !out.corrupt && gotPicture) {
            m_hardwareProven = true;
        } else if (out.status != 0 || out.corrupt) {
            // The first hardware decode failed: software from now on, for every decoder.
            g_hardwareBroken.store(true);
            if (!openContext(false))
                return {AVERROR_DECODER_NOT_FOUND, false};
            // The fresh software context has seen no data, so it needs this sample again.
            out = decodeOnce(sample, keyframe, ptsUs, onPicture, gotPicture);
        }
    }
    return out;
}

H264Decoder::Outcome H264Decoder::decodeOnce(QByteArrayView sample, bool keyframe, qint64 ptsUs,
                                             const std::function<void(const AVFrame *)> &onPicture,
                                             bool &gotPicture)
{
    Outcome out;
    av_packet_unref(m_pkt);
    // Not reference-counted: libavcodec copies it into its own padded buffer.
    m_pkt->data = reinterpret_cast<uint8_t *>(const_cast<char *>(sample.data()));
    m_pkt->size = int(sample.size());
    m_pkt->pts = ptsUs;
    m_pkt->flags = keyframe ? AV_PKT_FLAG_KEY : 0;
    out.status = avcodec_send_packet(m_ctx, m_pkt);
    // The bytes belong to the caller, so the packet must not keep pointing at them after the send.
    m_pkt->data = nullptr;
    m_pkt->size = 0;
    // Drain whatever is ready even after a refused packet, so the next one fits.
    for (;;) {
        const int rc = avcodec_receive_frame(m_ctx, m_frame);
        // EAGAIN here means the decoder wants more input: the normal end of the drain, not an
        // error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            // An error from sending the packet takes precedence over a later one from receiving.
            if (out.status == 0)
                out.status = rc;
            break;
        }
        gotPicture = true;
        if (m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT)) {
            out.corrupt = true;
        } else if (m_frame->format == AV_PIX_FMT_VAAPI) {
            av_frame_unref(m_swFrame);
            m_swFrame->format = AV_PIX_FMT_NV12;
            if (av_hwframe_transfer_data(m_swFrame, m_frame, 0) == 0) {
                // The transfer moves only the pixels; timestamps and other properties have to be
                // copied separately.
                av_frame_copy_props(m_swFrame, m_frame);
                onPicture(m_swFrame);
            } else {
                out.corrupt = true;
            }
            av_frame_unref(m_swFrame);
        } else {
            onPicture(m_frame);
        }
        // The reference is dropped once onPicture returns, so a receiver that keeps the picture
        // must take its own.
        av_frame_unref(m_frame);
    }
    return out;
}

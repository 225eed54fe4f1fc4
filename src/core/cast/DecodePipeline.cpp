/*
 * Turns H.264 messages into pictures. feed() keeps the parameter sets of a message, opens the
 * decoder when they are new or changed, and submits samples that carry a slice; decoded frames
 * leave through the hooks. A refused or damaged sample starts a wash: decoder and sets are
 * dropped, the stream is requested again, and pictures are discarded until a key frame arrives.
 * Input and output statistics are kept in separate windows, each logged and restarted after at
 * least a second.
 */
#include "DecodePipeline.h"

#include "H264AnnexB.h"
#include "MediaClock.h"
#include "VtLog.h"

#include <QThread>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <algorithm>

namespace {
// Six tries have five pauses between them, so a busy decoder blocks the calling thread for about
// 50 ms before a wash.
constexpr int kSubmitTries = 6;
constexpr int kSubmitPauseMs = 10;

// True when the length-prefixed sample holds a coded slice (NAL types 1 to 5). libavcodec refuses
// a packet of parameter sets or SEI alone as broken data, which would cost a needless wash.
bool carriesSlice(const QByteArray &sample)
{
    const auto *d = reinterpret_cast<const uchar *>(sample.constData());
    // Each unit is a four-byte big-endian length followed by its data, and the loop condition
    // ensures that the first data byte exists. For 00 00 00 05 65, n is 5 and the type is 0x65 &
    // 0x1f = 5, a slice. A zero length still moves i on by 4.
    for (qsizetype i = 0; i + 4 < sample.size();) {
        const qsizetype n =
            (qsizetype(d[i]) << 24) | (qsizetype(d[i + 1]) << 16) | (qsizetype(d[i + 2]) << 8) | d[i + 3];
        const int type = d[i + 4] & 0x1f;
        if (type >= 1 && type <= 5)
            return true;
        i += 4 + n;
    }
    return false;
}
} // namespace

DecodePipeline::DecodePipeline(MediaClock *clock, Hooks hooks) : m_clock(clock), m_hooks(std::move(hooks)) {}

void DecodePipeline::reset(const MediaProtocol::StreamParams &params)
{
    resetDecoder();
    m_params = params;
    m_sps.reset();
    m_pps.reset();
    m_ptsUs = 0;
    m_awaitIdr = false;
    ++m_washGen; // a pending key-frame re-request of the last connection does nothing now
    m_lastWashMs = 0;
    m_first = false;
    m_renderCount = m_renderWindowStartMs = m_lastFrameMs = m_maxGapMs = m_lastGapMs = 0;
    m_bytesWindow = m_inPacketsWindow = m_inWindowStartMs = m_lastInMs = m_maxInGapMs = 0;
}

void DecodePipeline::release()
{
    // The received sets survive, so a later feed() can open the decoder again from them.
    resetDecoder();
}

void DecodePipeline::resetDecoder()
{
    m_decoder.close();
    // Clearing the active sets along with m_configured makes the next feed() open a new decoder,
    // even if the sets are the same.
    m_activeSps.reset();
    m_activePps.reset();
    m_configured = false;
}

void DecodePipeline::feed(QByteArrayView message)
{
    const H264AnnexB::ParsedFrame f = H264AnnexB::parseSinglePass(message);
    // Parameter sets are kept even from messages dropped while a key frame is awaited.
    if (f.sps)
        m_sps = f.sps;
    if (f.pps)
        m_pps = f.pps;
    if (m_awaitIdr) {
        if (!f.keyframe)
            return;
        m_awaitIdr = false;
        qCInfo(lcQvVT, "QvVT wash resume idr");
    }
    // Contents are compared, so a stream that repeats identical sets before its key frames does
    // not rebuild the decoder each time.
    const bool spsChanged = m_sps && (!m_activeSps || *m_activeSps != *m_sps);
    const bool ppsChanged = m_pps && (!m_activePps || *m_activePps != *m_pps);
    if (!m_configured || spsChanged || ppsChanged) {
        // One set may arrive before the other; pictures are dropped until both are known.
        if (!m_sps || !m_pps)
            return;
        if (!openDecoder(*m_sps, *m_pps))
            return;
    }
    if (f.avcc.isEmpty() || !carriesSlice(f.avcc))
        return; // parameter sets were taken above; there is no picture to decode
    decodeSample(f.avcc, f.keyframe);
}

bool DecodePipeline::openDecoder(const QByteArray &sps, const QByteArray &pps)
{
    // The old decoder goes first, so a failed open leaves the pipeline unconfigured and the next
    // message with both sets at hand tries again.
    resetDecoder();
    const H264Decoder::OpenResult r = m_decoder.open(sps, pps);
    if (r.error != H264Decoder::OpenResult::Error::None) {
        const QString text = r.error == H264Decoder::OpenResult::Error::Format
                                 ? QStringLiteral("SPS/PPS format 失败(%1)").arg(r.status)
                                 : QStringLiteral("VT 创建失败(%1)").arg(r.status);
        if (m_hooks.onError)
            m_hooks.onError(text);
        return false;
    }
    m_configured = true;
    m_activeSps = sps;
    m_activePps = pps;
    m_ptsUs = 0;
    qCInfo(lcQvVT, "QvVT ready %dx%d (sps=%d pps=%d)", m_params.w, m_params.h, int(sps.size()),
           int(pps.size()));
    return true;
}

void DecodePipeline::decodeSample(const QByteArray &sample, bool keyframe)
{
    if (!m_decoder.isOpen())
        return;
    const qint64 pts = m_ptsUs;
    // Timestamps follow the nominal frame rate, not arrival: 30 fps gives steps of 33333 µs. The
    // lower bound of 1 prevents a division by zero.
    m_ptsUs += 1000000 / std::max(1, m_params.fps);
    const auto out = [this](const AVFrame *frame) { onDecoded(frame); };
    int status = 0;
    for (int attempt = 1; attempt <= kSubmitTries; ++attempt) {
        const H264Decoder::Outcome r = m_decoder.decode(sample, keyframe, pts, out);
        status = r.status;
        if (status == 0 && !r.corrupt)
            return;
        // Only EAGAIN is worth another try with the same sample. A corrupt result with status 0
        // also ends up here.
        if (status != AVERROR(EAGAIN)) {
            // The decoder refused the data or produced a damaged picture: every later picture
            // would build on it, so only a fresh key frame helps.
            qCInfo(lcQvVT, "QvVT invalid session → wash");
            requestWash();
            return;
        }
        if (attempt < kSubmitTries)
            QThread::msleep(kSubmitPauseMs);
    }
    qCInfo(lcQvVT, "QvVT decode busy after ~50ms status=%d → wash", status);
    requestWash();
}

void DecodePipeline::onDecoded(const AVFrame *frame)
{
    // The flag is cleared by reset() alone, so the first picture after a wash does not report
    // again.
    if (!m_first) {
        m_first = true;
        if (m_hooks.onFirstFrame)
            m_hooks.onFirstFrame();
    }
    noteRenderGap();
    if (m_hooks.onPicture)
        m_hooks.onPicture(VideoFrame::ref(frame));
}

void DecodePipeline::requestWash()
{
    // After a wash at 5000 ms, a request at 5600 is ignored while the key frame is awaited, but
    // one at 6000 goes through. Once the key frame has come, the gap no longer matters.
    const qint64 now = m_clock->nowMs();
    // At most one wash a second while the key frame of the previous one is still awaited.
    if (m_awaitIdr && now - m_lastWashMs < kWashMinGapMs)
        return;
    m_lastWashMs = now;
    // A new number disarms the timer of any earlier wash, since washTimeout() compares it.
    const qint64 gen = ++m_washGen;
    m_awaitIdr = true;
    resetDecoder();
    // The sets are forgotten too, so the decoder is rebuilt only from sets that arrive after this
    // point.
    m_sps.reset();
    m_pps.reset();
    if (m_hooks.resendStream)
        m_hooks.resendStream();
    qCInfo(lcQvVT, "QvVT wash: re-screen/stream for on-demand IDR");
    if (m_hooks.armWashTimer)
        m_hooks.armWashTimer(gen);
}

void DecodePipeline::washTimeout(qint64 gen)
{
    // A late timer counts only if its own wash is still the latest and its key frame has not
    // arrived.
    if (!m_awaitIdr || gen != m_washGen)
        return;
    if (m_hooks.resendStream)
        m_hooks.resendStream();
    qCInfo(lcQvVT, "QvVT wash idr timeout re-screen/stream");
}

void DecodePipeline::noteBytes(qint64 count)
{
    const qint64 now = m_clock->nowMs();
    // Zero means that no message has come since reset(), so there is no gap to measure yet.
    if (m_lastInMs > 0)
        m_maxInGapMs = std::max(m_maxInGapMs, now - m_lastInMs);
    m_lastInMs = now;
    m_bytesWindow += count;
    m_inPacketsWindow += 1;
    if (m_inWindowStartMs == 0)
        m_inWindowStartMs = now;
    // The message that opens the first window gives 0 here and returns, which keeps the divisions
    // below away from zero.
    const qint64 elapsed = now - m_inWindowStartMs;
    if (elapsed < 1000)
        return;
    // Bits per millisecond equal kilobits per second: 250000 bytes in 1000 ms give 2000 kbps.
    qCInfo(lcQvVT, "QvVT media_in: in_fps=%.1f in_gap=%lldms %d kbps cap=%d",
           double(m_inPacketsWindow) * 1000.0 / double(elapsed), static_cast<long long>(m_maxInGapMs),
           int(m_bytesWindow * 8 / elapsed), m_params.bps);
    m_bytesWindow = 0;
    m_inPacketsWindow = 0;
    m_inWindowStartMs = now;
    m_maxInGapMs = 0;
}

void DecodePipeline::noteRenderGap()
{
    const qint64 now = m_clock->nowMs();
    if (m_lastFrameMs > 0) {
        m_lastGapMs = now - m_lastFrameMs;
        m_maxGapMs = std::max(m_maxGapMs, m_lastGapMs);
    }
    m_lastFrameMs = now;
    if (m_renderWindowStartMs == 0)
        m_renderWindowStartMs = now;
    // The frame that opens the first window is counted, while the one that closes a window is not
    // counted again in the next. At 40 ms gaps the first window holds 26 frames in 1000 ms, later
    // ones 25.
    m_renderCount += 1;
    const qint64 elapsed = now - m_renderWindowStartMs;
    if (elapsed < 1000)
        return;
    const double fps = double(m_renderCount) * 1000.0 / double(elapsed);
    const qint64 avgGap = elapsed / std::max<qint64>(1, m_renderCount);
    const qint64 maxGap = m_maxGapMs;
    const qint64 lastGap = m_lastGapMs;
    m_renderCount = 0;
    m_renderWindowStartMs = now;
    m_maxGapMs = 0;
    qCInfo(lcQvVT, "QvVT render_stat: fps=%.1f last_gap=%dms avg_gap=%dms max_gap=%lldms", fps, int(lastGap),
           int(avgGap), static_cast<long long>(maxGap));
    // The value reported as latency is the time between the last two pictures; a gap of 0 ms is
    // not reported.
    if (lastGap >= 1 && m_hooks.onLatencyMs)
        m_hooks.onLatencyMs(int(lastGap));
}

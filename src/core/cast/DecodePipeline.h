#pragma once

#include "H264Decoder.h"
#include "MediaProtocol.h"
#include "VideoFrame.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class MediaClock;

// The decoding half of the video socket: frames each binary message, builds the decoder from
// the stream's parameter sets (rebuilding it when they change), decodes, recovers from broken
// pictures by asking the gateway for a fresh key frame (a wash), and keeps the once-a-second
// input and output figures. Single-threaded: everything runs on the caller's thread.
class DecodePipeline
{
public:
    struct Hooks
    {
        std::function<void()> resendStream;               // send the stream request again
        std::function<void(qint64 washGen)> armWashTimer; // call washTimeout(washGen) in 5 s
        std::function<void(const QString &text)> onError;
        std::function<void()> onFirstFrame; // once per reset()
        std::function<void(const VideoFrame &frame)> onPicture;
        std::function<void(int ms)> onLatencyMs; // at most once a second
    };

    static constexpr qint64 kWashRepeatMs = 5000;
    static constexpr qint64 kWashMinGapMs = 1000;

    explicit DecodePipeline(MediaClock *clock, Hooks hooks);

    // A new connection: forgets parameter sets, decoder, wash and statistics.
    void reset(const MediaProtocol::StreamParams &params);
    // Drops the decoder; parameter sets and statistics stay until the next reset().
    void release();

    void feed(QByteArrayView message);
    void noteBytes(qint64 count); // every binary message, also after release()
    void requestWash();
    void washTimeout(qint64 gen);

    // Read-outs for tests and the benchmark.
    bool isConfigured() const { return m_configured; }
    bool awaitingIdr() const { return m_awaitIdr; }
    qint64 washGen() const { return m_washGen; }
    qint64 nextPtsUs() const { return m_ptsUs; }
    bool isHardware() const { return m_decoder.isHardware(); }

private:
    bool openDecoder(const QByteArray &sps, const QByteArray &pps);
    void resetDecoder();
    void decodeSample(const QByteArray &sample, bool keyframe);
    void onDecoded(const struct AVFrame *frame);
    void noteRenderGap();

    MediaClock *m_clock;
    Hooks m_hooks;
    H264Decoder m_decoder;
    MediaProtocol::StreamParams m_params;

    std::optional<QByteArray> m_sps, m_pps, m_activeSps, m_activePps;
    bool m_configured = false;
    bool m_first = false;
    qint64 m_ptsUs = 0;
    bool m_awaitIdr = false;
    qint64 m_lastWashMs = 0;
    qint64 m_washGen = 0;

    qint64 m_renderCount = 0, m_renderWindowStartMs = 0, m_lastFrameMs = 0, m_maxGapMs = 0, m_lastGapMs = 0;
    qint64 m_bytesWindow = 0, m_inPacketsWindow = 0, m_inWindowStartMs = 0, m_lastInMs = 0, m_maxInGapMs = 0;
};

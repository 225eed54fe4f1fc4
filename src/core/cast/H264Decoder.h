#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// One libavcodec H.264 decoder built from a parameter-set pair; fed length-prefixed samples,
// one access unit each, and answers every picture the sample completes before it returns.
// VA-API is used where this process's first hardware decode worked; otherwise software on
// the calling thread, low delay, no frame threads (each would add a frame of delay).
class H264Decoder
{
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder &) = delete;
    H264Decoder &operator=(const H264Decoder &) = delete;

    struct OpenResult
    {
        enum class Error
        {
            None,
            Format,
            Create
        };
        Error error = Error::None;
        int status = 0; // negative AVERROR when error is set
    };
    OpenResult open(const QByteArray &sps, const QByteArray &pps);
    void close();
    bool isOpen() const { return m_ctx != nullptr; }
    bool isHardware() const { return m_hardware; }

    struct Outcome
    {
        int status = 0;       // 0, AVERROR(EAGAIN) when the decoder is busy, or another AVERROR
        bool corrupt = false; // a picture came out damaged (concealed or missing references)
    };
    // Clean pictures go to onPicture; damaged ones are withheld and flagged in the outcome.
    Outcome decode(QByteArrayView sample, bool keyframe, qint64 ptsUs,
                   const std::function<void(const AVFrame *)> &onPicture);

private:
    bool openContext(bool hardware);
    Outcome decodeOnce(QByteArrayView sample, bool keyframe, qint64 ptsUs,
                       const std::function<void(const AVFrame *)> &onPicture, bool &gotPicture);

    AVCodecContext *m_ctx = nullptr;
    AVPacket *m_pkt = nullptr;
    AVFrame *m_frame = nullptr;
    AVFrame *m_swFrame = nullptr;
    QByteArray m_extradata;
    bool m_hardware = false;
    bool m_hardwareProven = false;
};

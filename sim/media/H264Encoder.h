#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// libx264 through libavcodec, set up the way a phone gateway streams: baseline, no B-frames, one
// slice, no encoder delay, parameter sets in front of every key frame. Each encode() answers the
// access units that are ready (one per picture in practice), as Annex B bytes.
class H264Encoder
{
public:
    H264Encoder() = default;
    ~H264Encoder();
    H264Encoder(const H264Encoder &) = delete;
    H264Encoder &operator=(const H264Encoder &) = delete;

    bool open(QSize size, int bitRate, int fps, int gop, QString *error);
    void close();
    bool isOpen() const { return m_ctx != nullptr; }
    QSize size() const { return m_size; }

    // `image` is scaled to the encoder's size if it differs. forceKey makes this picture an IDR.
    QList<QByteArray> encode(const QImage &image, bool forceKey);

private:
    AVCodecContext *m_ctx = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_pkt = nullptr;
    SwsContext *m_sws = nullptr;
    QSize m_size;
    qint64 m_pts = 0;
};

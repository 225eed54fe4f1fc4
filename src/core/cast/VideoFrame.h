#pragma once

#include <QtGlobal>

#include <memory>

struct AVFrame;

// One decoded picture, shared by reference count (copies are cheap and share the pixels).
// The decoder hands it to the renderer from its own thread; the renderer may keep it as long
// as it likes, the decoder never reuses its buffers while a VideoFrame holds them.
class VideoFrame
{
public:
    enum class Format
    {
        Invalid,
        YUV420P, // three planes: Y, Cb, Cr (chroma at half size in both directions)
        NV12,    // two planes: Y, interleaved CbCr
        Other,   // a layout the renderer does not draw
    };

    VideoFrame() = default;
    // Takes a new reference to src's buffers; src stays with its owner.
    static VideoFrame ref(const AVFrame *src);

    bool isNull() const { return !m_frame; }
    int width() const;
    int height() const;
    Format format() const;
    int planeCount() const;
    const uchar *plane(int i) const;
    int stride(int i) const;
    // Video range unless the stream says full range.
    bool isFullRange() const;
    const AVFrame *avFrame() const { return m_frame.get(); }

private:
    std::shared_ptr<AVFrame> m_frame;
};

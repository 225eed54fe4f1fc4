#pragma once

#include "FramePresenter.h"

#include <QImage>

#include <functional>
#include <mutex>

struct SwsContext;

// The newest converted picture, handed from the render thread to the view that paints it.
class SoftImageSlot
{
public:
    struct Taken
    {
        QImage image;
        qint64 pts = -1;
        bool fresh = false; // not painted before
    };
    // Render thread. requestPaint is called when the view has no paint pending; replacing a
    // picture not yet painted returns false (it was skipped).
    bool put(const QImage &image, qint64 pts, const std::function<void()> &requestPaint);
    // GUI thread, from the paint.
    Taken take();
    void clear();

private:
    std::mutex m_mutex;
    QImage m_image;
    qint64 m_pts = -1;
    bool m_fresh = false;
    bool m_paintPending = false;
};

// Draws without a GPU: libswscale converts the picture to the view's pixel size (and the view's
// turn), the view blits it as it is.
class SoftFramePresenter : public FramePresenter
{
public:
    // onImage: called on the render thread with each converted picture.
    explicit SoftFramePresenter(std::function<void(const QImage &image, qint64 pts)> onImage);
    ~SoftFramePresenter() override;

    const char *name() const override { return "software"; }
    bool presentsDirectly() const override { return false; }
    bool present(const VideoFrame &frame, qint64 pts, const PresentTarget &target) override;
    void flush() override;
    void release() override;

    // The conversion alone, for tests: the picture as the view would show it.
    QImage convert(const VideoFrame &frame, const PresentTarget &target);

private:
    QImage &buffer(QSize size);

    std::function<void(const QImage &, qint64)> m_onImage;
    SwsContext *m_sws = nullptr;
    int m_swsRange = -1;
    QImage m_pool[3]; // reused once the view has let go of them
};

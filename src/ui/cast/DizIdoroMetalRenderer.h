#pragma once

#include "FramePresenter.h"
#include "cast/VideoFrame.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QThread;

// Draws the decoded pictures of one phone view on its own thread ("qv.cast.metal.render") through
// a presenter (OpenGL or software). Pictures are handed over through one slot: only the newest is
// drawn, every picture replaced before it was drawn counts as skipped, nothing queues up.
// enqueue() and flush() may be called from any thread; the rest from the GUI thread.
class DizIdoroMetalRenderer
{
public:
    struct Stats
    {
        qint64 enqueued = 0;
        qint64 presented = 0;
        qint64 skipped = 0;
    };

    explicit DizIdoroMetalRenderer(std::unique_ptr<FramePresenter> presenter);
    ~DizIdoroMetalRenderer();

    // Returns at once. On the render thread: reports a new picture size (both sides above 16)
    // through onDimensionChange, then draws the newest picture unless the view is hidden.
    void enqueue(const VideoFrame &frame, qint64 pts, std::function<void(int w, int h)> onDimensionChange);
    // Returns at once; drops what the renderer keeps of the stream.
    void flush();
    // Where to draw; a change redraws the last picture.
    void setTarget(const PresentTarget &target);
    // Ends the thread; later calls do nothing. The owner calls it before it goes away.
    void shutdown();

    const char *presenterName() const { return m_presenterName; }
    Stats stats() const;
    QThread *thread() const { return m_thread; }

    // For presenters that reach the screen through the GUI thread. A negative pts marks a redraw
    // of a picture already counted.
    void notePresented(qint64 pts);
    void noteSkipped() { ++m_skipped; }
    // Called on the presenting thread with each picture's pts as it reaches the screen.
    // Set before pictures flow (benchmarks).
    std::function<void(qint64 pts)> onPresented;

private:
    void post();
    void drawPending(); // render thread

    const char *m_presenterName;
    std::unique_ptr<FramePresenter> m_presenter; // used on the render thread only
    QThread *m_thread = nullptr;
    QObject *m_worker = nullptr; // lives on m_thread: the context of posted work

    mutable std::mutex m_mutex; // guards the fields below
    VideoFrame m_slot;
    qint64 m_slotPts = 0;
    std::function<void(int, int)> m_slotCallback;
    bool m_posted = false;
    bool m_closed = false;
    bool m_redraw = false;
    bool m_flush = false;
    PresentTarget m_target;

    // Render thread only.
    VideoFrame m_last;
    int m_cachedWidth = 0;
    int m_cachedHeight = 0;

    std::atomic<qint64> m_enqueued{0};
    std::atomic<qint64> m_presented{0};
    std::atomic<qint64> m_skipped{0};
};

/*
 * Passes decoded pictures from any thread to a render thread through one mutex-guarded slot.
 * enqueue(), flush() and setTarget() only record what is wanted and call post(); drawPending()
 * then takes all of it in one locked step and works with the presenter unlocked. shutdown() closes
 * the entrance first, then has the render thread free what it used, and waits for it, so it must
 * not be called from that thread.
 */
#include "DizIdoroMetalRenderer.h"

#include <QThread>

DizIdoroMetalRenderer::DizIdoroMetalRenderer(std::unique_ptr<FramePresenter> presenter)
    : m_presenterName(presenter ? presenter->name() : "none"), m_presenter(std::move(presenter))
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("qv.cast.metal.render")); // also the OS thread name
    // Without a parent, because QObject refuses to move an object that has one to another thread.
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    if (m_presenter)
        m_presenter->attachThread(m_thread);
    m_thread->start(QThread::HighPriority);
}

DizIdoroMetalRenderer::~DizIdoroMetalRenderer()
{
    shutdown();
}

void DizIdoroMetalRenderer::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_closed = true;
        m_slot = VideoFrame();
        m_slotCallback = nullptr;
    }
    QObject *worker = m_worker;
    // Runs after any drawPending() already queued, which returns early on m_closed. The last
    // picture and the presenter are let go here because only this thread uses them.
    QMetaObject::invokeMethod(worker, [this, worker] {
        m_last = VideoFrame();
        if (m_presenter) {
            m_presenter->release();
            m_presenter.reset();
        }
        delete worker;
        QThread::currentThread()->quit();
    });
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_worker = nullptr;
}

void DizIdoroMetalRenderer::enqueue(const VideoFrame &frame, qint64 pts, std::function<void(int, int)> onDimensionChange)
{
    std::lock_guard lock(m_mutex);
    if (m_closed || frame.isNull())
        return;
    ++m_enqueued;
    // Three pictures arriving before one draw count as 3 enqueued and 2 skipped.
    if (!m_slot.isNull())
        ++m_skipped; // replaced before it was drawn
    m_slot = frame;
    m_slotPts = pts;
    m_slotCallback = std::move(onDimensionChange);
    post();
}

void DizIdoroMetalRenderer::flush()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    m_flush = true;
    post();
}

void DizIdoroMetalRenderer::setTarget(const PresentTarget &target)
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_target == target)
        return;
    m_target = target;
    m_redraw = true;
    post();
}

DizIdoroMetalRenderer::Stats DizIdoroMetalRenderer::stats() const
{
    // Three separate reads without the mutex: while pictures flow, the numbers may belong to
    // slightly different moments.
    return Stats{m_enqueued.load(), m_presented.load(), m_skipped.load()};
}

void DizIdoroMetalRenderer::notePresented(qint64 pts)
{
    if (pts < 0)
        return; // a redraw of a picture already counted
    ++m_presented;
    if (onPresented)
        onPresented(pts);
}

// Under m_mutex.
void DizIdoroMetalRenderer::post()
{
    if (m_posted)
        return;
    m_posted = true;
    // Queued even when called on the render thread: the caller holds m_mutex, which drawPending()
    // locks again, so a direct call would deadlock.
    QMetaObject::invokeMethod(m_worker, [this] { drawPending(); }, Qt::QueuedConnection);
}

void DizIdoroMetalRenderer::drawPending()
{
    VideoFrame frame;
    qint64 pts = 0;
    std::function<void(int, int)> callback;
    PresentTarget target;
    bool redraw = false, flush = false;
    {
        std::lock_guard lock(m_mutex);
        // Cleared under the same lock that empties the slot, so a picture arriving afterwards
        // posts a new call and is not left waiting.
        m_posted = false;
        if (m_closed)
            return;
        frame = std::exchange(m_slot, VideoFrame());
        pts = m_slotPts;
        callback = std::move(m_slotCallback);
        m_slotCallback = nullptr;
        target = m_target;
        redraw = std::exchange(m_redraw, false);
        flush = std::exchange(m_flush, false);
    }
    if (!m_presenter)
        return;
    // Flushing comes first, so a picture taken in the same pass survives it and becomes the new
    // m_last.
    if (flush) {
        m_presenter->flush();
        m_last = VideoFrame();
    }
    if (!frame.isNull()) {
        const int w = frame.width(), h = frame.height();
        if (w > 16 && h > 16 && (w != m_cachedWidth || h != m_cachedHeight)) {
            m_cachedWidth = w;
            m_cachedHeight = h;
            if (callback)
                callback(w, h);
        }
        // Kept even if the view is hidden, so that a later setTarget() has a picture to show at
        // once.
        m_last = frame;
    } else if (redraw && !m_last.isNull()) {
        frame = m_last; // a new place to draw: show the last picture there
        pts = -1;
    }
    if (frame.isNull() || !target.drawable())
        return; // hidden: decoded, not drawn
    // Counted here only if the presenter puts pictures on screen itself; otherwise notePresented()
    // is left to whoever completes the painting.
    if (m_presenter->present(frame, pts, target) && m_presenter->presentsDirectly())
        notePresented(pts);
}

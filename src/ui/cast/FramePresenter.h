#pragma once

#include "cast/VideoFrame.h"

#include <QSize>

class QThread;

// Where and how the renderer draws: set by the view on the GUI thread, read on the render thread.
struct PresentTarget
{
    QSize pixels;           // the picture's area in device pixels, before the quarter turn
    bool landscape = false; // drawn turned a quarter turn to the left
    qreal dpr = 1;          // device pixels per view point
    bool visible = false;   // a hidden view keeps its stream but draws nothing

    bool operator==(const PresentTarget &) const = default;
    bool drawable() const { return visible && pixels.width() > 0 && pixels.height() > 0; }
};

// Draws decoded pictures of one phone view. Everything runs on the renderer's thread.
class FramePresenter
{
public:
    virtual ~FramePresenter() = default;
    virtual const char *name() const = 0;
    // Draws one picture. false: the picture was dropped (nothing to draw into, a GL failure).
    // Presenters that reach the screen later (through the GUI) report that themselves.
    virtual bool present(const VideoFrame &frame, qint64 pts, const PresentTarget &target) = 0;
    // True when present() puts the picture on the screen by itself.
    virtual bool presentsDirectly() const = 0;
    // Called once on the GUI thread with the thread the presenter will draw on.
    virtual void attachThread(QThread *) {}
    // Drops cached per-stream state.
    virtual void flush() {}
    // Last call, before the thread ends: release what belongs to the thread.
    virtual void release() {}
};

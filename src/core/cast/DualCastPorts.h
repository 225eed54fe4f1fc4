#pragma once

#include "VideoFrame.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QObject;

// The seams between a phone session (core, no widgets) and the widgets around it: the phone view
// it drives and the window manager that mirrors touches across windows.

// Receives the touches a phone view makes from the mouse. Called on the GUI thread.
class DizIdoroPhoneViewDelegate
{
public:
    virtual ~DizIdoroPhoneViewDelegate() = default;
    // touch: "touch/down", "touch/move" or "touch/up"; x, y in the phone's pixels.
    virtual void cloudPhone(QObject *view, const QString &touch, int x, int y, int finger) = 0;
};

// What a phone session needs of the view it is bound to. Implemented by DizIdoroPhoneView.
class CastViewPort
{
public:
    virtual ~CastViewPort() = default;
    virtual QObject *viewObject() = 0;
    // Held weakly by the view.
    virtual void setCastDelegate(DizIdoroPhoneViewDelegate *delegate) = 0;
    // The picture size touches are mapped to until the first picture reports its own.
    virtual void setScreenSize(int w, int h) = 0;
    virtual void forceReleaseTouches() = 0;
    // Called on the decoder's thread with every decoded picture; safe after the view is gone
    // (pictures are then dropped).
    virtual std::function<void(const VideoFrame &frame)> pictureSink() = 0;
    // Drops whatever the renderer keeps of the stream.
    virtual void flushRenderer() = 0;
};

// The window manager's side of touch mirroring, as a phone session sees it. The manager installs
// itself when it is created; without one, synchronisation is off. GUI thread only.
class CastTouchMirror
{
public:
    virtual ~CastTouchMirror() = default;
    virtual bool syncOn() const = 0;
    virtual void mirrorTouch(qint64 fromDeviceId, const QString &text) = 0;

    static CastTouchMirror *installed();
    static void install(CastTouchMirror *mirror); // null uninstalls
};

#pragma once

#include "VideoFrame.h"
#include "VideoInboundStats.h"

#include <QObject>
#include <QString>

#include <functional>

class MediaClock;
class QThread;
class VideoFeed;

// The video half of a phone session: opens the video socket to the media gateway, asks for the
// phone's screen as H.264, and decodes it on its own thread ("qv.vt.feed"). The owner's thread
// (normally the GUI thread) only schedules work; nothing per frame passes through it.
//
// Callbacks: onFirstFrame, onError, onSuperseded and onLatencyMs run on the owner's thread and
// only for the current connection (a late one of a replaced or released connection is dropped);
// onPixelBuffer runs on the decoder thread with every decoded picture of the current connection.
// Once releaseAll(), connect() or the destructor has begun, no callback of an older connection
// runs any more (a picture already being delivered is waited for), so the receivers may be
// destroyed in any order relative to the decoder.
class WsVideoDecoder : public QObject
{
    Q_OBJECT
public:
    // clock: injectable for tests (the wash's 5-second repeat); the system clock by default.
    explicit WsVideoDecoder(QObject *parent = nullptr, MediaClock *clock = nullptr);
    ~WsVideoDecoder() override; // releases and joins the decoder thread

    void setOnFirstFrame(std::function<void()> fn) { m_onFirstFrame = std::move(fn); }
    void setOnError(std::function<void(const QString &text)> fn) { m_onError = std::move(fn); }
    void setOnSuperseded(std::function<void()> fn) { m_onSuperseded = std::move(fn); }
    void setOnLatencyMs(std::function<void(int ms)> fn) { m_onLatencyMs = std::move(fn); }
    // May be set or replaced at any time, from any thread.
    void setOnPixelBuffer(std::function<void(const VideoFrame &frame)> fn);

    // Returns at once. On the decoder thread: drops the old socket and decoding state, then
    // opens a new video socket to url, sends the connect message with token and the stream
    // request (sizes even and at least 16, fps 1..60, gop at least 1).
    void connect(const QString &url, const QString &token, int w, int h, int bps, int fps, int gop);
    // Returns at once. Tears the socket down and drops the decoder; nothing is reported after.
    void releaseAll();

    // The video socket's keep-alive interval, which is also its deadline for a sign of life
    // (0: the default, VideoFeed::kKeepAliveMs). Applies from the next connect().
    void setKeepAliveMs(int ms) { m_keepAliveMs = ms; }

    QThread *feedThread() const { return m_thread; }

    // For tests and benchmarks: what waited for the decoder since the last connect (any thread),
    // and a hook run on the decoder thread before each message is decoded (set before connect).
    VideoInboundStats inboundStats() const;
    void setBeforeFeed(std::function<void()> hook);

private:
    QThread *m_thread = nullptr;
    VideoFeed *m_feed = nullptr; // lives on m_thread
    quint64 m_ticket = 0;        // bumped by connect() and releaseAll()
    int m_keepAliveMs = 0;

    std::function<void()> m_onFirstFrame;
    std::function<void(const QString &)> m_onError;
    std::function<void()> m_onSuperseded;
    std::function<void(int)> m_onLatencyMs;
};

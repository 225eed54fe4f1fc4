#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

// Monotonic time and one-shot timers for the media path, usable from any thread. The decoder's
// wash timing runs on it, so tests can move its 5-second repeat forward by hand.
class MediaClock
{
public:
    virtual ~MediaClock() = default;
    virtual qint64 nowMs() const = 0;
    // Runs fn on context's thread after ms milliseconds, unless context is gone by then.
    // Call it from context's thread.
    virtual void singleShot(qint64 ms, QObject *context, std::function<void()> fn) = 0;

    static MediaClock *system();
};

// A clock that moves only when advanced. Due timers are posted to their context's thread.
class ManualMediaClock : public MediaClock
{
public:
    qint64 nowMs() const override;
    void singleShot(qint64 ms, QObject *context, std::function<void()> fn) override;

    void advance(qint64 ms);
    int pendingTimers() const;

private:
    struct Pending
    {
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    mutable QMutex m_lock;
    qint64 m_now = 1'000'000; // away from 0, which the statistics treat as "not yet"
    std::vector<Pending> m_pending;
};

#pragma once

#include <QCoroTask>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <deque>

class ThumbSlotWaiter;

// Admits a fixed number of still-thumbnail fetches at a time; the rest wait and are let in
// strictly in arrival order. A released slot passes straight to the oldest waiter, so a late
// arrival can never overtake someone already waiting. No time-out and no cancellation: whoever
// acquires must release, whatever happens to its fetch.
class ThumbSlotGate
{
public:
    explicit ThumbSlotGate(int limit = 3) : m_limit(limit) {}
    ThumbSlotGate(const ThumbSlotGate &) = delete;
    ThumbSlotGate &operator=(const ThumbSlotGate &) = delete;

    QCoro::Task<> acquire();
    void release();

    int limit() const { return m_limit; }
    int inUse() const;
    int waiting() const;

private:
    const int m_limit;
    int m_inUse = 0;
    std::deque<QPointer<ThumbSlotWaiter>> m_waiters;
    mutable QMutex m_mutex;
};

#pragma once

#include <QCoroTask>
#include <QMutex>
#include <QPointer>

#include <deque>

class Wake;

// Admits a fixed number of still-thumbnail fetches at a time; the rest wait and are let in
// strictly in arrival order. A released slot passes straight to the oldest waiter, so a late
// arrival can never overtake someone already waiting. No time-out and no cancellation: whoever
// acquires must release, whatever happens to its fetch. Only the gate's end stops a wait:
// destroying the gate ends every wait still queued (or handed a slot not yet taken up), and such
// an acquire() throws the transport cancel error instead of returning; it holds no slot. The
// gate is destroyed on its waiters' thread (the client's): one elsewhere handed a slot just
// before could not be told in time.
class ThumbSlotGate
{
public:
    explicit ThumbSlotGate(int limit = 3) : m_limit(limit) {}
    ~ThumbSlotGate();
    ThumbSlotGate(const ThumbSlotGate &) = delete;
    ThumbSlotGate &operator=(const ThumbSlotGate &) = delete;

    // Returns holding a slot; throws (TransportError, cancelled) when the gate goes first.
    QCoro::Task<> acquire();
    void release();

    int limit() const { return m_limit; }
    int inUse() const;
    int waiting() const;

private:
    const int m_limit;
    int m_inUse = 0;
    bool m_closed = false;
    std::deque<QPointer<Wake>> m_waiters;
    // Handed a slot whose wake is still on its way; they too must hear of the gate's end.
    std::deque<QPointer<Wake>> m_handed;
    mutable QMutex m_mutex;
};

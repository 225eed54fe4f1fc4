#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>

class LiveSlotWaiter;

// Caps the live MJPEG thumbnails streaming at once in the whole client at 20. Owners beyond that
// queue and are served in arrival order as slots come free; a waiter is always answered from the
// event loop, never inside release(). Main thread only.
class LiveThumbSlots
{
public:
    static constexpr int kLimit = 20;

    LiveThumbSlots() = default;
    LiveThumbSlots(const LiveThumbSlots &) = delete;
    LiveThumbSlots &operator=(const LiveThumbSlots &) = delete;

    // The one instance of the program, made on first use.
    static LiveThumbSlots &shared();

    // Never waits: true when the owner holds a slot (already, or now).
    bool tryAcquire(const void *owner);
    // True once a slot is held; false when the request was withdrawn by the owner's release().
    QCoro::Task<bool> wait(const void *owner);
    // Withdraws a pending wait (answered false, nothing handed on), or frees the owner's slot for
    // the oldest waiter; anything else does nothing.
    void release(const void *owner);

    int holderCount() const { return int(m_holders.size()); }
    int waiterCount() const { return int(m_waiters.size()); }
    bool holds(const void *owner) const { return m_holders.contains(owner); }

private:
    struct Waiter
    {
        const void *owner;
        QPointer<LiveSlotWaiter> answer;
    };
    static void answer(const QPointer<LiveSlotWaiter> &waiter, bool granted);

    QSet<const void *> m_holders;
    QList<Waiter> m_waiters;
};

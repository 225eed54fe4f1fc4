/*
 * Hands out a limited number of slots and queues owners that find none free. A freed slot goes
 * straight to the oldest waiter, who counts as its holder before its coroutine resumes. The answer
 * reaches that coroutine as a queued signal from an object living in its own frame.
 */
#include "thumbs/LiveThumbSlots.h"

#include <QCoroSignal>

// One suspended wait(), answered once.
class LiveSlotWaiter : public QObject
{
    Q_OBJECT
signals:
    void answered(bool granted);
};

LiveThumbSlots &LiveThumbSlots::shared()
{
    static LiveThumbSlots instance;
    return instance;
}

bool LiveThumbSlots::tryAcquire(const void *owner)
{
    if (m_holders.contains(owner))
        return true;
    if (m_holders.size() >= kLimit)
        return false;
    m_holders.insert(owner);
    return true;
}

QCoro::Task<bool> LiveThumbSlots::wait(const void *owner)
{
    if (tryAcquire(owner))
        co_return true;
    LiveSlotWaiter waiter;
    m_waiters.append({owner, QPointer<LiveSlotWaiter>(&waiter)});
    const bool granted = co_await qCoro(&waiter, &LiveSlotWaiter::answered);
    co_return granted;
}

void LiveThumbSlots::answer(const QPointer<LiveSlotWaiter> &waiter, bool granted)
{
    if (!waiter)
        return;
    QMetaObject::invokeMethod(
        waiter.data(), [waiter, granted] {
            // Checked again because the coroutine, and the waiter in it, may be gone when the
            // queued call runs.
            if (waiter)
                emit waiter->answered(granted);
        },
        Qt::QueuedConnection);
}

void LiveThumbSlots::release(const void *owner)
{
    for (qsizetype i = 0; i < m_waiters.size(); ++i) {
        if (m_waiters[i].owner == owner) {
            const QPointer<LiveSlotWaiter> w = m_waiters[i].answer;
            m_waiters.removeAt(i);
            answer(w, false);
            return;
        }
    }
    if (!m_holders.remove(owner))
        return;
    if (m_waiters.isEmpty())
        return;
    const Waiter next = m_waiters.takeFirst();
    // Entered before the answer arrives: the count stays at the limit, so tryAcquire() cannot give
    // this slot to a newcomer.
    m_holders.insert(next.owner);
    answer(next.answer, true);
}

#include "LiveThumbSlots.moc"

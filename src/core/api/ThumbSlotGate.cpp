#include "ThumbSlotGate.h"

#include <QCoroSignal>

// One suspended caller of acquire(), woken by the hand-over of a slot.
class ThumbSlotWaiter : public QObject
{
    Q_OBJECT
signals:
    void granted();
};

QCoro::Task<> ThumbSlotGate::acquire()
{
    ThumbSlotWaiter waiter;
    {
        QMutexLocker lock(&m_mutex);
        if (m_inUse < m_limit) {
            ++m_inUse;
            co_return;
        }
        m_waiters.emplace_back(&waiter);
    }
    co_await qCoro(&waiter, &ThumbSlotWaiter::granted);
}

void ThumbSlotGate::release()
{
    QPointer<ThumbSlotWaiter> next;
    {
        QMutexLocker lock(&m_mutex);
        // A waiter whose task was torn down while queued cannot take the slot; skip it rather
        // than lose the slot for good.
        while (!m_waiters.empty() && !next) {
            next = m_waiters.front();
            m_waiters.pop_front();
        }
        if (!next) {
            m_inUse = qMax(0, m_inUse - 1);
            return;
        }
    }
    // Posted to the waiter's own thread: by the time it runs, the waiter has surely suspended
    // and connected, and the releasing caller never runs the waiter's code inline.
    QMetaObject::invokeMethod(
        next.data(), [next] {
            if (next)
                emit next->granted();
        },
        Qt::QueuedConnection);
}

int ThumbSlotGate::inUse() const
{
    QMutexLocker lock(&m_mutex);
    return m_inUse;
}

int ThumbSlotGate::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_waiters.size());
}

#include "ThumbSlotGate.moc"

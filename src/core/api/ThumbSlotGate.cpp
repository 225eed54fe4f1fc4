#include "ThumbSlotGate.h"

#include "ApiError.h"
#include "async/Wake.h"

#include <QNetworkReply>
#include <QThread>

#include <algorithm>
#include <deque>

namespace {
TransportError gateGone()
{
    return TransportError(QNetworkReply::OperationCanceledError, QNetworkReply::tr("Operation canceled"));
}
} // namespace

ThumbSlotGate::~ThumbSlotGate()
{
    std::deque<QPointer<Wake>> left;
    {
        QMutexLocker lock(&m_mutex);
        m_closed = true;
        // In arrival order: those handed a slot came before those still queued.
        left = std::move(m_handed);
        left.insert(left.end(), m_waiters.begin(), m_waiters.end());
        m_waiters.clear();
        m_handed.clear();
    }
    // Woken at once: a posted wake could find no event loop left to run it (the client goes at
    // exit). A waiter on another thread can only be told through its own queue.
    for (const QPointer<Wake> &wake : left) {
        if (!wake)
            continue;
        if (wake->thread() == QThread::currentThread())
            wake->now(false);
        else
            wake->post(false);
    }
}

QCoro::Task<> ThumbSlotGate::acquire()
{
    Wake wake;
    {
        QMutexLocker lock(&m_mutex);
        if (m_closed)
            throw gateGone();
        if (m_inUse < m_limit) {
            ++m_inUse;
            co_return;
        }
        m_waiters.emplace_back(&wake);
    }
    const bool granted = co_await wake.wait();
    if (!granted)
        throw gateGone(); // nothing may touch the gate: it is gone
    QMutexLocker lock(&m_mutex);
    m_handed.erase(std::remove(m_handed.begin(), m_handed.end(), QPointer<Wake>(&wake)), m_handed.end());
}

void ThumbSlotGate::release()
{
    QMutexLocker lock(&m_mutex);
    if (m_closed)
        return;
    // A waiter whose task was torn down while queued cannot take the slot; skip it rather than
    // lose the slot for good.
    QPointer<Wake> next;
    while (!m_waiters.empty() && !next) {
        next = m_waiters.front();
        m_waiters.pop_front();
    }
    if (!next) {
        m_inUse = qMax(0, m_inUse - 1);
        return;
    }
    // Posted to the waiter's own thread: the releasing caller never runs the waiter's code inline.
    std::erase_if(m_handed, [](const QPointer<Wake> &w) { return w.isNull(); });
    m_handed.push_back(next);
    next->post(true);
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

#include "Wake.h"

#include <atomic>
#include <utility>

namespace {
std::atomic<int> g_suspended{0};
}

Wake::~Wake()
{
    // A frame destroyed while it waited (not resumed) no longer waits.
    if (m_waiter)
        g_suspended.fetch_sub(1);
}

void Wake::suspend(std::coroutine_handle<> waiter)
{
    m_waiter = waiter;
    g_suspended.fetch_add(1);
}

int Wake::suspended()
{
    return g_suspended.load();
}

void Wake::post(bool ok)
{
    {
        std::lock_guard lock(m_lock);
        if (m_posted)
            return;
        m_posted = true;
        m_ok = ok;
    }
    // Bound to this object: once the waiter's frame is gone, the delivery is dropped with it.
    QMetaObject::invokeMethod(this, &Wake::deliver, Qt::QueuedConnection);
}

void Wake::now(bool ok)
{
    if (m_resumed)
        return;
    {
        std::lock_guard lock(m_lock);
        m_posted = true;
        m_ok = ok;
    }
    if (!m_waiter) {
        m_ready = true;
        return;
    }
    deliver();
}

void Wake::deliver()
{
    if (m_resumed || !m_waiter)
        return;
    m_resumed = true;
    g_suspended.fetch_sub(1);
    // The frame (and this object with it) may end inside resume(): nothing is touched after it.
    std::exchange(m_waiter, {}).resume();
}

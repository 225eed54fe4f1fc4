/*
 * Provides a real clock on Qt's timers and one that moves by hand. In the manual clock,
 * singleShot() stores an absolute due time and advance() moves the time, takes out what is due and
 * posts it; a mutex guards the time and the list.
 */
#include "MediaClock.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
class SystemMediaClock : public MediaClock
{
public:
    SystemMediaClock() { m_start.start(); }
    // Offset so that the first reading is never 0, which the statistics treat as "not yet".
    qint64 nowMs() const override { return m_start.elapsed() + 1; }
    void singleShot(qint64 ms, QObject *context, std::function<void()> fn) override
    {
        // QTimer takes an int, so negative delays become 0 and huge ones are capped.
        QTimer::singleShot(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())), Qt::PreciseTimer,
                           context, std::move(fn));
    }

private:
    QElapsedTimer m_start;
};
} // namespace

MediaClock *MediaClock::system()
{
    static SystemMediaClock clock;
    return &clock;
}

qint64 ManualMediaClock::nowMs() const
{
    QMutexLocker lock(&m_lock);
    return m_now;
}

void ManualMediaClock::singleShot(qint64 ms, QObject *context, std::function<void()> fn)
{
    QMutexLocker lock(&m_lock);
    m_pending.push_back({m_now + std::max<qint64>(0, ms), context, std::move(fn)});
}

void ManualMediaClock::advance(qint64 ms)
{
    std::vector<Pending> due;
    {
        QMutexLocker lock(&m_lock);
        m_now += ms;
        // A timer due exactly now counts as due: set for 50 ms, it survives advance(49) and leaves
        // on one more millisecond.
        auto split = std::stable_partition(m_pending.begin(), m_pending.end(),
                                           [this](const Pending &p) { return p.due > m_now; });
        std::move(split, m_pending.end(), std::back_inserter(due));
        m_pending.erase(split, m_pending.end());
    }
    // Stable, so timers with equal due times are posted in the order they were registered.
    std::stable_sort(due.begin(), due.end(),
                     [](const Pending &a, const Pending &b) { return a.due < b.due; });
    for (auto &p : due) {
        if (p.context)
            QMetaObject::invokeMethod(p.context.data(), std::move(p.fn), Qt::QueuedConnection);
    }
}

int ManualMediaClock::pendingTimers() const
{
    QMutexLocker lock(&m_lock);
    return int(m_pending.size());
}

/*
 * Puts a task to sleep on a Wake in its own frame: elapsed time posts true, a cancel posts false,
 * and the first answer wins. The system clock relies on a real timer, while the manual one keeps
 * sleepers sorted by due time until advance() reaches them.
 */
#include "Clock.h"

#include "Wake.h"

#include <QTimer>

#include <algorithm>
#include <limits>

Clock *Clock::system()
{
    static SystemClock clock;
    return &clock;
}

QCoro::Task<bool> SystemClock::sleep(qint64 ms, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    Wake wake;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &wake, [&wake] { wake.post(true); });
    token.onCancel(&wake, [&wake] { wake.post(false); });
    // QTimer takes an int: a negative wait becomes 0, and a longer one is cut to about 24.8 days.
    timer.start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    const bool ok = co_await wake.wait();
    co_return ok;
}

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

QCoro::Task<bool> ManualClock::sleep(qint64 ms, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    Wake wake;
    token.onCancel(&wake, [&wake] { wake.post(false); });
    m_due.emplace(m_now.addMSecs(qMax<qint64>(0, ms)), QPointer<QObject>(&wake));
    // The sleeper is already in the map, so a listener may call advance() right here; the posted
    // answer arrives after the frame has suspended.
    emit sleeperAdded();
    const bool ok = co_await wake.wait();
    co_return ok;
}

void ManualClock::advance(qint64 ms)
{
    const QDateTime target = m_now.addMSecs(ms);
    // With sleepers due in 50 and 100 ms, advance(70) wakes the first and ends at 70, leaving the
    // second 30 ms to go.
    while (!m_due.empty() && m_due.begin()->first <= target) {
        auto it = m_due.begin();
        m_now = qMax(m_now, it->first);
        QPointer<QObject> w = it->second;
        m_due.erase(it);
        // The pointer is null when the sleeper was cancelled and its frame has ended; its entry
        // stays in the map until its due time.
        if (auto *wake = qobject_cast<Wake *>(w.data()))
            wake->post(true);
    }
    m_now = target;
}

QCoro::Task<bool> Async::sleep(qint64 ms, CancelToken token)
{
    return Clock::system()->sleep(ms, std::move(token));
}


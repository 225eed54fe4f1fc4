#include "Clock.h"

#include <QCoroSignal>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
// One-shot relay: whichever of "time passed" or "cancelled" comes first fires done(ok).
class Waker : public QObject
{
    Q_OBJECT
public:
    bool fired = false;
    void fire(bool ok)
    {
        if (fired)
            return;
        fired = true;
        emit done(ok);
    }
signals:
    void done(bool ok);
};
} // namespace

Clock *Clock::system()
{
    static SystemClock clock;
    return &clock;
}

QCoro::Task<bool> SystemClock::sleep(qint64 ms, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    Waker waker;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &waker, [&waker] { waker.fire(true); });
    token.onCancel(&waker, [&waker] { waker.fire(false); });
    timer.start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    const auto ok = co_await qCoro(&waker, &Waker::done);
    co_return ok;
}

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

QCoro::Task<bool> ManualClock::sleep(qint64 ms, CancelToken token)
{
    if (token.isCancelled())
        co_return false;
    Waker waker;
    token.onCancel(&waker, [&waker] { waker.fire(false); });
    m_due.emplace(m_now.addMSecs(qMax<qint64>(0, ms)), QPointer<QObject>(&waker));
    emit sleeperAdded();
    const auto ok = co_await qCoro(&waker, &Waker::done);
    co_return ok;
}

void ManualClock::advance(qint64 ms)
{
    const QDateTime target = m_now.addMSecs(ms);
    while (!m_due.empty() && m_due.begin()->first <= target) {
        auto it = m_due.begin();
        m_now = qMax(m_now, it->first);
        QPointer<QObject> w = it->second;
        m_due.erase(it);
        if (auto *waker = qobject_cast<Waker *>(w.data()))
            waker->fire(true);
    }
    m_now = target;
}

QCoro::Task<bool> Async::sleep(qint64 ms, CancelToken token)
{
    return Clock::system()->sleep(ms, std::move(token));
}

#include "Clock.moc"

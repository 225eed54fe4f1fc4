#pragma once

#include "CancelToken.h"

#include <QDateTime>
#include <QCoroTask>
#include <chrono>
#include <map>

// Time source for timer-driven logic. Production code uses the system clock; tests inject a
// ManualClock and move time forward by hand, so 60-second polls run in microseconds.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Waits ms milliseconds; true when the time passed, false when cancelled first (not an error).
    virtual QCoro::Task<bool> sleep(qint64 ms, CancelToken token = {}) = 0;

    static Clock *system();
};

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    QCoro::Task<bool> sleep(qint64 ms, CancelToken token = {}) override;
};

// A clock that only moves when told to. Sleepers wake in order of their due time.
class ManualClock : public QObject, public Clock
{
    Q_OBJECT
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    QDateTime now() const override { return m_now; }
    QCoro::Task<bool> sleep(qint64 ms, CancelToken token = {}) override;

    void setNow(const QDateTime &t) { m_now = t; }
    // Moves time forward, waking every sleeper that falls due, in due order.
    void advance(qint64 ms);
    int sleepers() const { return int(m_due.size()); }

signals:
    void sleeperAdded();

private:
    struct Waiter;
    QDateTime m_now;
    std::multimap<QDateTime, QPointer<QObject>> m_due;
};

namespace Async {
// Cancellable sleep on the system clock.
QCoro::Task<bool> sleep(qint64 ms, CancelToken token = {});
}

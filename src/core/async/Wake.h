#pragma once

#include <QObject>

#include <coroutine>
#include <mutex>

// Resumes one suspended coroutine once, with a yes or a no; it lives in the waiting frame
// (`const bool ok = co_await wake.wait();`).
// - post(): from any thread; the answer goes through this object's event queue, so the waiter
//   never runs inside the caller (a signal, a lock). The first answer wins.
// - now(): on this object's thread only, for an owner that is going away: resumes at once, since
//   no event loop may be left to deliver a posted answer, and replaces one not yet delivered.
class Wake : public QObject
{
    Q_OBJECT
public:
    Wake() = default;
    ~Wake() override;

    void post(bool ok);
    void now(bool ok);

    struct Awaiter
    {
        Wake *wake;
        bool await_ready() const noexcept { return wake->m_ready; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wake->suspend(waiter); }
        bool await_resume() const noexcept { return wake->m_ok; }
    };
    Awaiter wait() { return Awaiter{this}; }

    // Coroutines suspended on a wake right now, process-wide: one that never comes back is a
    // frame lost for good (benchmarks watch it).
    static int suspended();

private:
    void suspend(std::coroutine_handle<> waiter);
    void deliver();

    std::mutex m_lock;     // post() may come from another thread
    bool m_posted = false; // guarded by m_lock
    bool m_ok = false;
    bool m_ready = false;  // answered before the waiter suspended
    bool m_resumed = false;
    std::coroutine_handle<> m_waiter;
};

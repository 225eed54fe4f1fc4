#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

// Shared cancellation flag: copies observe the same state. Cancelling wakes every
// cancellable wait tied to it and aborts requests in flight that were given it.
class CancelState : public QObject
{
    Q_OBJECT
public:
    bool cancelled = false;
signals:
    void cancelRequested();
};

class CancelToken
{
public:
    CancelToken() : m_state(std::make_shared<CancelState>()) {}

    void cancel() const
    {
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        emit m_state->cancelRequested();
    }
    bool isCancelled() const { return m_state->cancelled; }

    // Calls fn once when cancelled (immediately if already cancelled); the connection
    // dies with ctx, so a finished waiter is never called back.
    QMetaObject::Connection onCancel(QObject *ctx, std::function<void()> fn) const;

    CancelState *state() const { return m_state.get(); }

private:
    std::shared_ptr<CancelState> m_state;
};

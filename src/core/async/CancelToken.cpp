/*
 * Ties a callback to the shared cancel state, or runs it on the spot when cancelling came first.
 */
#include "CancelToken.h"

QMetaObject::Connection CancelToken::onCancel(QObject *ctx, std::function<void()> fn) const
{
    // The signal was already emitted and is not repeated, so a connection made now would never
    // fire.
    if (m_state->cancelled) {
        fn();
        return {};
    }
    return QObject::connect(m_state.get(), &CancelState::cancelRequested, ctx, std::move(fn),
                            Qt::SingleShotConnection);
}

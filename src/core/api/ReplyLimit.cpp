/*
 * Watches one download through the reply's own signals and aborts it when it passes a byte cap or
 * an optional deadline. The connected lambdas set flags that the caller reads after the reply has
 * ended. The first cause wins, so tooLarge and timedOut are never both set.
 */
#include "ReplyLimit.h"

#include <QNetworkReply>
#include <QTimer>

// Held jointly with the lambdas, which live as long as the reply and may outlast the ReplyLimit.
struct ReplyLimit::State
{
    bool tooLarge = false;
    bool timedOut = false;
    bool redirected = false;
};

ReplyLimit::ReplyLimit(QNetworkReply *reply, qint64 maxBytes, int deadlineMs) : m_state(std::make_shared<State>())
{
    if (!reply || reply->isFinished())
        return;
    const std::shared_ptr<State> state = m_state;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [state] { state->redirected = true; });
    const auto refuse = [reply, state] {
        if (state->tooLarge || state->timedOut)
            return;
        // Set before abort(), which emits finished at once and may resume a waiter that reads the
        // flag.
        state->tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Exactly maxBytes passes. Without an announced length, the readyRead check decides.
        if (length.isValid() && length.toLongLong() > maxBytes)
            refuse();
    });
    // readyRead comes with every chunk (progress reports are throttled); nothing is read before
    // the reply ends, so what is buffered is what arrived.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes, refuse] {
        if (reply->bytesAvailable() > maxBytes)
            refuse();
    });
    if (deadlineMs > 0) {
        QTimer::singleShot(deadlineMs, reply, [reply, state] {
            if (reply->isFinished() || state->tooLarge)
                return;
            state->timedOut = true;
            reply->abort();
        });
    }
}

bool ReplyLimit::tooLarge() const
{
    return m_state->tooLarge;
}

bool ReplyLimit::timedOut() const
{
    return m_state->timedOut;
}

bool ReplyLimit::redirected() const
{
    return m_state->redirected;
}

QString ReplyLimit::tooLargeText()
{
    return QStringLiteral("响应过大");
}

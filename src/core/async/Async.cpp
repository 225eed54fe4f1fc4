/*
 * Lets coroutines run from plain Qt code and wait for network replies. A root task runs under a
 * guard that turns an escaping exception into text for the caller's callback. For a reply, its
 * signals and the cancel token all lead to one Wake in the waiting frame, which resumes the task.
 */
#include "Async.h"

#include "Wake.h"
#include "api/ApiError.h"

#include <QNetworkReply>

QString Async::errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const QvError &err) {
        return err.text();
    } catch (const std::exception &err) {
        return QString::fromLocal8Bit(err.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

namespace {
// Parameters are taken by value so that they live in this coroutine's frame: spawn() returns at
// the first suspension, long before the task ends.
QCoro::Task<> guardedRoot(QPointer<QObject> ctx, QCoro::Task<> task,
                          std::function<void(const QString &)> onError)
{
    QString failure;
    bool failed = false;
    try {
        co_await std::move(task);
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    // ctx is tested after the task has ended, because it may have been destroyed during the wait.
    if (failed && ctx && onError)
        onError(failure);
}
} // namespace

void Async::spawn(QObject *context, QCoro::Task<> task, std::function<void(const QString &)> onError)
{
    guardedRoot(QPointer<QObject>(context), std::move(task), std::move(onError));
}

QCoro::Task<> Async::finished(QNetworkReply *reply, CancelToken token)
{
    if (!reply || reply->isFinished())
        co_return;
    Wake wake;
    QObject::connect(reply, &QNetworkReply::finished, &wake, [&wake] { wake.post(true); });
    // A reply deleted unfinished (its manager or client went away) never says finished: the wait
    // ends at once, and the caller finds its reply gone.
    QObject::connect(reply, &QObject::destroyed, &wake, [&wake] { wake.now(false); });
    QPointer<QNetworkReply> guard(reply);
    // With a token already cancelled this aborts at once, before the wait. That works because
    // finished only posts its answer, which is delivered after the frame has suspended.
    token.onCancel(reply, [guard] {
        if (guard)
            guard->abort();
    });
    co_await wake.wait();
}

#include "KeychainStore.h"

#include "api/ApiError.h"

#include <QCoroSignal>
#include <QStringDecoder>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace {
struct JobOutcome
{
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
};

template <typename JobT> JobT *makeJob(const KeychainItem &item)
{
    auto *job = new JobT(item.service);
    job->setKey(item.account);
    job->setInsecureFallback(false);
    // Deleted here once finished; a job that outlives its wait deletes itself when it ends.
    job->setAutoDelete(false);
    return job;
}

// Runs one job to its end, or until the time limit passes.
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job, int timeoutMs)
{
    // The listener is connected before the job starts, so an immediate failure is not missed.
    auto finished = qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(timeoutMs));
    job->start();
    const auto done = co_await std::move(finished);
    if (!done) {
        job->setAutoDelete(true);
        co_return JobOutcome{};
    }
    JobOutcome outcome{job->error(), {}};
    if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(job))
        outcome.data = reader->binaryData();
    job->deleteLater();
    co_return outcome;
}

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the conversion (and its error flag) happens when the result is taken.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}
} // namespace

QCoro::Task<std::optional<QByteArray>> KeychainStore::read(KeychainItem item)
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>(item);
    const JobOutcome outcome = co_await runJob(job, m_jobTimeoutMs);
    if (outcome.error != QKeychain::NoError)
        co_return std::nullopt;
    co_return outcome.data;
}

QCoro::Task<> KeychainStore::upsert(KeychainItem item, QByteArray data)
{
    // A write replaces the item in place; nothing is deleted first, so a refused write leaves
    // the previous content where it was.
    co_await write(item, data);
    // The Secret Service replaces only an item of the same format (text or binary), and only one:
    // a leftover of an earlier program can still answer reads. Only now that the new content is
    // safely stored may such leftovers go, with the content written once more.
    const std::optional<QByteArray> stored = co_await read(item);
    if (stored == data)
        co_return;
    co_await purgeAll(item);
    co_await write(item, data);
}

QCoro::Task<> KeychainStore::write(KeychainItem item, QByteArray data)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>(item);
    // Text content is stored as text, so the keyring shows the item as it is.
    if (isUtf8(data))
        job->setTextData(QString::fromUtf8(data));
    else
        job->setBinaryData(data);
    const JobOutcome outcome = co_await runJob(job, m_jobTimeoutMs);
    if (outcome.error != QKeychain::NoError)
        throw ApiError::message(writeFailureText(int(outcome.error)));
}

QCoro::Task<> KeychainStore::purgeAll(KeychainItem item)
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>(item);
    (void)co_await runJob(job, m_jobTimeoutMs);
}

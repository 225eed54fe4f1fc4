#include "SessionStore.h"

#include "async/Async.h"
#include "async/Clock.h"

#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

QCoro::Task<> SessionStore::refreshProfile()
{
    // Staff accounts never load flags; a blocked account loads nothing.
    if (!m_ticket || m_ticket->role != Role::personal || m_staffBlocked)
        co_return;
    QPointer<SessionStore> self(this);
    const Ticket ticket = *m_ticket;
    const quint64 account = m_accountGen;
    const UserFlags flags = co_await m_api->userFlags(ticket);
    // A profile asked for an earlier account is never shown to the next one.
    if (!self || m_accountGen != account)
        co_return;
    setFlags(flags);
    armAvatarRefresh();
}

void SessionStore::applyAvatarUrl(const QString &address)
{
    UserFlags flags = m_flags;
    flags.avatarUrl = address;
    setFlags(flags);
    armAvatarRefresh();
}

std::optional<double> SessionStore::expFromMediaUrl(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || !url.hasQuery())
        return std::nullopt;
    const QUrlQuery query(url);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        if (item.first != QLatin1String("exp"))
            continue;
        const QString value = item.second;
        // The whole text must be the number: no surrounding space.
        if (value.isEmpty() || value.trimmed() != value)
            return std::nullopt;
        bool ok = false;
        const double exp = value.toDouble(&ok);
        if (!ok)
            return std::nullopt;
        return exp;
    }
    return std::nullopt;
}

qint64 SessionStore::avatarRefreshDelayMs(double exp, double nowSecs)
{
    double delayMs = (exp - nowSecs) * 1000.0 - double(kAvatarLeadMs);
    if (!(delayMs >= double(kAvatarFloorMs)))
        delayMs = double(kAvatarFloorMs);
    if (delayMs > double(kAvatarMaxWaitMs))
        return kAvatarMaxWaitMs;
    return qint64(std::llround(delayMs));
}

void SessionStore::armAvatarRefresh()
{
    cancelTask(m_avatarRefreshTask);
    const std::optional<double> exp = expFromMediaUrl(m_flags.avatarUrl);
    if (!exp || !(*exp > 0))
        return;
    const double nowSecs = double(m_clock->now().toMSecsSinceEpoch()) / 1000.0;
    const qint64 delayMs = avatarRefreshDelayMs(*exp, nowSecs);
    // A wait cut to the cap is looked at again when it ends, instead of reloading early.
    const bool capped = delayMs == kAvatarMaxWaitMs &&
                        (*exp - nowSecs) * 1000.0 - double(kAvatarLeadMs) > double(kAvatarMaxWaitMs);
    const CancelToken token;
    m_avatarRefreshTask = token;
    Async::spawn(this, runAvatarRefresh(delayMs, capped, token));
}

QCoro::Task<> SessionStore::runAvatarRefresh(qint64 delayMs, bool reevaluate, CancelToken cancel)
{
    QPointer<SessionStore> self(this);
    Clock *clock = m_clock;
    (void)co_await clock->sleep(delayMs, cancel);
    if (cancel.isCancelled() || !self)
        co_return;
    if (reevaluate) {
        armAvatarRefresh();
        co_return;
    }
    co_await refreshProfile();
    // A load that published nothing re-armed nothing: this task is over.
    if (self && m_avatarRefreshTask && m_avatarRefreshTask->state() == cancel.state())
        m_avatarRefreshTask.reset();
}

QCoro::Task<> SessionStore::logout()
{
    QPointer<SessionStore> self(this);
    setBusy(true);
    cancelTask(m_avatarRefreshTask);
    cancelTask(m_listPollTask);
    // The session ends now, not when the server has answered: work for it that resumes while
    // the sign-out waits publishes and arms nothing.
    ++m_accountGen;
    ++m_signingOut;
    if (m_ticket) {
        const Ticket current = *m_ticket;
        co_await m_api->logout(current);
        if (!self)
            co_return;
    }
    co_await deleteStoredTicket();
    if (!self)
        co_return;
    dropAccount();
    --m_signingOut;
    setBanner(QString());
    m_api->resetThumbState();
    setBusy(false);
}

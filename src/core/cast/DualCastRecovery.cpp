// How a phone session repairs itself: automatic reconnects with back-off, takeover by another
// viewer, the reconnect command, reopening after a quality change, and network changes.
#include "DualCast.h"

#include "WsVideoDecoder.h"
#include "api/QvApi.h"
#include "async/Async.h"
#include "async/Clock.h"

namespace {
constexpr int kReconnectCommandPauseMs = 2200;
constexpr int kReopenTries = 4;
constexpr int kFirstTryPauseMs = 250;
constexpr int kNextTryPauseMs = 500;
constexpr int kBusyPauseMs = 200;
} // namespace

void DualCast::scheduleReconnect()
{
    if (m_stopping || m_superseded)
        return;
    cancelTask(m_reconnectTask, false);
    cancelTask(m_sessionTask, false);
    // Both sockets end with the first failure: left open through the back-off, the other one
    // would fail in its turn (a gateway that went away fails both) and report a second failure,
    // pushing the back-off a step further. The reconnect opens both anew.
    tearControl();
    m_video->releaseAll();
    const int d = backoffSeconds(m_attempt);
    ++m_attempt;
    setStatus(d > 0 ? QStringLiteral("重连 %1s…").arg(d) : QStringLiteral("重连中…"));
    CancelToken token;
    m_reconnectTask = token;
    spawnTask(reconnectRun(token, d));
}

QCoro::Task<> DualCast::reconnectRun(CancelToken task, int delaySeconds)
{
    QPointer<DualCast> self(this);
    if (delaySeconds > 0) {
        co_await m_clock->sleep(qint64(delaySeconds) * 1000, task);
        if (!self)
            co_return;
    }
    if (m_stopping || m_superseded || task.isCancelled())
        co_return;
    // Windows that fail together come back spread over a short interval.
    co_await m_clock->sleep(m_spreadMs(), task);
    // A reconnect cancelled in its spread has been replaced: it must not run the opening, which
    // would clear a takeover that happened meanwhile.
    if (!self || task.isCancelled() || m_stopping || m_superseded)
        co_return;
    co_await runSession(task);
}

void DualCast::markSuperseded()
{
    if (m_stopping || m_superseded)
        return;
    m_superseded = true;
    cancelTask(m_reconnectTask, true);
    setStatus(QStringLiteral("已在其他设备打开"));
    tearControl();
    m_video->releaseAll();
    m_opened.reset();
    setFramed(false);
    setLatencyMs(0);
}

void DualCast::menuReconnect()
{
    const QString path = m_ticket.role == Role::staff ? QStringLiteral("device.reconnect.json")
                                                      : QStringLiteral("client/reconnect");
    m_superseded = false;
    cancelTask(m_reconnectTask, false);
    cancelTask(m_sessionTask, false);
    CancelToken token;
    m_sessionTask = token;
    spawnTask(menuReconnectRun(token, path));
}

QCoro::Task<> DualCast::menuReconnectRun(CancelToken task, QString path)
{
    QPointer<DualCast> self(this);
    QvApi *api = m_api;
    const QvApi::Fields fields{{QStringLiteral("id"), QString::number(m_deviceId)}};
    QString failure;
    bool failed = false;
    try {
        // The command itself is never aborted: its answer is what the user asked for.
        co_await api->deviceForm(m_ticket, path, fields);
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failed) {
        setStatus(failure);
        co_return;
    }
    setStatus(QStringLiteral("重连已下发"));
    co_await m_clock->sleep(kReconnectCommandPauseMs, task);
    if (!self || m_stopping || m_superseded || task.isCancelled())
        co_return;
    co_await reopenFresh(task);
}

void DualCast::beginReopen()
{
    cancelTask(m_reconnectTask, false);
    cancelTask(m_sessionTask, false);
    CancelToken token;
    m_sessionTask = token;
    spawnTask(reopenRun(token));
}

QCoro::Task<> DualCast::reopenRun(CancelToken task)
{
    if (m_stopping || task.isCancelled())
        co_return;
    co_await reopenFresh(task);
}

QCoro::Task<> DualCast::reopenFresh(CancelToken task)
{
    QPointer<DualCast> self(this);
    if (m_superseded)
        co_return;
    if (m_viewObject && m_view)
        m_view->forceReleaseTouches(); // its "touch/up" still goes out on the open socket
    tearControl();
    m_video->releaseAll();
    m_opened.reset();
    setFramed(false);

    co_await m_api->stopStream(m_ticket, m_deviceId, task);
    if (!self || task.isCancelled())
        co_return;
    for (int attempt = 1; attempt <= kReopenTries; ++attempt) {
        if (m_stopping || m_superseded)
            co_return;
        co_await m_clock->sleep(attempt == 1 ? kFirstTryPauseMs : kNextTryPauseMs, task);
        if (!self || task.isCancelled() || m_stopping || m_superseded)
            co_return;
        if (attempt >= 2) {
            co_await m_api->stopStream(m_ticket, m_deviceId, task);
            if (!self)
                co_return;
            m_opened.reset();
        }
        std::optional<StreamOpen> open;
        QString error;
        bool deadTicket = false;
        try {
            open = co_await m_api->startStream(m_ticket, m_deviceId, task);
        } catch (...) {
            error = Async::errorText(std::current_exception());
            deadTicket = isDeadTicket(std::current_exception());
        }
        if (!self)
            co_return;
        if (!open) {
            if (task.isCancelled())
                co_return; // our own abort, not the server's answer
            setStatus(error);
            if (deadTicket)
                co_return; // no further try can pass with this ticket
            if (isBusyStartError(error)) {
                co_await m_api->stopStream(m_ticket, m_deviceId, task);
                if (!self)
                    co_return;
                co_await m_clock->sleep(kBusyPauseMs, task);
                if (!self)
                    co_return;
            }
        } else {
            if (task.isCancelled() || m_stopping || m_superseded)
                co_return;
            m_opened = open;
            const bool acked = co_await connectControl(*m_opened, task);
            if (!self)
                co_return;
            if (acked) {
                if (task.isCancelled() || m_stopping || m_superseded || !m_opened)
                    co_return;
                startDecoder();
                setStatus(QStringLiteral("等待画面"));
                m_attempt = 0;
                co_return;
            }
        }
        // This try failed.
        if (attempt == kReopenTries) {
            if (!m_stopping && !m_superseded && !task.isCancelled())
                scheduleReconnect();
            co_return;
        }
        if (task.isCancelled())
            co_return;
    }
}

// ---- network

void DualCast::startPathMonitor()
{
    if (!m_paths)
        return;
    m_pathMonitoring = true;
    connect(m_paths, &NetworkPathSource::changed, this, &DualCast::onPathReport);
    // The path as it stands is the first report: it only sets the baseline.
    if (const auto now = m_paths->current()) {
        const NetworkPath path = *now;
        QMetaObject::invokeMethod(this, [this, path] { onPathReport(path); }, Qt::QueuedConnection);
    }
}

void DualCast::onPathReport(const NetworkPath &path)
{
    if (m_stopping || !m_pathMonitoring)
        return;
    const bool satisfied = path.satisfied;
    const QString fingerprint = path.fingerprint();
    const std::optional<bool> wasSatisfied = std::exchange(m_lastPathSatisfied, satisfied);
    const std::optional<QString> wasFingerprint = std::exchange(m_lastPathFingerprint, fingerprint);
    if (!wasSatisfied)
        return;
    if (*wasSatisfied && !satisfied) {
        setStatus(QStringLiteral("网络中断")); // the sockets report their own failures
        return;
    }
    if (!*wasSatisfied && !satisfied)
        return;
    if (!*wasSatisfied && satisfied) {
        if (!m_superseded) {
            m_attempt = 0;
            scheduleReconnect();
        }
        return;
    }
    if (wasFingerprint != fingerprint && !m_superseded) {
        m_attempt = 0;
        setStatus(QStringLiteral("网络切换"));
        scheduleReconnect();
    }
}

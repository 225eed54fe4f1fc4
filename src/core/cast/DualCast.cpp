#include "DualCast.h"

#include "PlainWebSocket.h"
#include "WsVideoDecoder.h"
#include "api/QvApi.h"
#include "async/Async.h"
#include "async/Clock.h"

#include <QRandomGenerator>

namespace {
constexpr int kPauseAfterStopMs = 200;
} // namespace

DualCast::DualCast(Ticket ticket, qint64 deviceId, QvApi *api, QObject *parent, Deps deps)
    : QObject(parent)
    , m_api(api)
    , m_ticket(std::move(ticket))
    , m_deviceId(deviceId)
    , m_clock(deps.clock ? deps.clock : Clock::system())
    , m_paths(deps.paths ? deps.paths : NetworkPathSource::system())
    , m_spreadMs(deps.spreadMs ? std::move(deps.spreadMs)
                               : [] { return int(QRandomGenerator::global()->bounded(301)); })
    , m_keepAliveSeconds(deps.keepAliveMs > 0 ? deps.keepAliveMs / 1000.0 : kKeepAliveSeconds)
{
    m_video = new WsVideoDecoder(this);
    m_video->setKeepAliveMs(deps.keepAliveMs);
    // The decoder reports on this thread and only for its current connection.
    m_video->setOnFirstFrame([this] {
        setFramed(true);
        setStatus(QStringLiteral("已出画"));
        m_attempt = 0;
    });
    m_video->setOnError([this](const QString &message) {
        if (m_stopping || m_superseded)
            return;
        setStatus(message);
        scheduleReconnect();
    });
    m_video->setOnSuperseded([this] { markSuperseded(); });
    m_video->setOnLatencyMs([this](int ms) { setLatencyMs(ms); });
    startPathMonitor();
}

DualCast::~DualCast()
{
    // Waits and a handshake still pending end now, so their tasks finish (finding the session
    // gone) instead of lingering until their timers run out.
    cancelTask(m_reconnectTask, true);
    cancelTask(m_sessionTask, true);
    tearControl();
}

// ---- published fields

void DualCast::setStatus(const QString &text)
{
    m_status = text;
    emit statusChanged(text);
}

void DualCast::setFramed(bool framed)
{
    m_framed = framed;
    emit framedChanged(framed);
}

void DualCast::setLatencyMs(int ms)
{
    m_latencyMs = ms;
    emit latencyMsChanged(ms);
}

// ---- tasks

// Tasks run eagerly up to their first wait, so a caller stores the task's handle before it makes
// the task. Every exception ends at the root.
void DualCast::spawnTask(QCoro::Task<> task)
{
    Async::spawn(this, std::move(task));
}

void DualCast::cancelTask(std::optional<CancelToken> &slot, bool drop)
{
    if (slot)
        slot->cancel();
    if (drop)
        slot.reset();
}

// ---- static helpers

QString DualCast::touchText(const QString &action, int x, int y, int finger)
{
    return QStringLiteral("{\"action\":\"") + action + QStringLiteral("\",\"body\":{\"x\":") + QString::number(x)
        + QStringLiteral(",\"y\":") + QString::number(y) + QStringLiteral(",\"finger\":") + QString::number(finger)
        + QStringLiteral("}}");
}

bool DualCast::isDeadTicket(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        return e.isNotSignedIn();
    } catch (...) {
        return false;
    }
}

bool DualCast::isBusyStartError(const QString &text)
{
    return text.contains(QStringLiteral("已启动")) || text.contains(QStringLiteral("占用"))
        || text.toLower().contains(QLatin1String("already"));
}

int DualCast::backoffSeconds(int attempt)
{
    static constexpr int kTable[] = {0, 1, 2, 5, 10, 30};
    return kTable[std::clamp(attempt, 0, 5)];
}

// ---- binding and opening

void DualCast::bind(CastViewPort *view)
{
    m_view = view;
    m_viewObject = view ? view->viewObject() : nullptr;
    if (view) {
        view->setScreenSize(kStreamW, kStreamH);
        m_video->setOnPixelBuffer(view->pictureSink());
        view->setCastDelegate(this);
    }
    if (m_sessionTask)
        return;
    m_stopping = false;
    m_superseded = false;
    CancelToken token;
    m_sessionTask = token;
    spawnTask(runSession(token));
}

QCoro::Task<> DualCast::runSession(CancelToken task)
{
    QPointer<DualCast> self(this);
    m_superseded = false;
    setStatus(QStringLiteral("开流"));
    tearControl();
    m_video->releaseAll();

    co_await m_api->stopStream(m_ticket, m_deviceId, task);
    if (!self)
        co_return;
    co_await m_clock->sleep(kPauseAfterStopMs, task);
    if (!self || task.isCancelled() || m_stopping)
        co_return;

    const StartOutcome start = co_await startStream(task);
    if (!self)
        co_return;
    if (!start.open) {
        // A start that was cancelled has been replaced; its failure (often our own abort) is
        // nobody's news and must not push the back-off further.
        if (task.isCancelled())
            co_return;
        if (!m_stopping && !m_superseded) {
            setStatus(start.error);
            // A dead ticket stays dead: the server's word stays on view instead of a retry loop
            // (the session store ends the session and its windows close).
            if (!start.deadTicket)
                scheduleReconnect();
        }
        co_return;
    }
    if (task.isCancelled() || m_stopping || m_superseded)
        co_return;
    m_opened = start.open;

    const bool acked = co_await connectControl(*m_opened, task);
    if (!self)
        co_return;
    if (!acked) {
        if (task.isCancelled())
            co_return;
        if (!m_stopping && !m_superseded) {
            setStatus(QStringLiteral("控制连接失败"));
            scheduleReconnect();
        }
        co_return;
    }
    if (task.isCancelled() || m_stopping || m_superseded || !m_opened)
        co_return;
    startDecoder();
    setStatus(QStringLiteral("等待画面"));
}

QCoro::Task<DualCast::StartOutcome> DualCast::startStream(CancelToken task)
{
    QPointer<DualCast> self(this);
    QvApi *api = m_api;
    const Ticket ticket = m_ticket;
    const qint64 id = m_deviceId;
    StartOutcome out;
    try {
        out.open = co_await api->startStream(ticket, id, task);
        co_return out;
    } catch (...) {
        out.error = Async::errorText(std::current_exception());
        out.deadTicket = isDeadTicket(std::current_exception());
    }
    if (out.deadTicket || !isBusyStartError(out.error))
        co_return out;
    // The phone's stream still runs from an earlier start: end it and try once more.
    co_await api->stopStream(ticket, id, task);
    if (!self)
        co_return out;
    co_await m_clock->sleep(kPauseAfterStopMs, task);
    if (!self || task.isCancelled())
        co_return out;
    try {
        out.open = co_await api->startStream(ticket, id, task);
        out.error.clear();
    } catch (...) {
        out.error = Async::errorText(std::current_exception());
        out.deadTicket = isDeadTicket(std::current_exception());
    }
    co_return out;
}

void DualCast::startDecoder()
{
    m_video->connect(m_opened->ws, m_opened->mediaToken, kStreamW, kStreamH, StreamQualities::bitRate(m_quality),
                     StreamQualities::frameRate(m_quality), kGop);
}

// ---- teardown

void DualCast::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    onTouchCount = nullptr;
    onCloudTouch = nullptr;
    cancelTask(m_reconnectTask, true);
    if (m_paths)
        disconnect(m_paths, nullptr, this, nullptr);
    m_pathMonitoring = false;
    if (m_viewObject && m_view)
        m_view->forceReleaseTouches(); // its "touch/up" is not sent: the session is stopping
    tearControl();
    m_video->releaseAll();
    if (m_viewObject && m_view)
        m_view->flushRenderer();
    cancelTask(m_sessionTask, true);
    // Nothing waits for the final stop; it outlives the session on the client.
    Async::spawn(m_api, m_api->stopStream(m_ticket, m_deviceId));
}

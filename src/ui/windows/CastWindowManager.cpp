/*
 * Keeps the list of open phone windows and carries each one from opening to disposal. Openings go
 * through openReturning, which fronts an existing window or makes the limit check, and the privacy
 * check unless told to skip it, before registering a new one; grids and previous/next use it too.
 * A window that closes calls back, and its clean-up runs later from the event loop, where
 * castClosed is emitted and the window disposed of. A window taken out of the list early waits in
 * m_closing for the same clean-up. The open ids and the group text follow the list and signal only
 * real changes.
 */
#include "CastWindowManager.h"

#include "CastAlertBox.h"
#include "CastFrames.h"
#include "CastGeometry.h"
#include "CastWindowPort.h"
#include "CloudPhoneWindowController.h"
#include "api/QvApi.h"
#include "bus/QvBus.h"
#include "cast/DualCast.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcOps, "qv.ops")

QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

void report(const CastGridRequest &request, const QString &text)
{
    if (request.done)
        request.done(text);
}

// The phones of a grid that get a cell, in the order chosen.
QList<DeviceItem> gridPicks(const CastGridRequest &request, const CastGeometry::GridCells &cells)
{
    return request.devices.mid(0, std::min(qsizetype(cells.capacity()), request.devices.size()));
}
} // namespace

SessionCastWindow::SessionCastWindow(qint64 id, DualCast *session) : m_id(id), m_session(session), m_guard(session)
{
}

void SessionCastWindow::closeWindow()
{
    // The flag is set before the stop and the callback, so a second or nested call ends here and
    // the callback runs at most once. The session is looked up through the guard because it may
    // already have been destroyed.
    if (m_closed)
        return;
    m_closed = true;
    if (DualCast *s = session())
        s->stop();
    if (m_onClose)
        m_onClose(m_id);
}

CastWindowManager *CastWindowManager::shared()
{
    static CastWindowManager *manager = new CastWindowManager; // lives as long as the process
    return manager;
}

CastWindowManager::CastWindowManager()
{
    CastTouchMirror::install(this);
}

CastWindowManager::~CastWindowManager()
{
    // Withdraws only itself: another mirror installed since then stays in place.
    if (CastTouchMirror::installed() == this)
        CastTouchMirror::install(nullptr);
}

void CastWindowManager::setWindowFactory(WindowFactory factory)
{
    m_factory = std::move(factory);
}

void CastWindowManager::setScreenProvider(ScreenProvider provider)
{
    m_screen = std::move(provider);
}

void CastWindowManager::setAlertRunner(AlertRunner runner)
{
    m_alert = std::move(runner);
}

void CastWindowManager::setPrivacyCheck(PrivacyCheck check)
{
    m_privacyHeld = std::move(check);
}

void CastWindowManager::setFrameMargins(FrameMargins margins)
{
    m_frameMargins = std::move(margins);
}

std::optional<QRect> CastWindowManager::screen() const
{
    // An injected provider's answer is final: when it returns nothing, the primary screen is not
    // tried.
    if (m_screen)
        return m_screen();
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return std::nullopt;
}

void CastWindowManager::alert(const CastAlert &a, QObject *owner, std::function<void(int)> answered) const
{
    if (m_alert)
        m_alert(a, owner, std::move(answered));
    else
        CastAlertBox::show(a, owner, std::move(answered));
}

QList<qint64> CastWindowManager::controllerIds() const
{
    QList<qint64> ids;
    for (const auto &entry : m_controllers)
        ids << entry.first;
    return ids;
}

CastWindowPort *CastWindowManager::controller(qint64 deviceId) const
{
    for (const auto &entry : m_controllers) {
        if (entry.first == deviceId)
            return entry.second;
    }
    return nullptr;
}

void CastWindowManager::setOpenIds(QSet<qint64> ids)
{
    if (ids == m_openIds)
        return;
    m_openIds = std::move(ids);
    emit openIdsChanged(m_openIds);
}

void CastWindowManager::refreshGroupInfo()
{
    QString text;
    // The text is built from m_syncOn and m_openIds, so callers run this after changing either; an
    // unchanged text emits nothing.
    if (m_syncOn)
        text = m_openIds.isEmpty() ? S(u"窗口同步") : S(u"窗口同步 · %1").arg(m_openIds.size());
    if (text == m_groupInfo)
        return;
    m_groupInfo = text;
    emit groupInfoChanged(m_groupInfo);
}

bool CastWindowManager::confirmPrivacyGate(const Ticket &ticket, const DeviceItem &device)
{
    // Staff pass without being asked, and a leased phone only leaves a log line. Everyone else is
    // stopped while the phone is under a hold.
    if (ticket.role == Role::staff) {
        if (!device.leaseIdle)
            qCInfo(lcOps, "[ops] openCast leased #%lld skip confirm", static_cast<long long>(device.id));
        return true;
    }
    const bool held = m_privacyHeld ? m_privacyHeld(device.id) : QvApi::shared()->isPrivacyHeld(device.id);
    if (!held)
        return true;
    alert({S(u"运维维护中，请稍候"), S(u"维护结束后缩略图与开流会自动恢复。"), {S(u"知道了")}});
    return false;
}

CastWindowPort *CastWindowManager::openReturning(const Ticket &ticket, const DeviceItem &device,
                                                 const QList<DeviceItem> &directory, bool skipPrivacyConfirm)
{
    if (!directory.isEmpty())
        m_directory = directory;
    if (CastWindowPort *open = controller(device.id)) {
        open->bringToFront();
        return open;
    }
    if (!skipPrivacyConfirm && !confirmPrivacyGate(ticket, device))
        return nullptr;
    // Tested after the look-up above, so a phone that is already open can still be fronted with 30
    // windows registered. Windows waiting in m_closing do not count.
    if (m_controllers.size() >= size_t(kMaxWindows)) {
        alert({S(u"同时最多 30 路投屏"), {}, {S(u"确定")}});
        return nullptr;
    }
    CastWindowPort *window = m_factory ? m_factory(ticket, device)
                                       : new CloudPhoneWindowController(ticket, device, QvApi::shared());
    if (!window)
        return nullptr;
    // The callback may fire from inside the window's own closing code, so it only schedules the
    // clean-up. The window pointer travels with the id because the same phone may have been opened
    // again in a new window by the time the clean-up runs.
    QPointer<CastWindowManager> self(this);
    window->setOnClose([self, window](qint64 id) {
        if (self)
            self->scheduleCleanup(id, window);
    });
    m_controllers.emplace_back(device.id, window);
    QSet<qint64> ids = m_openIds;
    ids.insert(device.id);
    setOpenIds(std::move(ids));
    if (m_syncOn)
        window->applyShellSync(true);
    refreshGroupInfo();
    window->showWindow();
    return window;
}

CastGeometry::GridCells CastWindowManager::gridCells(const QRect &area, int cols, int rows) const
{
    // The margins count because a cell has to hold the whole outer frame, not just the client
    // area.
    const QMargins margins = m_frameMargins ? m_frameMargins() : CastFrames::known();
    const QSize frame = CastGeometry::frameSize(CastGeometry::contentSize(CastGeometry::kGridViewW, false), margins);
    return CastGeometry::gridCells(area, cols, rows, frame);
}

int CastWindowManager::gridCapacity(int cols, int rows) const
{
    if (const std::optional<QRect> area = screen())
        return gridCells(*area, cols, rows).capacity();
    // No frame to fit: every cell asked for counts.
    return CastGeometry::gridCells(QRect(), cols, rows, QSize()).capacity();
}

void CastWindowManager::openGrid(CastGridRequest request)
{
    if (request.devices.isEmpty())
        return report(request, S(u"请先勾选设备"));
    const std::optional<QRect> area = screen();
    if (!area)
        return report(request, S(u"无可用屏幕"));
    const QList<DeviceItem> picks = gridPicks(request, gridCells(*area, request.cols, request.rows));
    // Only the picks are looked at: a leased phone beyond the grid's capacity is not opened, so it
    // raises no question.
    const bool anyLeased = std::any_of(picks.begin(), picks.end(), [](const DeviceItem &d) { return !d.leaseIdle; });
    if (request.ticket.role != Role::staff || !anyLeased)
        return placeGrid(request);
    // The answer comes later, from the event loop: by then the page that asked, or its whole
    // session, may have gone; the request holds what it needs by value and says whether it is
    // still wanted.
    const bool owned = !request.owner.isNull();
    // Both values are read before the request is moved into the lambda below. Since owned
    // remembers that somebody asked, a null owner at the answer means the asker has gone, while a
    // request that never had an owner still goes on.
    QObject *owner = request.owner.data();
    QPointer<CastWindowManager> self(this);
    alert({S(u"将暂停在租客户的缩略图和视频"), S(u"直到你关闭对应云机。确认按网格开画？"), {S(u"继续开画"), S(u"取消")}},
          owner, [self, owned, request = std::move(request)](int answer) {
              if (!self || (owned && !request.owner))
                  return;
              // Index 0 is the go-ahead button; the other button and -1, no button at all, both
              // cancel.
              if (answer != 0)
                  return report(request, S(u"已取消"));
              if (request.stillWanted && !request.stillWanted())
                  return;
              self->placeGrid(request);
          });
}

void CastWindowManager::placeGrid(const CastGridRequest &request)
{
    // Screen and cells are worked out afresh, because the display may have changed while the
    // question was open.
    const std::optional<QRect> area = screen();
    if (!area)
        return report(request, S(u"无可用屏幕"));
    const CastGeometry::GridCells cells = gridCells(*area, request.cols, request.rows);
    const QList<DeviceItem> picks = gridPicks(request, cells);
    int placed = 0;
    bool refused = false;
    for (qsizetype i = 0; i < picks.size(); ++i) {
        CastWindowPort *window = openReturning(request.ticket, picks[i], request.directory, true);
        if (!window) {
            // The first refusal ends the loop: later picks are not tried, and the windows already
            // placed stay open.
            refused = true;
            break;
        }
        // A phone whose window was already open is fronted by the call above, then moved into its
        // cell like a new one, and counts as placed.
        window->placeCompact(CastGeometry::kGridViewW, CastGeometry::gridBottomLeft(*area, cells, int(i)));
        ++placed;
    }
    // The grid named is the one laid out: the rows the screen holds, not those asked for that it
    // cannot (ten phones in 5 × 4 on a screen of two rows open as 5 × 2), however few of its
    // cells the phones fill.
    const qsizetype chosen = request.devices.size();
    // On a 5 × 2 grid, 10 chosen phones all have a cell and take this branch. With 12 the code
    // goes past it, and the text gives both the 12 chosen and the number opened, at most 10.
    if (chosen <= cells.capacity()) {
        if (placed == 0)
            return report(request, S(u"没有可打开的设备"));
        return report(request,
                      S(u"已网格开画 %1 台（%2×%3）").arg(placed).arg(cells.fitCols).arg(cells.fitRows));
    }
    const QString text =
        S(u"勾了 %1 台，按 %2×%3 打开 %4 台").arg(chosen).arg(cells.fitCols).arg(cells.fitRows).arg(placed);
    // The windows just opened cover the page that shows this text: phones were left out, so it is
    // said over them too, unless the limit's alert has just said why.
    if (!refused)
        alert({text, {}, {S(u"确定")}});
    report(request, text);
}

QString CastWindowManager::toggleSync()
{
    if (m_syncOn) {
        setSync(false);
        return S(u"已关闭同步");
    }
    // Two open phones are needed to turn synchronisation on; closing one later leaves it on.
    if (m_openIds.size() < 2)
        return S(u"再开一台云机再开同步");
    setSync(true);
    return S(u"同步中 · 点主控画面，其它开窗会跟");
}

void CastWindowManager::setSync(bool on)
{
    const bool changed = m_syncOn != on;
    // The flag and the text change before the windows are told, and syncOnChanged comes last, so
    // its listeners find everything in step. The windows are told even when the value is
    // unchanged.
    m_syncOn = on;
    refreshGroupInfo();
    const auto windows = m_controllers; // a window may close while it restyles
    for (const auto &entry : windows)
        entry.second->applyShellSync(on);
    if (changed)
        emit syncOnChanged(on);
}

void CastWindowManager::mirrorTouch(qint64 fromDeviceId, const QString &text)
{
    if (!m_syncOn)
        return;
    for (const auto &[id, window] : m_controllers) {
        if (id == fromDeviceId)
            continue;
        if (DualCast *session = window->session())
            session->sendMirroredTouch(text); // open control socket and running session only; never mirrors further
    }
}

void CastWindowManager::closeAll()
{
    // The registry is emptied before any window closes, so the loop below walks a list that a
    // close cannot change. The windows move to m_closing, where each waits for the clean-up its
    // own close callback schedules.
    const auto windows = std::exchange(m_controllers, {});
    for (const auto &entry : windows)
        m_closing.push_back(entry.second);
    for (const auto &entry : windows)
        entry.second->closeWindow();
    setOpenIds({});
    refreshGroupInfo();
}

void CastWindowManager::tile()
{
    const std::optional<QRect> area = screen();
    if (m_controllers.empty() || !area)
        return;
    const int n = int(m_controllers.size());
    for (int i = 0; i < n; ++i)
        m_controllers[size_t(i)].second->setFrame(CastGeometry::tileFrame(*area, n, i));
}

CastWindowPort *CastWindowManager::unregister(qint64 deviceId)
{
    auto it = std::find_if(m_controllers.begin(), m_controllers.end(),
                           [deviceId](const auto &entry) { return entry.first == deviceId; });
    if (it == m_controllers.end())
        return nullptr;
    CastWindowPort *window = it->second;
    m_controllers.erase(it);
    // Parked here because the clean-up still has to dispose of the window. That clean-up is
    // scheduled by the close callback, so the caller must go on to close the window.
    m_closing.push_back(window);
    QSet<qint64> ids = m_openIds;
    ids.remove(deviceId);
    setOpenIds(std::move(ids));
    refreshGroupInfo();
    return window;
}

void CastWindowManager::switchAdjacent(qint64 from, int delta, const Ticket &ticket)
{
    const qsizetype count = m_directory.size();
    if (count == 0)
        return;
    const auto at = std::find_if(m_directory.begin(), m_directory.end(), [from](const DeviceItem &d) { return d.id == from; });
    if (at == m_directory.end())
        return;
    const qsizetype i = at - m_directory.begin();
    // The second modulo wraps negative steps, since % keeps the sign of its left operand: with 5
    // phones, i = 0 and delta = -1, -1 % 5 is -1, adding 5 gives 4, and 4 % 5 stays 4, the last
    // phone.
    const qsizetype target = (((i + delta) % count) + count) % count;
    const DeviceItem next = m_directory[target];
    // With a single phone, or a step of a whole turn, the target is the phone itself and its
    // window stays open.
    if (next.id == from)
        return;
    // Out of the registry before the next opening, so the closing window does not count against
    // the limit; its clean-up still reports the close.
    if (CastWindowPort *current = unregister(from))
        current->closeWindow();
    openReturning(ticket, next, m_directory, false);
}

void CastWindowManager::scheduleCleanup(qint64 deviceId, CastWindowPort *window)
{
    // The zero timer lets the closing window's call stack unwind before dispose can free it. With
    // the manager as context, the call is dropped if the manager goes first.
    QTimer::singleShot(0, this, [this, deviceId, window] { cleanup(deviceId, window); });
}

void CastWindowManager::cleanup(qint64 deviceId, CastWindowPort *window)
{
    // Matched by window and not by id: after switching away and back, the id may already belong to
    // a newer window, whose entry must stay.
    const auto it = std::find_if(m_controllers.begin(), m_controllers.end(),
                                 [window](const auto &entry) { return entry.second == window; });
    if (it != m_controllers.end()) {
        m_controllers.erase(it);
        if (!controller(deviceId)) {
            QSet<qint64> ids = m_openIds;
            ids.remove(deviceId);
            setOpenIds(std::move(ids));
        }
        refreshGroupInfo();
    } else {
        std::erase(m_closing, window);
    }
    // Emitted once the bookkeeping is done, so a listener no longer finds this window in the
    // registry. dispose comes last because the pointer must not be used after it.
    emit QvBus::instance()->castClosed(deviceId);
    window->dispose();
}

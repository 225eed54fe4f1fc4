/*
 * Turns chip presses and page actions into requests, dialogs and phone windows. An entry point
 * reads the ticket, turns down a repeat or an empty selection where that applies, marks its key
 * with begin() and hands a static coroutine to start(). The coroutine works only through the
 * shared Ctx, whose guarded pointers turn null when the page goes, and closes with a banner and
 * end(). Both begin() and end() update m_running, from which rowChips() derives the chip states
 * and press() decides whether a key may act. Each begin() therefore needs exactly one end(),
 * whatever the request's outcome.
 */
#include "DevicesPageCommands.h"
#include "DevicesPageCommandsCtx.h"

#include "DevicesPageModel.h"
#include "DevicesWindowAccess.h"
#include "api/QvApi.h"
#include "async/Async.h"
#include "common/AppContext.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <algorithm>

using namespace Qt::StringLiterals;
namespace K = CommandRowKeys;

namespace {
// A batch sends to at most this many phones at once.
constexpr int kBatchInFlight = 4;

// The queue shared by the workers of one batch: next is the index of the first id not yet taken,
// sent counts the requests that succeeded. It needs no lock, as the workers are coroutines on one
// thread and switch only at co_await.
struct BatchRun
{
    QList<qint64> ids;
    qsizetype next = 0;
    int sent = 0;
};
} // namespace

DevicesPageCommands::DevicesPageCommands(DevicesPageModel *model, QvApi *api, SessionStore *session,
                                         ShellNav *nav, DevicesWindowAccess *windows, QObject *parent)
    : QObject(parent), m_model(model), m_api(api ? api : QvApi::shared()), m_session(session), m_nav(nav),
      m_windows(windows), m_reveal(&DevicesPageCommands::revealInFileManager)
{
    // Built from m_api rather than the api argument, so that tasks also get the shared instance
    // when null was passed. Tasks hold their own share of this object, which keeps it alive after
    // the destructor has run.
    m_ctx = std::make_shared<Ctx>(Ctx{this, model, m_api, session});
}

DevicesPageCommands::DevicesPageCommands(DevicesPageModel *model, const AppContext &ctx,
                                         DevicesWindowAccess *windows, QObject *parent)
    : DevicesPageCommands(model, ctx.api, ctx.session, ctx.nav, windows, parent)
{}

DevicesPageCommands::~DevicesPageCommands() = default;

std::shared_ptr<DevicesPageCommands::Ctx> DevicesPageCommands::ctx() const
{
    return m_ctx;
}

std::optional<Ticket> DevicesPageCommands::ticket() const
{
    // Read anew for each operation; a task then keeps its copy, so one operation uses the same
    // ticket throughout.
    return m_session ? m_session->ticket() : std::nullopt;
}

QList<qint64> DevicesPageCommands::selectedSorted() const
{
    // The selected ids come in no useful order; sorting makes batches, sheets and the grid go
    // through the phones by ascending id.
    QList<qint64> ids = m_model->selected().values();
    std::sort(ids.begin(), ids.end());
    return ids;
}

void DevicesPageCommands::begin(const QString &key)
{
    // A count rather than a flag, because ctrlOne may start the same action for several phones:
    // rebooting 5 and then 7 gives 2, and the key stays running until both have ended. A missing
    // key starts at 0.
    ++m_running[key];
    emit runningChanged();
}

bool DevicesPageCommands::refuseRunning(const QString &key, const QString &label)
{
    if (!isRunning(key))
        return false;
    m_model->setBanner(label + u"仍在进行，请稍候"_s);
    return true;
}

void DevicesPageCommands::end(const QString &key)
{
    auto it = m_running.find(key);
    // An end() without a matching begin() changes nothing and emits nothing.
    if (it == m_running.end())
        return;
    // The entry is removed at zero, so m_running holds only keys with work in progress.
    if (--*it <= 0)
        m_running.erase(it);
    emit runningChanged();
}

QSet<QString> DevicesPageCommands::running() const
{
    QSet<QString> keys;
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
        if (it.value() > 0)
            keys.insert(it.key());
    }
    return keys;
}

// Takes ownership of the task. The model is both the context given to spawn and, through a
// QPointer, the target of a leftover error.
void DevicesPageCommands::start(QCoro::Task<> task)
{
    // The tasks catch their own failures; anything left is shown rather than lost.
    Async::spawn(m_model, std::move(task), [model = QPointer(m_model)](const QString &text) {
        if (model)
            model->setBanner(text);
    });
}

QString DevicesPageCommands::emptySelectionText() const
{
    return m_model->isPersonal() ? u"请先在右侧卡片勾选设备"_s : u"请先勾选设备"_s;
}

// ---- command row

CommandRowChips DevicesPageCommands::rowChips() const
{
    CommandRowInput in;
    // Staff is tested first; a page that is neither staff nor personal passes no role at all.
    in.role = m_model->isStaff() ? std::optional(Role::staff)
                                 : (m_model->isPersonal() ? std::optional(Role::personal) : std::nullopt);
    in.viewingInbox = m_model->viewingInbox();
    in.staffScope = m_model->staffScope();
    in.selectedCount = int(m_model->selected().size());
    in.ownedCount = int(m_model->ownedSelection().size());
    in.selectedAllIdle = m_model->selectedAllIdle();
    in.allSelected = m_model->allSelected();
    // Without window access, sync counts as off.
    in.syncOn = m_windows && m_windows->syncOn();
    in.multiPop = m_model->multiPop();
    in.running = running();
    return commandRowChips(in);
}

void DevicesPageCommands::press(const QString &key)
{
    // The row is computed afresh instead of relying on what is drawn, so a click on a chip that
    // has just become disabled, for example because its command started, has no effect.
    const CommandRowChips chipRow = rowChips();
    const CommandChip *chip = chipRow.chip(key);
    if (!chip || !chip->shown || !chip->enabled)
        return;
    if (key == K::all) {
        m_model->toggleAll();
    } else if (key == K::auth) {
        m_model->setPrompt(DevicePrompt::authBatch());
    } else if (key == K::move) {
        m_model->setPrompt(DevicePrompt::moveBatch());
    } else if (key == K::buySwitch) {
        if (m_nav)
            m_nav->prepareSwitch(m_model->ownedSelection());
    } else if (key == K::staffSwitch) {
        // The choices of the previous switch are reset before the sheet opens, so it starts at
        // random with no cid filled in.
        m_model->setSwitchRandom(true);
        m_model->setSwitchCid(QString());
        m_model->setSwitchOpen(true);
    } else if (key == K::sync) {
        toggleSync();
    } else if (key == K::multi) {
        m_model->setMultiPop(!m_model->multiPop());
    } else if (key == K::home) {
        batchCtrl(u"home"_s, u"主页"_s);
    } else if (key == K::tasks) {
        batchCtrl(u"two_home"_s, u"多任务"_s);
    } else if (key == K::install) {
        openPkg(selectedSorted());
    } else if (key == K::reboot) {
        batchCtrl(u"reboot"_s, u"重启"_s);
    } else if (key == K::reconnect) {
        batchCtrl(u"reconnect"_s, u"重连"_s);
    } else if (key == K::init) {
        // This only opens the confirmation, as the sell chip does; nothing is sent from here.
        m_model->setInitConfirmOpen(true);
    } else if (key == K::network) {
        queryNetwork(selectedSorted());
    } else if (key == K::markNew) {
        setOps(10, u"已标新机"_s);
    } else if (key == K::recycle) {
        setOps(20, u"已标回收待整备"_s);
    } else if (key == K::sell) {
        m_model->setSellConfirmOpen(true);
    } else if (key == K::moveGroup) {
        m_model->setMoveOpen(true);
    } else if (key == K::repair) {
        setOps(30, u"已转入维修"_s);
    }
}

// ---- batch commands

void DevicesPageCommands::batchCtrl(const QString &action, const QString &label)
{
    const auto t = ticket();
    // The checks all come before begin(), so that an early return cannot leave the key marked as
    // running.
    if (!t || refuseRunning(action, label))
        return;
    const QList<qint64> ids = selectedSorted();
    if (ids.isEmpty()) {
        m_model->setBanner(emptySelectionText());
        return;
    }
    begin(action);
    start(runBatch(ctx(), *t, action, label, ids));
}

QCoro::Task<> DevicesPageCommands::runBatch(std::shared_ptr<Ctx> c, Ticket ticket, QString action,
                                            QString label, QList<qint64> ids)
{
    auto run = std::make_shared<BatchRun>();
    run->ids = ids;
    // A few workers share one queue: ascending ids, at most kBatchInFlight requests at once.
    const auto worker = [](std::shared_ptr<Ctx> c, Ticket ticket, QString action,
                           std::shared_ptr<BatchRun> run) -> QCoro::Task<> {
        // Reading the id and advancing next happen without a co_await in between, so no two
        // workers get the same phone. A failed phone is not retried; the worker moves on to the
        // next one.
        while (run->next < run->ids.size()) {
            const qint64 id = run->ids.at(run->next++);
            QString failure;
            try {
                co_await c->api->runCtrl(ticket, action, id);
                ++run->sent;
            } catch (...) {
                failure = Async::errorText(std::current_exception());
            }
            if (!failure.isEmpty())
                c->banner(failure); // shown as it comes; a later one or the count replaces it
        }
    };
    // QCoro tasks start running when they are created, so the workers are already sending while
    // this vector is filled. With 10 ids there are 4 workers; with 2 ids there are 2.
    std::vector<QCoro::Task<>> workers;
    for (int i = 0; i < kBatchInFlight && i < ids.size(); ++i)
        workers.push_back(worker(c, ticket, action, run));
    // Awaited one after another, which does not serialise the requests; it only makes sure that
    // every worker has finished before the count is read.
    for (auto &w : workers)
        co_await std::move(w);
    // If 7 of 10 succeed, the banner ends as "已下发 · 7 台" after the label. If none does, the last
    // error stays visible.
    if (run->sent > 0)
        c->banner(label + u"已下发 · "_s + QString::number(run->sent) + u" 台"_s);
    c->end(action);
}

void DevicesPageCommands::queryNetwork(const QList<qint64> &ids)
{
    const auto t = ticket();
    if (!t || refuseRunning(K::network, u"网络查询"_s))
        return;
    // Uses one key for the chip and for a card's query, so either one blocks the other while it
    // runs.
    begin(K::network);
    start(runNetwork(ctx(), *t, ids, K::network));
}

QCoro::Task<> DevicesPageCommands::runNetwork(std::shared_ptr<Ctx> c, Ticket ticket, QList<qint64> ids,
                                              QString key)
{
    QString text;
    try {
        text = co_await c->api->queryNetwork(ticket, ids);
    } catch (...) {
        text = Async::errorText(std::current_exception());
    }
    c->banner(text);
    c->end(key);
}

void DevicesPageCommands::openPkg(const QList<qint64> &ids)
{
    if (ids.isEmpty()) {
        m_model->setBanner(emptySelectionText());
        return;
    }
    // The targets are set before the open flag, so whatever reacts to the flag finds them in
    // place; openAppPick keeps the same order.
    m_model->setPkgTargets(ids);
    m_model->setPkgOpen(true);
}

void DevicesPageCommands::openAppPick(const QList<qint64> &ids, AppPickPurpose purpose)
{
    if (ids.isEmpty()) {
        m_model->setBanner(u"请先勾选设备"_s);
        return;
    }
    m_model->setAppPickIds(ids);
    m_model->setAppPickPurpose(purpose);
    m_model->setAppPickOpen(true);
}

// ---- windows

void DevicesPageCommands::open(const DeviceItem &device)
{
    const auto t = ticket();
    if (!t || !m_windows)
        return;
    m_windows->open(*t, device, m_model->devices());
}

void DevicesPageCommands::openGrid()
{
    const auto t = ticket();
    if (!t || !m_windows)
        return;
    const QList<qint64> ids = selectedSorted();
    if (ids.isEmpty()) {
        m_model->setBanner(emptySelectionText());
        return;
    }
    QList<DeviceItem> devices;
    for (qint64 id : ids) {
        // A selected id the model no longer knows is left out: of 3, 5 and 8 with 5 gone, the grid
        // gets 3 and 8.
        if (const DeviceItem *d = m_model->core().device(id))
            devices << *d;
    }
    // The registry may ask first and answer later: by then a session that ended has taken the page
    // (and this) with it, or another has begun.
    CastGridRequest request{*t, devices, m_model->gridCols(), m_model->gridRows(), m_model->devices(), this, {}, {}};
    const QPointer<DevicesPageModel> model(m_model);
    const QPointer<SessionStore> session(m_session);
    // Compares the present ticket with the one taken at the click. A session without a ticket, or
    // with a different one, makes the answer false, so a late grid is not opened for the wrong
    // login.
    request.stillWanted = [model, session, asked = *t] { return model && session && session->ticket() == asked; };
    request.done = [model](const QString &text) {
        if (model)
            model->setBanner(text);
    };
    m_windows->openGrid(std::move(request));
}

void DevicesPageCommands::closeAllWindows()
{
    if (m_windows)
        m_windows->closeAll();
    m_model->setBanner(u"已关闭全部控机窗"_s);
}

void DevicesPageCommands::toggleSync()
{
    if (!m_windows)
        return;
    const QString text = m_windows->toggleSync();
    // An empty text means there is nothing to say, and the current banner stays.
    if (!text.isEmpty())
        m_model->setBanner(text);
    emit runningChanged(); // the chip's title follows the switch
}

QString DevicesPageCommands::gridNote() const
{
    // What the screen holds of the grid, not what was asked: the rows it cannot hold never open.
    const int cols = m_model->gridCols();
    const int rows = m_model->gridRows();
    // Limited by the screen and by a fixed 30: 4 × 3 gives at most 12, while 6 × 6 gives 30 at
    // most. Without window access, only columns times rows counts.
    const int most = std::min(m_windows ? m_windows->gridCapacity(cols, rows) : cols * rows, 30);
    return u"按已选 "_s + QString::number(m_model->selected().size()) + u" 台 · 最多开 "_s +
           QString::number(most) + u" 路"_s;
}

void DevicesPageCommands::revealInFileManager(const QString &path)
{
    // Captures the path by value, since it may run from the D-Bus reply long after this function
    // has returned.
    const auto openFolder = [path] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    // ShowItems expects a list of URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asked without blocking: without a file manager on the bus the folder opens instead.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openFolder](QDBusPendingCallWatcher *w) {
                         // An error covers a missing service as well as no reply within 3000 ms.
                         // The watcher has no parent, so it deletes itself once the answer is
                         // handled.
                         if (w->isError())
                             openFolder();
                         w->deleteLater();
                     });
}

#include "SessionStore.h"

#include "async/Async.h"
#include "async/Clock.h"

#include <QHash>
#include <QPointer>
#include <QSet>

// Every list reply is published only if the account it was asked for is still the one signed
// in: a reply that lands after sign-out or after another sign-in is dropped.

QCoro::Task<> SessionStore::refreshDevices()
{
    if (!m_ticket)
        co_return;
    QPointer<SessionStore> self(this);
    const Ticket ticket = *m_ticket;
    const quint64 account = m_accountGen;
    QvApi::DeviceListing listing;
    QString failure;
    bool failed = false;
    try {
        listing = co_await m_api->listDevicesUpToCap(ticket);
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!self || m_accountGen != account)
        co_return;
    if (failed) {
        // The lists keep what they had; folders and work groups wait for the next round.
        setBanner(failure);
        co_return;
    }
    setDevices(listing.devices, listing.capped);
    co_await refreshDeviceGroups();
    if (!self)
        co_return;
    co_await refreshOpsGroups();
}

QString SessionStore::devicesCapNote() const
{
    if (!m_devicesCapped)
        return {};
    return QStringLiteral("已显示前 %1 台").arg(m_devices.size());
}

QCoro::Task<> SessionStore::refreshDeviceGroups()
{
    if (!m_ticket || m_ticket->role != Role::personal) {
        setDeviceGroups({});
        co_return;
    }
    QPointer<SessionStore> self(this);
    const Ticket ticket = *m_ticket;
    const quint64 account = m_accountGen;
    const QList<DeviceGroup> listed = co_await m_api->listDeviceGroups(ticket);
    if (!self || m_accountGen != account)
        co_return;

    // Counts come from the phones as they are now, never from the server.
    QHash<qint64, qint64> counts;
    QList<qint64> seenOrder;
    QHash<qint64, QString> firstLabel;
    for (const DeviceItem &device : std::as_const(m_devices)) {
        auto it = counts.find(device.folderId);
        if (it == counts.end()) {
            counts.insert(device.folderId, 1);
            seenOrder.append(device.folderId);
            firstLabel.insert(device.folderId, device.folderLabel);
        } else {
            ++*it;
        }
    }

    QList<DeviceGroup> groups;
    QSet<qint64> listedIds;
    for (const DeviceGroup &group : listed) {
        groups.append({group.id, group.name, counts.value(group.id, 0)});
        listedIds.insert(group.id);
    }
    // Folders that phones name but the listing lacks follow, in the order the phones show them.
    for (const qint64 id : std::as_const(seenOrder)) {
        if (!listedIds.contains(id))
            groups.append({id, firstLabel.value(id), counts.value(id)});
    }
    setDeviceGroups(groups);
}

QCoro::Task<> SessionStore::refreshOpsGroups()
{
    if (!m_ticket || m_ticket->role != Role::staff) {
        setOpsGroups({});
        co_return;
    }
    QPointer<SessionStore> self(this);
    const Ticket ticket = *m_ticket;
    const quint64 account = m_accountGen;
    const QList<OpsWorkGroup> groups = co_await m_api->listOpsGroups(ticket);
    if (!self || m_accountGen != account)
        co_return;
    setOpsGroups(groups);
}

QCoro::Task<> SessionStore::refreshDevicesAndThumbs()
{
    m_api->resetThumbState();
    bumpThumbs();
    co_await refreshDevices();
}

void SessionStore::bumpThumbs()
{
    ++m_thumbEpoch;
    emit thumbEpochChanged();
}

void SessionStore::noteCastClosed(qint64 sbid)
{
    m_api->invalidateThumb(sbid);
    bumpThumbs();
}

void SessionStore::cancelTask(std::optional<CancelToken> &task)
{
    if (task)
        task->cancel();
    task.reset();
}

void SessionStore::armListPoll()
{
    cancelTask(m_listPollTask);
    const CancelToken token;
    m_listPollTask = token;
    Async::spawn(this, runListPoll(m_sessionGen, token));
}

QCoro::Task<> SessionStore::runListPoll(quint64 gen, CancelToken cancel)
{
    QPointer<SessionStore> self(this);
    Clock *clock = m_clock;
    // A fixed delay after each refresh has finished, not a fixed rate.
    while (!cancel.isCancelled()) {
        (void)co_await clock->sleep(kListPollMs, cancel);
        if (cancel.isCancelled() || !self || m_sessionGen != gen || !m_ticket)
            break;
        co_await refreshDevices();
        if (!self)
            co_return;
    }
    if (self && m_listPollTask && m_listPollTask->state() == cancel.state())
        m_listPollTask.reset();
}

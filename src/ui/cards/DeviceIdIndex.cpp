/*
 * Finds a phone by id through a hash owned by the session store; a list change only marks the hash
 * stale, so several changes in a row cost one rebuild at the next find().
 */
#include "cards/DeviceIdIndex.h"

#include "session/SessionStore.h"

DeviceIdIndex *DeviceIdIndex::of(SessionStore *store)
{
    if (!store)
        return nullptr;
    if (auto *found = store->findChild<DeviceIdIndex *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    return new DeviceIdIndex(store);
}

DeviceIdIndex::DeviceIdIndex(SessionStore *store) : QObject(store), m_store(store)
{
    connect(store, &SessionStore::devicesChanged, this, [this] { m_stale = true; });
}

const DeviceItem *DeviceIdIndex::find(qint64 id)
{
    const QList<DeviceItem> &list = m_store->devices();
    if (m_stale) {
        m_pos.clear();
        m_pos.reserve(list.size());
        // The first occurrence wins, as a front-to-back search would find it.
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            m_pos.insert(list[i].id, i);
        m_stale = false;
        ++m_rebuilds;
    }
    const auto it = m_pos.constFind(id);
    if (it == m_pos.cend() || *it >= list.size())
        return nullptr;
    // Points into the store's list, so callers must not keep it across a list change.
    return &list[*it];
}

#pragma once

#include "models/DeviceItem.h"

#include <QHash>
#include <QObject>

class SessionStore;

// Phone id -> position in the session's device list, rebuilt lazily once per list change and
// shared by every card of the store, so a paint never scans 10,000 phones.
class DeviceIdIndex : public QObject
{
    Q_OBJECT
public:
    // The store's index, created on first use as the store's child.
    static DeviceIdIndex *of(SessionStore *store);

    // The first listed phone with that id, or null.
    const DeviceItem *find(qint64 id);
    int rebuilds() const { return m_rebuilds; }

private:
    explicit DeviceIdIndex(SessionStore *store);
    SessionStore *m_store;
    QHash<qint64, qsizetype> m_pos;
    bool m_stale = true;
    int m_rebuilds = 0;
};

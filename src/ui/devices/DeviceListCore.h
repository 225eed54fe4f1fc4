#pragma once

#include "DevicesPageTypes.h"
#include "models/DeviceItem.h"
#include "models/Role.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// The list logic of the devices page over plain values, with no widgets and no signals: the
// visible list, the rail groupings, search and sort. Per phone it keeps, once per list change and
// only for phones whose record changed, the collation key of its name (or id), its expiry instant
// and its lower-cased search fields; per sort setting it keeps the order of the whole list. The
// visible list and the rail lists filter that order, so neither a keystroke nor a focus change
// sorts, and a read with nothing changed recomputes nothing. GUI thread (or any one thread).
class DeviceListCore
{
public:
    // The page fields the visible list depends on.
    struct Filter
    {
        QSet<qint64> onWall;
        StaffScope staffScope = StaffScope::leased;
        std::optional<QString> focusHolder;
        std::optional<qint64> focusFolderId;
        std::optional<qint64> focusOpsGroupId;
        bool operator==(const Filter &) const = default;
    };

    // What a new device list changed, by id (in the new list's order; removed in the old order).
    struct Merge
    {
        QList<qint64> added;
        QList<qint64> removed;
        QList<qint64> changed;
        bool unchanged = false; // the same phones in the same order
    };

    DeviceListCore();

    // ---- inputs (each ignores a value equal to the current one)

    // Merges by phone id: unchanged phones keep their keys.
    Merge setDevices(const QList<DeviceItem> &devices);
    void setRole(std::optional<Role> role);
    // The search text as typed; trimmed and lower-cased here.
    void setSearchText(const QString &text);
    void setFilter(const Filter &filter);
    // "name", "nameDesc", "remain" or "remainDesc"; anything else reads as "name".
    void setSortKey(const QString &sortKey);

    const QList<DeviceItem> &devices() const { return m_devices; }
    std::optional<Role> role() const { return m_role; }
    const QString &query() const { return m_query; }
    const Filter &filter() const { return m_filter; }
    const QString &sortKey() const { return m_sortKey; }
    // The first listed phone with this id, or null.
    const DeviceItem *device(qint64 id) const;
    // Position of the first listed phone with this id, or -1.
    int indexOf(qint64 id) const { return m_indexOfId.value(id, -1); }

    // ---- the visible list and the rails

    const QList<DeviceItem> &rows() const;
    const QList<qint64> &rowIds() const;
    bool matchesSearch(int index) const;

    const QList<DeviceItem> &leasedDevices() const;
    const QList<HolderCount> &holders() const;
    QList<FolderCount> folders(const QString &holderKey) const;
    const QList<DeviceItem> &devicesInGroup(std::optional<qint64> folderId) const;
    const QList<DeviceItem> &grantedDevices() const;
    const QList<DeviceItem> &receivedDevices() const;
    const QList<DeviceItem> &filteredGroupDevices(std::optional<qint64> folderId) const;
    const QList<DeviceItem> &filteredAuthDevices(AuthLens lens) const;
    // Idle phones whose work group is this one.
    int idleCount(qint64 opsGroupId) const;

    // ---- pure rules, shared with tests

    static QString holderKey(const DeviceItem &device);
    // The user's locale, or a neutral one when the system names no language.
    static QLocale collationLocale();
    static QString normalizedSortKey(const QString &raw);
    // Seconds since 1970 of an expiry text, or none.
    static std::optional<double> expireMs(const QString &text);
    static inline const QString unnamedHolder = QStringLiteral("未命名");
    static inline const QString unfiledFolder = QStringLiteral("常用（未分组）");

private:
    struct Memo
    {
        QCollatorSortKey nameKey;
        QString nameText;                       // the trimmed name, or the id's text for a blank one
        double expiry;                          // NaN: none
        QString name, idText, subtitle, folder; // lower-cased search fields
    };

    Memo memoOf(const DeviceItem &device) const;
    bool passesRole(const DeviceItem &device) const;
    bool less(int a, int b) const;
    void ensureOrder() const;
    void invalidateFiltered();
    void invalidateAll();
    QList<DeviceItem> filterOrder(const std::function<bool(int)> &keep) const;

    QCollator m_collator;
    QList<DeviceItem> m_devices;
    std::vector<Memo> m_memo;
    QHash<qint64, int> m_indexOfId;
    std::optional<Role> m_role;
    QString m_query;
    Filter m_filter;
    QString m_sortKey = QStringLiteral("name");
    bool m_sortByRemain = false;
    bool m_sortDesc = false;

    // Caches, each dropped exactly when one of its inputs changes.
    mutable std::vector<int> m_order;
    mutable bool m_orderValid = false;
    mutable std::optional<QList<DeviceItem>> m_rows;
    mutable QList<qint64> m_rowIds;
    mutable std::optional<QList<DeviceItem>> m_leased;
    mutable std::optional<QList<HolderCount>> m_holders;
    mutable std::optional<QList<DeviceItem>> m_granted;
    mutable std::optional<QList<DeviceItem>> m_received;
    mutable std::optional<QHash<qint64, int>> m_idleCounts;
    mutable QHash<qint64, QList<DeviceItem>> m_inGroup; // key: folder id, or kAllKey
    mutable QHash<qint64, QList<DeviceItem>> m_filteredGroup;
    mutable QHash<int, QList<DeviceItem>> m_filteredAuth;
    static constexpr qint64 kAllKey = std::numeric_limits<qint64>::min();
};

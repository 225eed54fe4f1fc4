/*
 * Answers list queries from caches that are filled on demand. setDevices compares the new list
 * with the old one and carries over the prepared keys of phones whose record is the same, while
 * the other setters drop just the caches their input feeds. Sorted reads go through ensureOrder
 * and filterOrder, which walk the sorted positions and keep the matches; the unfiltered rail lists
 * stay in the order of the list passed in. Const methods write these caches, so even two reads
 * must not run at the same time.
 */
#include "DeviceListCore.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// isDigit also accepts the digits of other scripts. Their code units lie above '9', so the upper
// bound leaves plain 0 to 9, which number() depends on. Running past the end of the text counts as
// a mismatch.
bool digitsAt(const QString &s, qsizetype from, qsizetype count)
{
    for (qsizetype i = from; i < from + count; ++i) {
        if (i >= s.size() || !s.at(i).isDigit() || s.at(i).unicode() > '9')
            return false;
    }
    return true;
}

// Needs a span that digitsAt has accepted, as it checks neither bounds nor characters. Spans here
// are at most four digits, so the sum cannot overflow: "2024" builds up as 2, 20, 202, 2024.
int number(const QString &s, qsizetype from, qsizetype count)
{
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i)
        v = v * 10 + (s.at(i).unicode() - '0');
    return v;
}

// "yyyy-MM-dd" at the start of s, exactly ten characters.
std::optional<QDate> dateOf(const QString &s)
{
    if (s.size() != 10 || !digitsAt(s, 0, 4) || s.at(4) != u'-' || !digitsAt(s, 5, 2) || s.at(7) != u'-' ||
        !digitsAt(s, 8, 2))
        return std::nullopt;
    // The digits may still name no real day, such as 2024-02-30; QDate reports that as invalid.
    const QDate d(number(s, 0, 4), number(s, 5, 2), number(s, 8, 2));
    return d.isValid() ? std::optional(d) : std::nullopt;
}

// "yyyy-MM-dd<sep>HH:mm:ss", exactly nineteen characters.
std::optional<QDateTime> dateTimeOf(const QString &s, QChar sep)
{
    if (s.size() != 19 || s.at(10) != sep)
        return std::nullopt;
    const auto d = dateOf(s.left(10));
    if (!d || !digitsAt(s, 11, 2) || s.at(13) != u':' || !digitsAt(s, 14, 2) || s.at(16) != u':' ||
        !digitsAt(s, 17, 2))
        return std::nullopt;
    const QTime t(number(s, 11, 2), number(s, 14, 2), number(s, 17, 2));
    if (!t.isValid())
        return std::nullopt;
    const QDateTime dt(*d, t);
    return dt.isValid() ? std::optional(dt) : std::nullopt;
}

// An ISO 8601 date and time that names its zone (Z or a numeric offset).
std::optional<QDateTime> isoWithZone(const QString &s)
{
    const QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid() || dt.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return dt;
}

} // namespace

QLocale DeviceListCore::collationLocale()
{
    // The C locale compares code units and ignores the numeric mode; a user without a language
    // setting still gets names ordered like a file browser's.
    const QLocale system;
    return system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system;
}

// The options are set before the first sort key is built, because keys made under different
// settings cannot be compared with each other.
DeviceListCore::DeviceListCore() : m_collator(collationLocale())
{
    // The file browser's order: locale aware, numbers by value, letter case ignored.
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

// Gives phones without a holder one common key, so that they group together and can be focused
// like a named holder.
QString DeviceListCore::holderKey(const DeviceItem &device)
{
    return device.holder.isEmpty() ? unnamedHolder : device.holder;
}

// Leaves just four possible values, which lets setSortKey read field and direction from the start
// and end of the text.
QString DeviceListCore::normalizedSortKey(const QString &raw)
{
    if (raw == "nameDesc"_L1 || raw == "remain"_L1 || raw == "remainDesc"_L1)
        return raw;
    return u"name"_s;
}

// The result is in seconds with a fraction, whatever the name suggests. The longer forms must be
// tried first, since the date check would also accept the first ten characters of a full timestamp
// and lose its time. For "2024-05-01 08:30:00.5" the 'T' form fails at the separator, then the
// blank form matches and the ".5" is dropped.
std::optional<double> DeviceListCore::expireMs(const QString &text)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    // Prefix formats in local time; whatever follows the prefix (fractions, a zone) is ignored.
    if (auto dt = dateTimeOf(s.left(19), u'T'))
        return double(dt->toMSecsSinceEpoch()) / 1000.0;
    if (auto dt = dateTimeOf(s.left(19), u' '))
        return double(dt->toMSecsSinceEpoch()) / 1000.0;
    // A bare date counts from the first moment of that day in local time.
    if (auto d = dateOf(s.left(10)))
        return double(d->startOfDay().toMSecsSinceEpoch()) / 1000.0;
    if (auto dt = isoWithZone(s))
        return double(dt->toMSecsSinceEpoch()) / 1000.0;
    return std::nullopt;
}

// Depends on the record alone, not on its place in the list, which is why setDevices may copy a
// memo to another position. Sorting uses the trimmed name or, for a blank one, the id: phone 42
// without a name sorts as "42". NaN marks a missing expiry and has to be tested with isnan, as it
// never equals itself.
DeviceListCore::Memo DeviceListCore::memoOf(const DeviceItem &device) const
{
    const QString idText = QString::number(device.id);
    const QString trimmed = device.name.trimmed();
    const QString nameText = trimmed.isEmpty() ? idText : trimmed;
    const auto expiry = expireMs(device.expire);
    return Memo{m_collator.sortKey(nameText), nameText, expiry ? *expiry : std::nan(""),
                device.name.toLower(),        idText,   device.subtitle.toLower(),
                device.folderLabel.toLower()};
}

// The pointer refers to the stored list and must not be kept across a setDevices call.
const DeviceItem *DeviceListCore::device(qint64 id) const
{
    const int i = indexOf(id);
    return i < 0 ? nullptr : &m_devices.at(i);
}

// A pure reorder reports no ids at all, yet unchanged stays false, so callers cannot take three
// empty lists to mean that nothing happened.
DeviceListCore::Merge DeviceListCore::setDevices(const QList<DeviceItem> &devices)
{
    Merge merge;
    std::vector<Memo> memo;
    memo.reserve(size_t(devices.size()));
    // Same ids at the same places: only records changed, so the sort order can be patched.
    bool samePlaces = devices.size() == m_devices.size();
    std::vector<int> changedAt;
    for (int i = 0; i < devices.size(); ++i) {
        const DeviceItem &d = devices.at(i);
        const int old = m_indexOfId.value(d.id, -1);
        // A repeated id also ends up here as a move: for ids 7, 7 the second lookup gives 0 at
        // place 1. The patching below can therefore count on unique ids.
        samePlaces = samePlaces && old == i;
        if (old >= 0 && m_devices.at(old) == d) {
            memo.push_back(m_memo[size_t(old)]);
            continue;
        }
        memo.push_back(memoOf(d));
        changedAt.push_back(i);
        if (old >= 0)
            merge.changed << d.id;
        else
            merge.added << d.id;
    }
    if (samePlaces && changedAt.empty()) {
        merge.unchanged = true;
        return merge; // every cache stays
    }
    if (!samePlaces) {
        QHash<qint64, int> indexOfId;
        indexOfId.reserve(devices.size());
        // Duplicated ids resolve to their first occurrence.
        for (int i = int(devices.size()) - 1; i >= 0; --i)
            indexOfId.insert(devices.at(i).id, i);
        // Runs while m_devices still holds the old list, with the index of the new one at hand;
        // replacing the list earlier would leave nothing to report as removed.
        for (const DeviceItem &d : std::as_const(m_devices)) {
            if (!indexOfId.contains(d.id))
                merge.removed << d.id;
        }
        m_indexOfId = std::move(indexOfId);
    }
    // Must be read before invalidateAll, which clears m_orderValid.
    const bool patchOrder = samePlaces && m_orderValid;
    m_devices = devices;
    m_memo = std::move(memo);
    invalidateAll();
    if (patchOrder) {
        // A refresh that changed a few phones re-places those few instead of sorting again.
        std::vector<char> moving(m_order.size(), 0);
        // All changed phones leave the order before any is put back, because upper_bound needs a
        // range already sorted by the new records. With order 2, 0, 1 and phone 0 changed, 2, 1
        // remains and 0 is inserted where it now belongs. Since less ends on the unique id, the
        // outcome equals a full sort.
        for (int i : changedAt)
            moving[size_t(i)] = 1;
        std::erase_if(m_order, [&moving](int i) { return moving[size_t(i)] != 0; });
        for (int i : changedAt)
            m_order.insert(std::upper_bound(m_order.begin(), m_order.end(), i,
                                            [this](int a, int b) { return less(a, b); }),
                           i);
        m_orderValid = true;
    }
    return merge;
}

void DeviceListCore::setRole(std::optional<Role> role)
{
    if (role == m_role)
        return;
    m_role = role;
    // Only the visible list consults the role and the filter, so the sorted order and the rail
    // caches survive a change of either.
    m_rows.reset();
}

void DeviceListCore::setSearchText(const QString &text)
{
    // Lower-cased the same way as the memo fields, which makes a plain substring test ignore
    // letter case.
    const QString q = text.trimmed().toLower();
    if (q == m_query)
        return;
    m_query = q;
    invalidateFiltered();
}

void DeviceListCore::setFilter(const Filter &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    m_rows.reset();
}

void DeviceListCore::setSortKey(const QString &sortKey)
{
    const QString k = normalizedSortKey(sortKey);
    if (k == m_sortKey)
        return;
    m_sortKey = k;
    m_sortByRemain = k.startsWith("remain"_L1);
    m_sortDesc = k.endsWith("Desc"_L1);
    // The filtered lists carry the sort order and go with it; the unfiltered ones are in list
    // order and stay.
    m_orderValid = false;
    invalidateFiltered();
}

// m_rowIds is left alone here, as rows() refills it together with m_rows.
void DeviceListCore::invalidateFiltered()
{
    m_rows.reset();
    m_filteredGroup.clear();
    m_filteredAuth.clear();
}

// Needed even if a single field changed, because the cached lists hold copies of the records.
void DeviceListCore::invalidateAll()
{
    m_orderValid = false;
    invalidateFiltered();
    m_leased.reset();
    m_holders.reset();
    m_granted.reset();
    m_received.reset();
    m_idleCounts.reset();
    m_inGroup.clear();
}

// Takes positions in m_devices, with m_memo parallel to it. With expiries 100, none and 300,
// ascending gives 100, 300, none and descending gives 300, 100, none.
bool DeviceListCore::less(int a, int b) const
{
    const Memo &ma = m_memo[size_t(a)];
    const Memo &mb = m_memo[size_t(b)];
    const bool desc = m_sortDesc;
    if (m_sortByRemain) {
        const bool hasA = !std::isnan(ma.expiry), hasB = !std::isnan(mb.expiry);
        if (hasA != hasB)
            return hasA; // phones without a readable expiry last, in both directions
        if (hasA && ma.expiry != mb.expiry)
            return desc ? ma.expiry > mb.expiry : ma.expiry < mb.expiry;
    } else {
        int c = ma.nameKey.compare(mb.nameKey);
        // Texts the collation calls equal (letter case, width) still get a fixed order.
        if (c == 0)
            c = QString::compare(ma.nameText, mb.nameText, Qt::CaseSensitive);
        if (c != 0)
            return desc ? c > 0 : c < 0;
    }
    // Reached when the sort values tie or both expiries are missing. Ids ascend in either
    // direction, so ties do not flip with the sort.
    return m_devices.at(a).id < m_devices.at(b).id;
}

void DeviceListCore::ensureOrder() const
{
    if (m_orderValid)
        return;
    m_order.resize(size_t(m_devices.size()));
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = int(i);
    // Only records with the same id can still tie in less; the stable sort keeps those in list
    // order.
    std::stable_sort(m_order.begin(), m_order.end(), [this](int a, int b) { return less(a, b); });
    m_orderValid = true;
}

// The index is a position in the whole list, not in rows(), and is not checked. One matching field
// is enough: "12" finds id 312.
bool DeviceListCore::matchesSearch(int index) const
{
    if (m_query.isEmpty())
        return true;
    const Memo &m = m_memo[size_t(index)];
    return m.name.contains(m_query) || m.idText.contains(m_query) || m.subtitle.contains(m_query) ||
           m.folder.contains(m_query);
}

// Without a role every phone passes. A personal account sees just its wall; for other roles the
// scope first splits idle from leased phones, then the focus narrows them: work group for idle
// ones, holder and folder together for leased ones. An unset focus lets everything through.
bool DeviceListCore::passesRole(const DeviceItem &d) const
{
    if (!m_role)
        return true;
    if (*m_role == Role::personal)
        return m_filter.onWall.contains(d.id);
    if (m_filter.staffScope == StaffScope::idle) {
        if (!d.leaseIdle)
            return false;
        return !m_filter.focusOpsGroupId || d.opsGroupId == *m_filter.focusOpsGroupId;
    }
    if (d.leaseIdle)
        return false;
    if (m_filter.focusHolder && holderKey(d) != *m_filter.focusHolder)
        return false;
    return !m_filter.focusFolderId || d.folderId == *m_filter.focusFolderId;
}

// Walks positions that are already sorted, so the result needs no sort of its own. The keep test
// runs first and spares rejected phones the text search.
QList<DeviceItem> DeviceListCore::filterOrder(const std::function<bool(int)> &keep) const
{
    ensureOrder();
    QList<DeviceItem> out;
    out.reserve(m_devices.size());
    for (int i : m_order) {
        if (keep(i) && matchesSearch(i))
            out << m_devices.at(i);
    }
    return out;
}

const QList<DeviceItem> &DeviceListCore::rows() const
{
    if (!m_rows) {
        // A personal wall is usually a small part of the list: test membership first.
        m_rows = filterOrder([this](int i) { return passesRole(m_devices.at(i)); });
        m_rowIds.clear();
        m_rowIds.reserve(m_rows->size());
        for (const DeviceItem &d : std::as_const(*m_rows))
            m_rowIds << d.id;
    }
    return *m_rows;
}

const QList<qint64> &DeviceListCore::rowIds() const
{
    // Called for its side effect: it refills m_rowIds if the visible list was dropped.
    rows();
    return m_rowIds;
}

const QList<DeviceItem> &DeviceListCore::leasedDevices() const
{
    if (!m_leased) {
        QList<DeviceItem> out;
        for (const DeviceItem &d : m_devices) {
            if (!d.leaseIdle)
                out << d;
        }
        m_leased = out;
    }
    return *m_leased;
}

const QList<HolderCount> &DeviceListCore::holders() const
{
    if (!m_holders) {
        QList<HolderCount> out;
        // Maps a holder to its place in the result, so one pass counts them in order of first
        // appearance: A, B, A gives A 2, B 1.
        QHash<QString, int> at;
        for (const DeviceItem &d : leasedDevices()) {
            const QString key = holderKey(d);
            auto it = at.constFind(key);
            if (it == at.constEnd()) {
                at.insert(key, int(out.size()));
                out << HolderCount{key, 1};
            } else {
                ++out[*it].count;
            }
        }
        m_holders = out;
    }
    return *m_holders;
}

// Computed anew at each call. Folders are told apart by id, and the label comes from the first
// phone met in each.
QList<FolderCount> DeviceListCore::folders(const QString &holderKeyText) const
{
    QList<FolderCount> out;
    QHash<qint64, int> at;
    for (const DeviceItem &d : leasedDevices()) {
        if (holderKey(d) != holderKeyText)
            continue;
        auto it = at.constFind(d.folderId);
        if (it == at.constEnd()) {
            at.insert(d.folderId, int(out.size()));
            out << FolderCount{d.folderId, d.folderLabel.isEmpty() ? unfiledFolder : d.folderLabel, 1};
        } else {
            ++out[*it].count;
        }
    }
    return out;
}

// No folder id means the whole list, stored under kAllKey. The reference points into a hash that
// may move its entries when another folder is added, so use or copy it before asking for the next
// one.
const QList<DeviceItem> &DeviceListCore::devicesInGroup(std::optional<qint64> folderId) const
{
    const qint64 key = folderId ? *folderId : kAllKey;
    auto it = m_inGroup.find(key);
    if (it == m_inGroup.end()) {
        QList<DeviceItem> out;
        if (!folderId) {
            out = m_devices;
        } else {
            for (const DeviceItem &d : m_devices) {
                if (d.folderId == *folderId)
                    out << d;
            }
        }
        it = m_inGroup.insert(key, out);
    }
    return *it;
}

const QList<DeviceItem> &DeviceListCore::grantedDevices() const
{
    if (!m_granted) {
        QList<DeviceItem> out;
        for (const DeviceItem &d : m_devices) {
            if (!d.isShared && !d.authPeer.isEmpty())
                out << d;
        }
        m_granted = out;
    }
    return *m_granted;
}

const QList<DeviceItem> &DeviceListCore::receivedDevices() const
{
    if (!m_received) {
        QList<DeviceItem> out;
        for (const DeviceItem &d : m_devices) {
            if (d.isShared)
                out << d;
        }
        m_received = out;
    }
    return *m_received;
}

// Like devicesInGroup but searched and sorted, hence a separate cache that is dropped on each new
// query or sort key.
const QList<DeviceItem> &DeviceListCore::filteredGroupDevices(std::optional<qint64> folderId) const
{
    const qint64 key = folderId ? *folderId : kAllKey;
    auto it = m_filteredGroup.find(key);
    if (it == m_filteredGroup.end()) {
        const QList<DeviceItem> out = filterOrder(
            [this, folderId](int i) { return !folderId || m_devices.at(i).folderId == *folderId; });
        it = m_filteredGroup.insert(key, out);
    }
    return *it;
}

const QList<DeviceItem> &DeviceListCore::filteredAuthDevices(AuthLens lens) const
{
    auto it = m_filteredAuth.find(int(lens));
    if (it == m_filteredAuth.end()) {
        QList<DeviceItem> out;
        if (lens == AuthLens::granted) {
            // The same condition as in grantedDevices; the two must change together or the rail
            // and its filtered list would disagree.
            out = filterOrder([this](int i) {
                const DeviceItem &d = m_devices.at(i);
                return !d.isShared && !d.authPeer.isEmpty();
            });
        } else if (lens == AuthLens::received) {
            out = filterOrder([this](int i) { return m_devices.at(i).isShared; });
        }
        it = m_filteredAuth.insert(int(lens), out);
    }
    return *it;
}

// One pass counts all work groups at once; a group without idle phones has no entry and reads as
// 0.
int DeviceListCore::idleCount(qint64 opsGroupId) const
{
    if (!m_idleCounts) {
        QHash<qint64, int> counts;
        for (const DeviceItem &d : m_devices) {
            if (d.leaseIdle)
                ++counts[d.opsGroupId];
        }
        m_idleCounts = counts;
    }
    return m_idleCounts->value(opsGroupId, 0);
}

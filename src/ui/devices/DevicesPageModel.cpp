/*
 * Holds the state of the devices page and turns changes to it into signals that tell views what to
 * redraw. Session data, search text, filter fields and the sort choice go into DeviceListCore;
 * settleRows then compares the core's row ids with m_announcedIds, the ids last announced, and
 * emits the difference. The core must therefore be updated before settleRows runs. Toggles and the
 * marquee build a new set and pass it to setSelected or setOnWall, which compare it with the
 * stored set, store it and announce it; a changed selection also goes to the shell.
 */
#include "DevicesPageModel.h"

#include "common/AppContext.h"
#include "models/OpsWorkGroup.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"

#include <QSettings>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Closed intervals, so that a flat marquee still crosses the cards it passes over; two frames
// that merely touch do not.
bool overlaps(double a0, double a1, double b0, double b1)
{
    // A flat marquee at 50 against a card from 0 to 100 gives lo = hi = 50 and counts, since one
    // interval has no length. Cards 0 to 100 and 100 to 200 give lo = hi = 100, but neither is
    // flat, so they do not overlap.
    const double lo = std::max(a0, b0), hi = std::min(a1, b1);
    return lo < hi || (lo == hi && (a0 == a1 || b0 == b1));
}

bool crosses(const QRectF &a, const QRectF &b)
{
    return overlaps(a.left(), a.right(), b.left(), b.right()) &&
           overlaps(a.top(), a.bottom(), b.top(), b.bottom());
}

// The phones outside a longest increasing run of old positions (taken in the new order) are the
// fewest that moved. pos: for each phone both lists hold, in the new order, its old position.
QList<qint64> movedIds(const QList<qint64> &common, const std::vector<int> &pos)
{
    // Patience method: tails[k] = index into pos of the smallest tail of a run of length k+1.
    std::vector<int> tails, prev(pos.size(), -1);
    // Example: old order 1, 2, 3, 4 and new order 4, 1, 2, 3 give pos = 3, 0, 1, 2. The longest
    // run is 0, 1, 2, so only phone 4 is reported as moved.
    for (int i = 0; i < int(pos.size()); ++i) {
        // tails stays sorted by the positions it refers to, which is what makes the binary search
        // valid and the whole pass O(n log n).
        auto it = std::lower_bound(tails.begin(), tails.end(), pos[size_t(i)],
                                   [&pos](int t, int v) { return pos[size_t(t)] < v; });
        const int k = int(it - tails.begin());
        if (k > 0)
            prev[size_t(i)] = tails[size_t(k - 1)];
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<char> keep(pos.size(), 0);
    // tails.back() ends a longest run, and the prev links lead back through it to its first
    // element, whose prev is -1. With no common phones the loop starts at -1 and does nothing.
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = prev[size_t(i)])
        keep[size_t(i)] = 1;
    QList<qint64> moved;
    for (size_t i = 0; i < pos.size(); ++i) {
        if (!keep[i])
            moved << common.at(qsizetype(i));
    }
    return moved;
}

} // namespace

// The caller keeps ownership of session, nav and a given settings object, and each must stay alive
// while the model uses it.
DevicesPageModel::DevicesPageModel(SessionStore *session, ShellNav *nav, QSettings *settings, QObject *parent)
    : QObject(parent), m_session(session), m_nav(nav), m_settings(settings)
{
    qRegisterMetaType<RowsDelta>();
    if (!m_settings) {
        m_ownSettings = std::make_unique<QSettings>();
        m_settings = m_ownSettings.get();
    }
    // The raw value is kept even when it names no sort; sortKey() normalises it on reading.
    m_sortKeyRaw = m_settings->value(sortSettingKey, u"name"_s).toString();
    m_core.setSortKey(m_sortKeyRaw);
    bindSources();
    // The starting list counts as already announced, so later deltas are relative to it. A view
    // has to read rows() once itself before it follows rowsChanged.
    m_announcedIds = m_core.rowIds();
}

DevicesPageModel::DevicesPageModel(const AppContext &ctx, QSettings *settings, QObject *parent)
    : DevicesPageModel(ctx.session, ctx.nav, settings, parent)
{}

// Defined here because the header only forward-declares QSettings, and the unique_ptr needs the
// full type to delete it.
DevicesPageModel::~DevicesPageModel() = default;

void DevicesPageModel::bindSources()
{
    // Each source is read once and then followed. The starting devices go straight into the core,
    // because nobody can be connected to this object's signals during construction.
    if (m_session) {
        const auto readRole = [this] {
            setSourceRole(m_session->ticket() ? std::optional(m_session->ticket()->role) : std::nullopt);
        };
        readRole();
        m_core.setDevices(m_session->devices());
        m_opsGroups = m_session->opsGroups();
        connect(m_session, &SessionStore::ticketChanged, this, readRole);
        connect(m_session, &SessionStore::devicesChanged, this,
                [this] { setSourceDevices(m_session->devices()); });
        connect(m_session, &SessionStore::opsGroupsChanged, this,
                [this] { setSourceOpsGroups(m_session->opsGroups()); });
    }
    if (m_nav) {
        m_core.setSearchText(m_nav->deviceFilter());
        // Taken over once without a signal; from then on setSelected writes changes back to the
        // shell.
        m_selected = m_nav->selectedDeviceIds();
        connect(m_nav, &ShellNav::deviceFilterChanged, this, &DevicesPageModel::setSourceDeviceFilter);
    }
}

// ---- inputs

void DevicesPageModel::setSourceRole(std::optional<Role> role)
{
    // No ticket means no role, and then both isStaff() and isPersonal() answer false.
    if (role == m_role)
        return;
    m_role = role;
    m_core.setRole(role);
    emit fieldsChanged();
    settleRows(true);
}

void DevicesPageModel::setSourceDevices(const QList<DeviceItem> &devices)
{
    // The merge reports whether anything differs and which phones changed content; those ids let
    // settleRows report phones that kept their place but need a redraw.
    const DeviceListCore::Merge merge = m_core.setDevices(devices);
    if (merge.unchanged)
        return;
    emit railsChanged();
    settleRows(false, merge.changed);
}

void DevicesPageModel::setSourceOpsGroups(const QList<OpsWorkGroup> &groups)
{
    assign(m_opsGroups, groups);
}

void DevicesPageModel::setSourceDeviceFilter(const QString &text)
{
    const QString before = m_core.query();
    m_core.setSearchText(text);
    // The core's query decides, not the typed text: two texts that lead to the same query cause no
    // signals.
    if (m_core.query() == before)
        return;
    emit railsChanged();
    settleRows(true);
}

void DevicesPageModel::pushFilter()
{
    // Callers emit their own field signal before this runs, so a handler of that signal still
    // finds the old rows(). Code that needs the new list should wait for rowsChanged.
    m_core.setFilter(m_filter);
    settleRows(true);
}

void DevicesPageModel::settleRows(bool newResult, const QList<qint64> &changedIds)
{
    const QList<qint64> &ids = m_core.rowIds();
    RowsDelta delta;
    delta.newResult = newResult;
    if (ids != m_announcedIds) {
        // Both lists are keyed through the current list's positions: no sets of 10,000 to build.
        const qsizetype n = m_core.devices().size();
        // oldPos and listed are indexed by a phone's position in the current device list. A phone
        // that has left that list has no slot, and is caught as removed below because indexOf
        // gives a negative position.
        std::vector<int> oldPos(size_t(n), -1);
        for (int i = 0; i < m_announcedIds.size(); ++i) {
            const int at = m_core.indexOf(m_announcedIds.at(i));
            if (at >= 0)
                oldPos[size_t(at)] = i;
        }
        std::vector<char> listed(size_t(n), 0);
        QList<qint64> common;
        std::vector<int> pos;
        common.reserve(ids.size());
        pos.reserve(size_t(ids.size()));
        for (qint64 id : ids) {
            const int at = m_core.indexOf(id);
            // The visible rows are taken to be part of the core's device list, so this position is
            // used without a check.
            listed[size_t(at)] = 1;
            if (oldPos[size_t(at)] >= 0) {
                common << id;
                pos.push_back(oldPos[size_t(at)]);
            } else {
                delta.added << id;
            }
        }
        for (qint64 id : std::as_const(m_announcedIds)) {
            const int at = m_core.indexOf(id);
            if (at < 0 || !listed[size_t(at)])
                delta.removed << id;
        }
        delta.moved = movedIds(common, pos);
        // Newly added phones are left out here, as are hidden ones. A phone can be in both moved
        // and changed.
        for (qint64 id : changedIds) {
            const int at = m_core.indexOf(id);
            if (at >= 0 && listed[size_t(at)] && oldPos[size_t(at)] >= 0)
                delta.changed << id;
        }
    } else if (!changedIds.isEmpty()) {
        // Same ids in the same order: nothing was added, removed or moved, so only content changes
        // of visible phones are left to report.
        const QSet<qint64> listed(ids.cbegin(), ids.cend());
        for (qint64 id : changedIds) {
            if (listed.contains(id))
                delta.changed << id;
        }
    }
    // Stored before the signal goes out, so that a handler which changes the model again gets a
    // delta against this list and not against the previous one.
    m_announcedIds = ids;
    if (!delta.isEmpty())
        emit rowsChanged(delta);
}

// ---- fields

void DevicesPageModel::setSelected(const QSet<qint64> &ids)
{
    if (ids == m_selected)
        return;
    m_selected = ids;
    // The shell is updated before the signal, so handlers find the same selection in both places.
    if (m_nav)
        m_nav->setSelectedDeviceIds(m_selected);
    emit selectedChanged();
}

void DevicesPageModel::setOnWall(const QSet<qint64> &ids)
{
    if (ids == m_filter.onWall)
        return;
    // The wall is part of the filter, so a change to it can also change the visible rows and has
    // to go through pushFilter.
    m_filter.onWall = ids;
    emit onWallChanged();
    pushFilter();
}

void DevicesPageModel::setCellSize(CellSize size)
{
    assign(m_cellSize, size);
}
void DevicesPageModel::setLandscape(bool on)
{
    assign(m_landscape, on);
}
void DevicesPageModel::setShowTable(bool on)
{
    assign(m_showTable, on);
}

void DevicesPageModel::setBanner(const QString &text)
{
    if (text == m_banner)
        return;
    m_banner = text;
    emit bannerChanged(m_banner);
}

void DevicesPageModel::setPrompt(const std::optional<DevicePrompt> &prompt)
{
    const QString before = m_prompt ? m_prompt->id() : QString();
    const QString after = prompt ? prompt->id() : QString();
    m_prompt = prompt;
    if (before != after || m_prompt.has_value() != prompt.has_value())
        emit promptChanged();
}

void DevicesPageModel::setFocusFolderId(std::optional<qint64> id)
{
    if (id == m_filter.focusFolderId)
        return;
    m_filter.focusFolderId = id;
    emit fieldsChanged();
    pushFilter();
}

void DevicesPageModel::setExpandedAuthKinds(const QSet<AuthLens> &kinds)
{
    assign(m_expandedAuthKinds, kinds);
}
void DevicesPageModel::setAuthLens(AuthLens lens)
{
    assign(m_authLens, lens);
}

void DevicesPageModel::setStaffScope(StaffScope scope)
{
    if (scope == m_filter.staffScope)
        return;
    m_filter.staffScope = scope;
    emit fieldsChanged();
    pushFilter();
}

void DevicesPageModel::setFocusHolder(const std::optional<QString> &holder)
{
    if (holder == m_filter.focusHolder)
        return;
    m_filter.focusHolder = holder;
    emit fieldsChanged();
    pushFilter();
}

void DevicesPageModel::setFocusOpsGroupId(std::optional<qint64> id)
{
    if (id == m_filter.focusOpsGroupId)
        return;
    m_filter.focusOpsGroupId = id;
    emit fieldsChanged();
    pushFilter();
}

void DevicesPageModel::setPkgOpen(bool on)
{
    assign(m_pkgOpen, on);
}
void DevicesPageModel::setPkgTargets(const QList<qint64> &ids)
{
    assign(m_pkgTargets, ids);
}
void DevicesPageModel::setAppPickOpen(bool on)
{
    assign(m_appPickOpen, on);
}
void DevicesPageModel::setAppPickIds(const QList<qint64> &ids)
{
    assign(m_appPickIds, ids);
}
void DevicesPageModel::setAppPickPurpose(AppPickPurpose purpose)
{
    assign(m_appPickPurpose, purpose);
}
void DevicesPageModel::setMoveOpen(bool on)
{
    assign(m_moveOpen, on);
}
void DevicesPageModel::setNewWorkOpen(bool on)
{
    assign(m_newWorkOpen, on);
}
void DevicesPageModel::setNewWorkName(const QString &name)
{
    assign(m_newWorkName, name);
}
void DevicesPageModel::setSwitchOpen(bool on)
{
    assign(m_switchOpen, on);
}
void DevicesPageModel::setSwitchRandom(bool on)
{
    assign(m_switchRandom, on);
}
void DevicesPageModel::setSwitchCid(const QString &cid)
{
    assign(m_switchCid, cid);
}
void DevicesPageModel::setMultiPop(bool on)
{
    assign(m_multiPop, on);
}
void DevicesPageModel::setGridCols(int cols)
{
    // Clamped before the comparison: asking for 9 while the value is already 5 emits nothing.
    assign(m_gridCols, std::clamp(cols, 1, 5));
}
void DevicesPageModel::setGridRows(int rows)
{
    assign(m_gridRows, std::clamp(rows, 1, 4));
}
void DevicesPageModel::setInitConfirmOpen(bool on)
{
    assign(m_initConfirmOpen, on);
}
void DevicesPageModel::setSellConfirmOpen(bool on)
{
    assign(m_sellConfirmOpen, on);
}

// ---- sort

bool DevicesPageModel::sortByRemain() const
{
    const QString k = sortKey();
    return k == "remain"_L1 || k == "remainDesc"_L1;
}

bool DevicesPageModel::sortDesc() const
{
    const QString k = sortKey();
    return k == "nameDesc"_L1 || k == "remainDesc"_L1;
}

void DevicesPageModel::setSortDim(const QString &dimension)
{
    // Changes the dimension and keeps the direction: "nameDesc" becomes "remainDesc". Any
    // dimension other than "remain" means name.
    if (dimension == "remain"_L1)
        writeSort(sortDesc() ? u"remainDesc"_s : u"remain"_s);
    else
        writeSort(sortDesc() ? u"nameDesc"_s : u"name"_s);
}

void DevicesPageModel::toggleSortDir()
{
    if (sortByRemain())
        writeSort(sortDesc() ? u"remain"_s : u"remainDesc"_s);
    else
        writeSort(sortDesc() ? u"name"_s : u"nameDesc"_s);
}

void DevicesPageModel::writeSort(const QString &raw)
{
    // Written even when equal: a stored value that named no sort is replaced by a real one.
    // QSettings writes the file itself soon after, off this call's path.
    m_settings->setValue(sortSettingKey, raw);
    // Raw values are compared, so replacing a stored value that named no sort counts as a change
    // even if the resulting order is the same.
    if (raw == m_sortKeyRaw)
        return;
    m_sortKeyRaw = raw;
    m_core.setSortKey(raw);
    emit sortChanged();
    emit railsChanged();
    settleRows(true);
}

// ---- derived answers

std::optional<qint64> DevicesPageModel::inboxId() const
{
    // The first group of kind 0 is the inbox; without one there is no inbox and viewingInbox() is
    // false.
    for (const OpsWorkGroup &g : m_opsGroups) {
        if (g.kind == 0)
            return g.id;
    }
    return std::nullopt;
}

bool DevicesPageModel::viewingInbox() const
{
    const auto inbox = inboxId();
    return isStaff() && m_filter.staffScope == StaffScope::idle && m_filter.focusOpsGroupId && inbox &&
           *m_filter.focusOpsGroupId == *inbox;
}

bool DevicesPageModel::selectedAllIdle() const
{
    if (m_selected.isEmpty())
        return false;
    // Goes through the whole device list, so a selected phone that the filter hides still counts.
    for (const DeviceItem &d : m_core.devices()) {
        if (!d.leaseIdle && m_selected.contains(d.id))
            return false;
    }
    return true;
}

bool DevicesPageModel::allSelected() const
{
    const QList<qint64> &ids = m_core.rowIds();
    // An empty list answers false rather than true for want of a counterexample. Selected phones
    // outside the visible rows do not matter.
    if (ids.isEmpty())
        return false;
    for (qint64 id : ids) {
        if (!m_selected.contains(id))
            return false;
    }
    return true;
}

QList<qint64> DevicesPageModel::ownedSelection() const
{
    QList<qint64> out;
    // Selected phones hidden by the current filter are included.
    for (const DeviceItem &d : m_core.devices()) {
        if (!d.isShared && m_selected.contains(d.id))
            out << d.id;
    }
    return out;
}

// ---- selection and expansion

bool DevicesPageModel::isOnWall(qint64 id) const
{
    // Accounts that are not personal have no separate wall set: their selection is the wall.
    return isPersonal() ? m_filter.onWall.contains(id) : m_selected.contains(id);
}

void DevicesPageModel::toggleWall(qint64 id)
{
    if (!isPersonal()) {
        toggleBatch(id);
        return;
    }
    // Works on a copy because setOnWall compares with the stored set; editing that set directly
    // would make the change look like none and suppress the signals.
    QSet<qint64> wall = m_filter.onWall;
    if (wall.remove(id)) {
        setOnWall(wall);
        // A phone taken off the wall also leaves the selection, while putting one on the wall does
        // not select it.
        QSet<qint64> sel = m_selected;
        sel.remove(id);
        setSelected(sel);
    } else {
        wall.insert(id);
        setOnWall(wall);
    }
}

void DevicesPageModel::toggleBatch(qint64 id)
{
    QSet<qint64> sel = m_selected;
    if (!sel.remove(id))
        sel.insert(id);
    setSelected(sel);
}

void DevicesPageModel::toggleGroup(const QList<DeviceItem> &devices)
{
    QSet<qint64> ids;
    for (const DeviceItem &d : devices)
        ids.insert(d.id);
    if (ids.isEmpty())
        return;
    if (isPersonal()) {
        // The contains test asks for the whole group, so a partly chosen group is completed first.
        // With wall 1, 2 and group 2, 3 the first call gives 1, 2, 3 and the second leaves 1.
        if (!m_filter.onWall.contains(ids)) {
            setOnWall(m_filter.onWall | ids);
        } else {
            setOnWall(m_filter.onWall - ids);
            setSelected(m_selected - ids);
        }
        return;
    }
    if (!m_selected.contains(ids))
        setSelected(m_selected | ids);
    else
        setSelected(m_selected - ids);
}

void DevicesPageModel::toggleAll()
{
    const QList<qint64> &ids = m_core.rowIds();
    if (ids.isEmpty()) {
        setBanner(isPersonal() ? emptyWallText : nothingToTickText);
        return;
    }
    const QSet<qint64> visible(ids.cbegin(), ids.cend());
    // Only visible phones are switched. With 1 and 2 visible and 2 and 9 selected, the first call
    // selects 1, 2, 9 and the next leaves 9.
    setSelected(allSelected() ? m_selected - visible : m_selected | visible);
}

QString DevicesPageModel::groupKey(std::optional<qint64> folderId)
{
    // Folder ids become digits, so the word for all phones cannot collide with one.
    return folderId ? QString::number(*folderId) : u"all"_s;
}

bool DevicesPageModel::isGroupOpen(std::optional<qint64> folderId) const
{
    return m_expandedGroupIds.contains(groupKey(folderId));
}

void DevicesPageModel::toggleGroupOpen(std::optional<qint64> folderId)
{
    const QString key = groupKey(folderId);
    // remove() returns false when the key was absent, which makes the pair a toggle.
    if (!m_expandedGroupIds.remove(key))
        m_expandedGroupIds.insert(key);
    emit fieldsChanged();
}

std::optional<QSet<qint64>> DevicesPageModel::marqueeSelection(const QHash<qint64, QRectF> &cardFrames,
                                                               const QRectF &rect, bool additive,
                                                               const QSet<qint64> &selected)
{
    // A drag up or to the left gives a negative width or height; normalising makes the size test
    // and the crossing test work in all directions.
    const QRectF r = rect.normalized();
    // Both sides must be small: 4 by 5 is ignored, while a flat 200 by 0 drag counts.
    if (r.width() <= 6 && r.height() <= 6)
        return std::nullopt;
    QSet<qint64> hits;
    for (auto it = cardFrames.cbegin(); it != cardFrames.cend(); ++it) {
        if (crosses(it.value().normalized(), r))
            hits.insert(it.key());
    }
    // A drag that hits no card returns an empty set when not additive, which clears the selection;
    // nullopt instead leaves it as it was.
    return additive ? selected | hits : hits;
}

void DevicesPageModel::applyMarquee(const QHash<qint64, QRectF> &cardFrames, const QRectF &rect,
                                    bool additive)
{
    if (auto next = marqueeSelection(cardFrames, rect, additive, m_selected))
        setSelected(*next);
}

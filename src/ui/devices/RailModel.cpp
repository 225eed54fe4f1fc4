/*
 * Flattens the page's blocks of phones into one list for the rail and keeps it current with small
 * changes instead of resets, so a view can keep its scroll position and indexes. A row holds just
 * its kind, block and device id plus a note flag; titles, counts and open states are looked up
 * when asked for. Signals from the page, or new groups, lead to sync(), which builds the wanted
 * list and edits the present one towards it. That comparison relies on the rows being distinct.
 */
#include "RailModel.h"

#include "DevicesPageModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// The block is part of the key because a phone can stand both under all phones and in its folder.
// The note flag is left out, which costs at most a collision.
size_t qHash(const RailModel::Row &row, size_t seed) noexcept
{
    return qHashMulti(seed, int(row.kind), row.block, row.id);
}

RailModel::RailModel(DevicesPageModel *page, QObject *parent) : QAbstractListModel(parent), m_page(page)
{
    // Filled without insert signals, since no view can be attached during construction.
    m_rows = build();
    reindex();
    connect(page, &DevicesPageModel::railsChanged, this, &RailModel::sync);
    connect(page, &DevicesPageModel::fieldsChanged, this, &RailModel::sync);
    connect(page, &DevicesPageModel::sortChanged, this, &RailModel::sync);
    // Checks and highlights only: the rows stay as they are.
    const auto repaint = [this] {
        // An empty list has no first and last index to report.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    };
    connect(page, &DevicesPageModel::onWallChanged, this, repaint);
    connect(page, &DevicesPageModel::selectedChanged, this, repaint);
}

void RailModel::setGroups(const QList<DeviceGroup> &groups)
{
    if (groups == m_groups)
        return;
    m_groups = groups;
    sync();
}

// Folder ids and the special block values share one number range, so a folder id must not equal
// one of the constants.
std::optional<qint64> RailModel::folderOf(qint64 block)
{
    return block == allBlock ? std::nullopt : std::optional<qint64>(block);
}

AuthLens RailModel::lensOf(qint64 block)
{
    return block == grantedBlock    ? AuthLens::granted
           : block == receivedBlock ? AuthLens::received
                                    : AuthLens::none;
}

// The reverse of lensOf() for granted and received. Do not pass none: it would come out as the
// received block.
qint64 RailModel::blockOf(AuthLens lens)
{
    return lens == AuthLens::granted ? grantedBlock : receivedBlock;
}

int RailModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// The display role is the sole role answered. A phone the page no longer knows gives an empty
// value.
QVariant RailModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole)
        return {};
    const Row &r = m_rows.at(index.row());
    switch (r.kind) {
    case Kind::header:
    case Kind::authHeader:
        return title(r);
    case Kind::caption:
        return u"授权"_s;
    case Kind::empty:
        return u"这一组还没有设备"_s;
    case Kind::authEmpty:
        return r.block == grantedBlock ? u"还没有授权给别人"_s : u"还没有别人授权给你"_s;
    case Kind::device:
        if (const DeviceItem *d = m_page->core().device(r.id))
            return d->name;
        return {};
    }
    return {};
}

QString RailModel::title(const Row &row) const
{
    if (row.kind == Kind::authHeader)
        return row.block == grantedBlock ? u"我授权的"_s : u"授权给我"_s;
    if (row.block == allBlock)
        return allTitle;
    for (const DeviceGroup &g : m_groups) {
        if (g.id == row.block)
            return g.name;
    }
    return {};
}

// These totals come from other sources than the rows in build(), which use the filtered lists, so
// the number need not match the rows shown beneath the header.
int RailModel::count(const Row &row) const
{
    if (row.kind == Kind::authHeader)
        return int(row.block == grantedBlock ? m_page->grantedDevices().size()
                                             : m_page->receivedDevices().size());
    if (row.block == allBlock)
        return int(m_page->devices().size());
    for (const DeviceGroup &g : m_groups) {
        if (g.id == row.block)
            return int(g.count);
    }
    return 0;
}

// Returns a reference to the page's own list, so use it at once and do not keep it across page
// changes. For folders this is not the filtered list that build() shows.
const QList<DeviceItem> &RailModel::checkGroup(const Row &row) const
{
    if (row.kind == Kind::authHeader)
        return m_page->filteredAuthDevices(lensOf(row.block));
    return m_page->devicesInGroup(folderOf(row.block));
}

// A folder is highlighted only while no grant lens is chosen, so a folder and a grant header are
// not lit together.
bool RailModel::active(const Row &row) const
{
    if (row.kind == Kind::authHeader)
        return m_page->authLens() == lensOf(row.block);
    return m_page->authLens() == AuthLens::none && m_page->focusFolderId() == folderOf(row.block);
}

bool RailModel::open(const Row &row) const
{
    if (row.kind == Kind::authHeader)
        return m_page->isAuthOpen(lensOf(row.block));
    return m_page->isGroupOpen(folderOf(row.block));
}

// A closed block adds its header alone; an open one adds its phones, or a single placeholder if it
// has none. An open folder with two phones thus gives 3 rows, an empty open one 2.
QList<RailModel::Row> RailModel::build() const
{
    QList<Row> out;
    const auto devicesOf = [&](qint64 block, const QList<DeviceItem> &list, Kind emptyKind) {
        if (list.isEmpty()) {
            out << Row{emptyKind, block, 0, false};
            return;
        }
        for (const DeviceItem &d : list)
            out << Row{Kind::device, block, d.id, !d.authPeer.isEmpty() || d.isShared};
    };
    const auto folder = [&](qint64 block) {
        out << Row{Kind::header, block, 0, false};
        if (m_page->isGroupOpen(folderOf(block)))
            devicesOf(block, m_page->filteredGroupDevices(folderOf(block)), Kind::empty);
    };
    folder(allBlock);
    for (const DeviceGroup &g : m_groups)
        folder(g.id);
    out << Row{Kind::caption, allBlock, 0, false};
    for (AuthLens lens : {AuthLens::granted, AuthLens::received}) {
        const qint64 block = blockOf(lens);
        out << Row{Kind::authHeader, block, 0, false};
        if (m_page->isAuthOpen(lens))
            devicesOf(block, m_page->filteredAuthDevices(lens), Kind::authEmpty);
    }
    return out;
}

// Needed after each structural change, because sync() asks this map which rows are present.
void RailModel::reindex()
{
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_index.insert(m_rows.at(i), i);
}

// Brings the rows to the page's state: removals in contiguous runs, one reorder of the rows both
// lists hold (if their order changed), insertions at their places, then a repaint.
void RailModel::sync()
{
    const QList<Row> next = build();
    // Equal rows can still have new names, counts or open arrows, so the view is told to repaint.
    if (next == m_rows) {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    // Counts structural changes, not plain repaints.
    ++m_rebuilds;
    QHash<Row, int> nextIndex;
    nextIndex.reserve(next.size());
    for (int i = 0; i < next.size(); ++i)
        nextIndex.insert(next.at(i), i);

    QList<int> gone;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!nextIndex.contains(m_rows.at(i)))
            gone << i;
    }
    // Works from the bottom up so that removing one run does not shift the positions still to
    // come. With 2, 3 and 7 gone, it removes 7 first and then 2 to 3 in one step.
    for (int i = int(gone.size()) - 1; i >= 0;) {
        int hi = gone.at(i), lo = hi;
        while (i - 1 >= 0 && gone.at(i - 1) == lo - 1)
            lo = gone.at(--i);
        --i;
        beginRemoveRows({}, lo, hi);
        m_rows.remove(lo, hi - lo + 1);
        endRemoveRows();
    }
    reindex();

    // The surviving rows in their new order. After the removals this holds the same rows as
    // m_rows, so a difference can only be one of order.
    QList<Row> kept;
    kept.reserve(m_rows.size());
    for (const Row &r : next) {
        if (m_index.contains(r))
            kept << r;
    }
    if (kept != m_rows) {
        emit layoutAboutToBeChanged();
        QHash<Row, int> keptIndex;
        keptIndex.reserve(kept.size());
        for (int i = 0; i < kept.size(); ++i)
            keptIndex.insert(kept.at(i), i);
        // The new positions must be worked out before m_rows is replaced, since the old list tells
        // which row each persistent index meant. Skipping this would leave the view's current row
        // or selection on other rows.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &ix : before)
            after << index(keptIndex.value(m_rows.at(ix.row())));
        m_rows = kept;
        changePersistentIndexList(before, after);
        reindex();
        emit layoutChanged();
    }

    // The survivors are now in their final order, so going forward each new run can go in at its
    // position in the target list. From A, D to A, B, C, D, the run 1 to 2 is inserted in one
    // step. The index map is not updated meanwhile, which is fine because only membership is asked
    // of it.
    int p = 0;
    while (p < next.size()) {
        if (m_index.contains(next.at(p))) {
            ++p;
            continue;
        }
        int q = p;
        while (q + 1 < next.size() && !m_index.contains(next.at(q + 1)))
            ++q;
        beginInsertRows({}, p, q);
        for (int k = p; k <= q; ++k)
            m_rows.insert(k, next.at(k));
        endInsertRows();
        p = q + 1;
    }
    // Insertions have moved later rows, so the map is rebuilt, and the repaint then covers
    // survivors whose details changed.
    reindex();
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

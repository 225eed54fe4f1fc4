/*
 * Presents the page's visible phones as a flat table for item views. It works on its own copy of
 * the rows, because a view must be told of each structural change around the moment it happens,
 * while the page's list has already changed when rowsChanged arrives. onRowsChanged replays the
 * difference on the copy step by step, and m_rowOf, the map from id to line, is rebuilt after each
 * of those steps since the next one looks lines up in it. Selection is not copied: it is read from
 * the page whenever a cell is asked for.
 */
#include "DeviceTableModel.h"

#include "DevicesPageModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

DeviceTableModel::DeviceTableModel(DevicesPageModel *page, QObject *parent)
    : QAbstractTableModel(parent), m_page(page), m_rows(page->rows())
{
    reindex();
    connect(page, &DevicesPageModel::rowsChanged, this, &DeviceTableModel::onRowsChanged);
    connect(page, &DevicesPageModel::selectedChanged, this, &DeviceTableModel::onSelectedChanged);
}

void DeviceTableModel::reindex()
{
    m_rowOf.clear();
    m_rowOf.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowOf.insert(m_rows.at(i).id, i);
}

int DeviceTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a question about children of a cell, and a table has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DeviceTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

int DeviceTableModel::columnWidth(int column)
{
    static constexpr int widths[columnCount_] = {28, 72, 64, 88, 100, 160, 8, 140};
    return column >= 0 && column < columnCount_ ? widths[column] : 0;
}

// The three custom roles answer in whichever column they are asked, so a delegate can query them
// from any cell; the check state and tooltip belong to the check column alone.
QVariant DeviceTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DeviceItem &d = m_rows.at(index.row());
    switch (role) {
    case DeviceIdRole:
        return d.id;
    case SelectedRole:
        return m_page->selected().contains(d.id);
    case ProbeFaultRole:
        return d.isProbeConfirmed();
    case Qt::CheckStateRole:
        if (index.column() == checkCol)
            return m_page->selected().contains(d.id) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ToolTipRole:
        if (index.column() == checkCol)
            return u"批量命令勾选"_s;
        return {};
    case Qt::DisplayRole:
        switch (index.column()) {
        case idCol:
            return QString(u"#"_s + QString::number(d.id));
        case probeCol:
            return d.isProbeConfirmed() ? u"异常"_s : u"正常"_s;
        case leaseCol:
            return d.daysLeftLabel();
        case roomCol:
            return d.roomLabel();
        case nameCol:
            return d.name;
        default:
            return {};
        }
    default:
        return {};
    }
}

// Emits nothing itself; the view is refreshed by onSelectedChanged once the page announces the
// selection.
bool DeviceTableModel::setData(const QModelIndex &index, const QVariant &, int role)
{
    // Whichever value the box was switched to, the phone's membership flips.
    if (!index.isValid() || index.column() != checkCol || role != Qt::CheckStateRole)
        return false;
    m_page->toggleBatch(m_rows.at(index.row()).id);
    return true;
}

Qt::ItemFlags DeviceTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Cells are enabled but not selectable, so choosing phones goes through the check box and not
    // through the view's own selection.
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.column() == checkCol)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case idCol:
        return u"ID"_s;
    case probeCol:
        return u"探测"_s;
    case leaseCol:
        return u"租约"_s;
    case roomCol:
        return u"机房"_s;
    case nameCol:
        return u"名称"_s;
    case actionsCol:
        return u"操作"_s;
    default:
        return QString();
    }
}

// Just personal accounts get extra entries, and a phone shared to the account lacks the switch
// entry.
QList<DeviceTableModel::Extra> DeviceTableModel::menuExtras(bool isPersonal, bool isShared)
{
    QList<Extra> out;
    if (!isPersonal)
        return out;
    out << Extra{kMoveGroup, u"folder"_s};
    if (!isShared)
        out << Extra{kBuySwitch, u"arrow.triangle.swap"_s};
    return out;
}

void DeviceTableModel::onSelectedChanged()
{
    // Without lines the last row would be -1 and the range invalid.
    if (m_rows.isEmpty())
        return;
    emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount_ - 1),
                     {Qt::CheckStateRole, SelectedRole});
}

// Brings the lines to the page's list in four steps, each announced to the view: removals (in
// contiguous runs), one reorder of the phones both lists hold, insertions at their new places,
// then the changed lines.
void DeviceTableModel::onRowsChanged(const RowsDelta &delta)
{
    const QList<DeviceItem> &next = m_page->rows();

    if (!delta.removed.isEmpty()) {
        QList<int> gone;
        gone.reserve(delta.removed.size());
        for (qint64 id : delta.removed) {
            const int r = m_rowOf.value(id, -1);
            if (r >= 0)
                gone << r;
        }
        std::sort(gone.begin(), gone.end(), std::greater<int>());
        int i = 0;
        while (i < gone.size()) {
            int hi = gone.at(i), lo = hi;
            while (i + 1 < gone.size() && gone.at(i + 1) == lo - 1)
                lo = gone.at(++i);
            ++i;
            beginRemoveRows({}, lo, hi);
            m_rows.remove(lo, hi - lo + 1);
            endRemoveRows();
        }
        reindex();
    }

    // The kept phones in their new order.
    QSet<qint64> added(delta.added.cbegin(), delta.added.cend());
    if (!delta.moved.isEmpty()) {
        QList<DeviceItem> kept;
        kept.reserve(m_rows.size());
        for (const DeviceItem &d : next) {
            // Takes the old copy of the record, not the new one: this step only reorders, and new
            // contents arrive at the end.
            if (!added.contains(d.id) && m_rowOf.contains(d.id))
                kept << m_rows.at(m_rowOf.value(d.id));
        }
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Read after the announcement, which is when views store their selection and current cell
        // as persistent indexes, and before m_rows is replaced, as the old lines are needed to
        // find the ids.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        QHash<qint64, int> newRow;
        newRow.reserve(kept.size());
        for (int i = 0; i < kept.size(); ++i)
            newRow.insert(kept.at(i).id, i);
        for (const QModelIndex &ix : before) {
            const qint64 id = m_rows.at(ix.row()).id;
            after << index(newRow.value(id), ix.column());
        }
        m_rows = kept;
        changePersistentIndexList(before, after);
        reindex();
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    if (!added.isEmpty()) {
        int p = 0;
        // Runs go in from the top down, so all lines before p are already final and a place in the
        // page's list is also the right line here. With A, C held and A, B, C, D wanted, B goes in
        // at 1 and then D at 3.
        while (p < next.size()) {
            if (!added.contains(next.at(p).id)) {
                ++p;
                continue;
            }
            int q = p;
            while (q + 1 < next.size() && added.contains(next.at(q + 1).id))
                ++q;
            beginInsertRows({}, p, q);
            for (int k = p; k <= q; ++k)
                m_rows.insert(k, next.at(k));
            endInsertRows();
            p = q + 1;
        }
        reindex();
    }

    // Records follow the page (changed phones, and any copy that went stale). Lines that do not
    // line up with the page's list any more mean an announcement was missed: start over.
    bool aligned = m_rows.size() == next.size();
    for (int i = 0; aligned && i < next.size(); ++i)
        aligned = m_rows.at(i).id == next.at(i).id;
    if (!aligned) {
        beginResetModel();
        m_rows = next;
        reindex();
        endResetModel();
        return;
    }
    // The ids line up one by one, so m_rowOf stays right and no structural signal is needed.
    m_rows = next;
    for (qint64 id : delta.changed) {
        // A changed phone that is not among the visible lines is skipped.
        const int r = m_rowOf.value(id, -1);
        if (r >= 0)
            emit dataChanged(index(r, 0), index(r, columnCount_ - 1));
    }
}

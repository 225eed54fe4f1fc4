// What the taps of the left rails do to the page record: folder and grant blocks, the wall
// actions, and the staff rail's scope, customer, folder and work-group rows.
#include "DevicesPageModel.h"

#include "models/OpsWorkGroup.h"

using namespace Qt::StringLiterals;

// Opens or closes one grant block and leaves the others alone. QSet::remove returns false when the
// lens was not in the set, so that single call both closes an open block and detects a closed one.
void DevicesPageModel::toggleAuthOpen(AuthLens lens)
{
    QSet<AuthLens> kinds = m_expandedAuthKinds;
    if (!kinds.remove(lens))
        kinds.insert(lens);
    setExpandedAuthKinds(kinds);
}

void DevicesPageModel::tapFolderTitle(std::optional<qint64> folderId)
{
    // Folder focus and grant lens exclude each other: this tap clears the lens, tapAuthTitle
    // clears the folder.
    setAuthLens(AuthLens::none);
    setFocusFolderId(folderId);
    // A title opens a closed block and never closes an open one.
    if (!isGroupOpen(folderId))
        toggleGroupOpen(folderId);
}

void DevicesPageModel::tapAuthTitle(AuthLens lens)
{
    setAuthLens(lens);
    setFocusFolderId(std::nullopt);
    if (!isAuthOpen(lens))
        toggleAuthOpen(lens);
}

void DevicesPageModel::wallSelectAll()
{
    QSet<qint64> ids;
    for (const DeviceItem &d : devices())
        ids.insert(d.id);
    if (ids.isEmpty()) {
        setBanner(u"暂无设备"_s);
        return;
    }
    // A superset test: with phones {1, 2}, a wall of {1} fails it and becomes {1, 2}, while a wall
    // of {1, 2} passes and the tap clears it.
    if (!m_filter.onWall.contains(ids)) {
        const qsizetype n = ids.size();
        setOnWall(ids);
        if (!isGroupOpen(std::nullopt))
            toggleGroupOpen(std::nullopt);
        setBanner(u"已上墙 "_s + QString::number(n) + u" 台"_s);
        return;
    }
    setOnWall({});
    setSelected({});
    setBanner(u"已取消全部上墙"_s);
}

void DevicesPageModel::wallInvert()
{
    QSet<qint64> ids;
    for (const DeviceItem &d : devices())
        ids.insert(d.id);
    if (ids.isEmpty()) {
        setBanner(u"暂无设备"_s);
        return;
    }
    // The old set is kept to find the phones that leave the wall, since only those lose their
    // selection. With phones {1, 2, 3} and a wall of {1, 9}, next becomes {2, 3, 9} and left is
    // {1}; 9 stays because it is not among the listed phones.
    const QSet<qint64> before = m_filter.onWall;
    QSet<qint64> next = before;
    for (qint64 id : std::as_const(ids)) {
        if (!next.remove(id))
            next.insert(id);
    }
    const QSet<qint64> left = before - next;
    setOnWall(next);
    setSelected(m_selected - left);
    setBanner(next.isEmpty() ? u"上墙已清空"_s : u"已上墙 "_s + QString::number(next.size()) + u" 台"_s);
}

void DevicesPageModel::tapStaffScope(StaffScope scope)
{
    setStaffScope(scope);
    setSelected({});
    // Idle scope needs a focused work group, so the inbox stands in when there is none; an earlier
    // focus is kept.
    if (scope == StaffScope::idle && !focusOpsGroupId())
        setFocusOpsGroupId(inboxId());
}

void DevicesPageModel::tapAllLeased()
{
    setFocusHolder(std::nullopt);
    setFocusFolderId(std::nullopt);
}

void DevicesPageModel::tapCustomer(const QString &holderKey)
{
    setFocusHolder(holderKey);
    // The focused folder was picked under the previous customer, so it is dropped with the change.
    setFocusFolderId(std::nullopt);
}

void DevicesPageModel::tapCustomerFolder(qint64 folderId)
{
    setFocusFolderId(folderId);
}

void DevicesPageModel::tapWorkGroup(qint64 groupId)
{
    setFocusOpsGroupId(groupId);
    setSelected({});
}

void DevicesPageModel::tapNewWorkGroup()
{
    // Emptied before the flag is raised, because the sheet takes its starting text from this field
    // when it is built.
    setNewWorkName(QString());
    setNewWorkOpen(true);
}

DevicesPageModel::TreeCheck DevicesPageModel::treeCheck(const QList<DeviceItem> &group,
                                                        const QSet<qint64> &checkSet)
{
    int in = 0;
    for (const DeviceItem &d : group) {
        if (checkSet.contains(d.id))
            ++in;
    }
    // For a group of 3 phones, 3 hits give on, 1 or 2 give partial and 0 gives neither. An empty
    // group is neither, although 0 == 0 would otherwise count as full.
    TreeCheck c;
    c.on = !group.isEmpty() && in == group.size();
    c.partial = !c.on && in > 0;
    return c;
}

#pragma once

#include "DeviceListCore.h"
#include "DevicesPageTypes.h"
#include "sheets/DevicePrompt.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <memory>
#include <optional>

class QSettings;
class SessionStore;
class ShellNav;
struct AppContext;
struct OpsWorkGroup;

// The one record of the devices page that both of its sides read and write: the list side (rows,
// rails, wall, table) and the command side (command row, sheets, alerts). One per page visit, no
// widgets. Its inputs come from the session store (ticket role, phones, work groups) and the
// shell's navigation state (search text, shared selection); only the sort choice persists, under
// "wall-sort" in the given settings.
//
// The list logic lives in a memoised core (DeviceListCore): rows() and the rail lists are filtered
// from a sort order computed once per list or sort change. Whenever the visible list changes the
// model announces which phones were added, removed, moved or changed, so views touch only those.
//
// selected starts from the shell's selectedDeviceIds and every change is written back there.
// GUI thread only.
class DevicesPageModel : public QObject
{
    Q_OBJECT
public:
    // session and nav may be null (tests, gallery): then the inputs are fed through the
    // setSource... calls. settings null: the application's settings.
    DevicesPageModel(SessionStore *session, ShellNav *nav, QSettings *settings = nullptr,
                     QObject *parent = nullptr);
    DevicesPageModel(const AppContext &ctx, QSettings *settings = nullptr, QObject *parent = nullptr);
    ~DevicesPageModel() override;

    SessionStore *session() const { return m_session; }
    ShellNav *nav() const { return m_nav; }
    const DeviceListCore &core() const { return m_core; }

    // ---- inputs, normally bound to the session store and the shell
    void setSourceRole(std::optional<Role> role);
    void setSourceDevices(const QList<DeviceItem> &devices);
    void setSourceOpsGroups(const QList<OpsWorkGroup> &groups);
    void setSourceDeviceFilter(const QString &text);

    const QList<DeviceItem> &devices() const { return m_core.devices(); }
    const QList<OpsWorkGroup> &opsGroups() const { return m_opsGroups; }

    // ---- fields
    const QSet<qint64> &selected() const { return m_selected; }
    void setSelected(const QSet<qint64> &ids);
    const QSet<qint64> &onWall() const { return m_filter.onWall; }
    void setOnWall(const QSet<qint64> &ids);
    CellSize cellSize() const { return m_cellSize; }
    void setCellSize(CellSize size);
    bool landscape() const { return m_landscape; }
    void setLandscape(bool on);
    bool showTable() const { return m_showTable; }
    void setShowTable(bool on);
    const QString &banner() const { return m_banner; }
    void setBanner(const QString &text);
    const std::optional<DevicePrompt> &prompt() const { return m_prompt; }
    void setPrompt(const std::optional<DevicePrompt> &prompt);

    std::optional<qint64> focusFolderId() const { return m_filter.focusFolderId; }
    void setFocusFolderId(std::optional<qint64> id);
    const QSet<QString> &expandedGroupIds() const { return m_expandedGroupIds; }
    const QSet<AuthLens> &expandedAuthKinds() const { return m_expandedAuthKinds; }
    void setExpandedAuthKinds(const QSet<AuthLens> &kinds);
    AuthLens authLens() const { return m_authLens; }
    void setAuthLens(AuthLens lens);
    StaffScope staffScope() const { return m_filter.staffScope; }
    void setStaffScope(StaffScope scope);
    const std::optional<QString> &focusHolder() const { return m_filter.focusHolder; }
    void setFocusHolder(const std::optional<QString> &holder);
    std::optional<qint64> focusOpsGroupId() const { return m_filter.focusOpsGroupId; }
    void setFocusOpsGroupId(std::optional<qint64> id);

    // Command-side fields: sheets, alerts and their inputs.
    bool pkgOpen() const { return m_pkgOpen; }
    void setPkgOpen(bool on);
    const QList<qint64> &pkgTargets() const { return m_pkgTargets; }
    void setPkgTargets(const QList<qint64> &ids);
    bool appPickOpen() const { return m_appPickOpen; }
    void setAppPickOpen(bool on);
    const QList<qint64> &appPickIds() const { return m_appPickIds; }
    void setAppPickIds(const QList<qint64> &ids);
    AppPickPurpose appPickPurpose() const { return m_appPickPurpose; }
    void setAppPickPurpose(AppPickPurpose purpose);
    bool moveOpen() const { return m_moveOpen; }
    void setMoveOpen(bool on);
    bool newWorkOpen() const { return m_newWorkOpen; }
    void setNewWorkOpen(bool on);
    const QString &newWorkName() const { return m_newWorkName; }
    void setNewWorkName(const QString &name);
    bool switchOpen() const { return m_switchOpen; }
    void setSwitchOpen(bool on);
    bool switchRandom() const { return m_switchRandom; }
    void setSwitchRandom(bool on);
    const QString &switchCid() const { return m_switchCid; }
    void setSwitchCid(const QString &cid);
    bool multiPop() const { return m_multiPop; }
    void setMultiPop(bool on);
    int gridCols() const { return m_gridCols; }
    void setGridCols(int cols); // held to 1..5
    int gridRows() const { return m_gridRows; }
    void setGridRows(int rows); // held to 1..4
    bool initConfirmOpen() const { return m_initConfirmOpen; }
    void setInitConfirmOpen(bool on);
    bool sellConfirmOpen() const { return m_sellConfirmOpen; }
    void setSellConfirmOpen(bool on);

    // ---- the persisted sort ("wall-sort")
    const QString &sortKeyRaw() const { return m_sortKeyRaw; }
    QString sortKey() const { return DeviceListCore::normalizedSortKey(m_sortKeyRaw); }
    bool sortByRemain() const;
    bool sortDesc() const;
    void setSortDim(const QString &dimension);
    void toggleSortDir();

    // ---- derived answers
    bool isStaff() const { return m_role == Role::staff; }
    bool isPersonal() const { return m_role == Role::personal; }
    std::optional<qint64> inboxId() const;
    bool viewingInbox() const;
    // Ids not in the list are ignored: a non-empty selection of unlisted ids answers true.
    bool selectedAllIdle() const;
    bool allSelected() const;
    // Selected phones not shared to the account, in list order; unlisted ids are left out.
    QList<qint64> ownedSelection() const;

    // ---- the visible list and the rails
    const QList<DeviceItem> &rows() const { return m_core.rows(); }
    const QList<DeviceItem> &leasedDevices() const { return m_core.leasedDevices(); }
    const QList<HolderCount> &holders() const { return m_core.holders(); }
    QList<FolderCount> folders(const QString &holderKey) const { return m_core.folders(holderKey); }
    const QList<DeviceItem> &devicesInGroup(std::optional<qint64> id) const
    {
        return m_core.devicesInGroup(id);
    }
    const QList<DeviceItem> &grantedDevices() const { return m_core.grantedDevices(); }
    const QList<DeviceItem> &receivedDevices() const { return m_core.receivedDevices(); }
    const QList<DeviceItem> &filteredGroupDevices(std::optional<qint64> id) const
    {
        return m_core.filteredGroupDevices(id);
    }
    const QList<DeviceItem> &filteredAuthDevices(AuthLens lens) const
    {
        return m_core.filteredAuthDevices(lens);
    }
    int idleCount(qint64 opsGroupId) const { return m_core.idleCount(opsGroupId); }

    // ---- selection and expansion
    bool isOnWall(qint64 id) const;
    void toggleWall(qint64 id);
    void toggleBatch(qint64 id);
    void toggleGroup(const QList<DeviceItem> &devices);
    void toggleAll();
    bool isGroupOpen(std::optional<qint64> folderId) const;
    void toggleGroupOpen(std::optional<qint64> folderId);

    // ---- rail taps (DevicesPageModelRails.cpp)
    bool isAuthOpen(AuthLens lens) const { return m_expandedAuthKinds.contains(lens); }
    void toggleAuthOpen(AuthLens lens);
    // A folder title (none: all phones): clears the lens, focuses the folder, opens a closed block.
    void tapFolderTitle(std::optional<qint64> folderId);
    // A grant block title: chooses the lens, clears the folder focus, opens a closed block.
    void tapAuthTitle(AuthLens lens);
    // Every phone of the account onto the wall, or all off when all were on.
    void wallSelectAll();
    void wallInvert();
    void tapStaffScope(StaffScope scope);
    void tapAllLeased();
    void tapCustomer(const QString &holderKey);
    void tapCustomerFolder(qint64 folderId);
    void tapWorkGroup(qint64 groupId);
    void tapNewWorkGroup();
    // The tri-state check of a group over a check set: on (all of a non-empty group), partial.
    struct TreeCheck
    {
        bool on = false;
        bool partial = false;
        bool operator==(const TreeCheck &) const = default;
    };
    static TreeCheck treeCheck(const QList<DeviceItem> &group, const QSet<qint64> &checkSet);
    // onWall for a personal account, selected otherwise.
    const QSet<qint64> &checkSet() const { return isPersonal() ? m_filter.onWall : m_selected; }

    // The wall's marquee: the new selection when a drag ended with this rectangle, or none when
    // the rectangle is no wider and no taller than 6 points.
    static std::optional<QSet<qint64>> marqueeSelection(const QHash<qint64, QRectF> &cardFrames,
                                                        const QRectF &rect, bool additive,
                                                        const QSet<qint64> &selected);
    void applyMarquee(const QHash<qint64, QRectF> &cardFrames, const QRectF &rect, bool additive);

    static inline const QString sortSettingKey = QStringLiteral("wall-sort");
    static inline const QString emptyWallText = QStringLiteral("请先在左侧勾选设备以上墙");
    static inline const QString nothingToTickText = QStringLiteral("当前没有可勾选设备");
    static QString groupKey(std::optional<qint64> folderId);

signals:
    // The visible list changed; delta names the phones concerned.
    void rowsChanged(const RowsDelta &delta);
    // The rail lists (groupings, counts, filtered rail blocks) may have changed.
    void railsChanged();
    void selectedChanged();
    void onWallChanged();
    void bannerChanged(const QString &text);
    void promptChanged();
    void sortChanged();
    // Role, work groups or any other field: views re-read what they show.
    void fieldsChanged();

private:
    void bindSources();
    void setRoleInternal(std::optional<Role> role);
    void writeSort(const QString &raw);
    void pushFilter();
    // Recomputes the visible list when an input changed and announces the difference. newResult:
    // the input was the query (search, filter, sort, role), not the phones themselves.
    void settleRows(bool newResult, const QList<qint64> &changedIds = {});
    template <typename T> void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit fieldsChanged();
    }

    SessionStore *m_session = nullptr;
    ShellNav *m_nav = nullptr;
    QSettings *m_settings = nullptr;
    std::unique_ptr<QSettings> m_ownSettings;

    DeviceListCore m_core;
    DeviceListCore::Filter m_filter;
    std::optional<Role> m_role;
    QList<OpsWorkGroup> m_opsGroups;
    QList<qint64> m_announcedIds;

    QSet<qint64> m_selected;
    CellSize m_cellSize = CellSize::mid;
    bool m_landscape = false;
    bool m_showTable = false;
    QString m_banner;
    std::optional<DevicePrompt> m_prompt;
    bool m_pkgOpen = false;
    QList<qint64> m_pkgTargets;
    bool m_appPickOpen = false;
    QList<qint64> m_appPickIds;
    AppPickPurpose m_appPickPurpose = AppPickPurpose::run;
    QSet<QString> m_expandedGroupIds{QStringLiteral("all")};
    QSet<AuthLens> m_expandedAuthKinds;
    AuthLens m_authLens = AuthLens::none;
    bool m_moveOpen = false;
    bool m_newWorkOpen = false;
    QString m_newWorkName;
    bool m_switchOpen = false;
    bool m_switchRandom = true;
    QString m_switchCid;
    bool m_multiPop = false;
    int m_gridCols = 3;
    int m_gridRows = 2;
    bool m_initConfirmOpen = false;
    bool m_sellConfirmOpen = false;
    QString m_sortKeyRaw;
};

#pragma once

#include "cards/DeviceCardAction.h"
#include "models/DeviceItem.h"

#include <QAbstractTableModel>
#include <QHash>
#include <functional>

class DevicesPageModel;
struct RowsDelta;

// The devices table's rows: the page's visible list, one line per phone. It follows the page's
// announcements phone by phone (removed, moved, added, changed rows), never by a reset, so a list
// refresh keeps the view's scroll position and current row. The batch selection is the check
// column (Qt::CheckStateRole, written through toggleBatch) and the tint of a selected line.
class DeviceTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        checkCol,
        idCol,
        probeCol,
        leaseCol,
        roomCol,
        nameCol,
        fillCol,
        actionsCol,
        columnCount_
    };
    enum Role
    {
        DeviceIdRole = Qt::UserRole + 1,
        SelectedRole,
        ProbeFaultRole
    };

    explicit DeviceTableModel(DevicesPageModel *page, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const DeviceItem &device(int row) const { return m_rows.at(row); }
    int rowOf(qint64 id) const { return m_rowOf.value(id, -1); }

    // Design widths of the fixed columns (the line's insets excluded); fill stretches.
    static int columnWidth(int column);
    static constexpr int lineInset = 14;

    // The entries a personal account's line adds below the device menu, in order.
    struct Extra
    {
        QString title;
        QString icon;
        bool operator==(const Extra &) const = default;
    };
    static QList<Extra> menuExtras(bool isPersonal, bool isShared);
    static inline const QString kMoveGroup = QStringLiteral("移动分组");
    static inline const QString kBuySwitch = QStringLiteral("购买换机");

private:
    void onRowsChanged(const RowsDelta &delta);
    void onSelectedChanged();
    void reindex();

    DevicesPageModel *m_page;
    QList<DeviceItem> m_rows;
    QHash<qint64, int> m_rowOf;
};

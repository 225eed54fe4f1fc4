#pragma once

#include "DevicesPageTypes.h"
#include "models/DeviceGroup.h"
#include "models/DeviceItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <limits>
#include <optional>

class DevicesPageModel;

// The personal folder rail as one flat list: the all-phones block, one block per folder, the
// caption "授权" and the two grant blocks; an open block lists its phones (or its empty line).
// Rows are keyed (kind, block, phone id) and follow the page record item by item: a change
// removes, reorders and inserts only the rows concerned, never a reset, so 10,000 phones stay
// open, scrollable and checkable at once.
class RailModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class Kind : quint8
    {
        header,
        device,
        empty,
        caption,
        authHeader,
        authEmpty
    };
    // Block of a row: a folder id, or one of these.
    static constexpr qint64 allBlock = std::numeric_limits<qint64>::min();
    static constexpr qint64 grantedBlock = allBlock + 1;
    static constexpr qint64 receivedBlock = allBlock + 2;

    struct Row
    {
        Kind kind = Kind::header;
        qint64 block = allBlock;
        qint64 id = 0;     // phone id of a device row
        bool note = false; // a device row with its grant line
        bool operator==(const Row &) const = default;
    };

    explicit RailModel(DevicesPageModel *page, QObject *parent = nullptr);

    void setGroups(const QList<DeviceGroup> &groups);
    const QList<DeviceGroup> &groups() const { return m_groups; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const Row &row(int r) const { return m_rows.at(r); }
    DevicesPageModel *page() const { return m_page; }
    // The folder id of a header's block (none for the all-phones block).
    static std::optional<qint64> folderOf(qint64 block);
    static AuthLens lensOf(qint64 block);
    static qint64 blockOf(AuthLens lens);
    // Header texts.
    QString title(const Row &row) const;
    int count(const Row &row) const;
    // The phones a header's check covers: the whole group, or the grant block's listed phones.
    const QList<DeviceItem> &checkGroup(const Row &row) const;
    bool active(const Row &row) const;
    bool open(const Row &row) const;
    // Index of the first row of a device in a block, or -1.
    int indexOf(const Row &row) const { return m_index.value(row, -1); }
    int rebuilds() const { return m_rebuilds; }

    static inline const QString allTitle = QStringLiteral("全部设备");

private:
    QList<Row> build() const;
    void sync();
    void reindex();

    DevicesPageModel *m_page;
    QList<DeviceGroup> m_groups;
    QList<Row> m_rows;
    QHash<Row, int> m_index;
    int m_rebuilds = 0;
};

size_t qHash(const RailModel::Row &row, size_t seed = 0) noexcept;

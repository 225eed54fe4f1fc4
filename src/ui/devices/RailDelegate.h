#pragma once

#include "RailModel.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

class ThemeStore;
class QvPalette;

// Paints the folder rail's rows and answers their taps: a header's arrow, check box and title; a
// phone row's check box and text (both put it on the wall or take it off) and its rename button.
// Tooltips come through helpEvent; menus are the rail's (context menu of the list).
class RailDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    RailDelegate(RailModel *rail, ThemeStore *theme, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Hit zones within a row's rectangle.
    enum class Zone
    {
        none,
        arrow,
        check,
        title,
        rename,
        text
    };
    static Zone zoneAt(RailModel::Kind kind, const QRect &rowRect, const QPoint &at);
    static QRect arrowRect(const QRect &row);
    static QRect headerCheckRect(const QRect &row);
    static QRect deviceCheckRect(const QRect &row);
    static QRect renameRect(const QRect &row);
    static int rowHeight(const RailModel::Row &row);

    static constexpr int treeIndent = 52;
    static QColor deviceGreen(bool isDark);
    // The tri-state box of the rails, 15 × 15 at its top-left.
    static void paintTreeCheck(QPainter &p, QPointF topLeft, bool on, bool partial, bool isDark);

    static inline const QString kPersonalCheckTip =
        QStringLiteral("勾选后右侧出现缩略图；批量命令请再勾选右侧卡片");
    static inline const QString kCheckTip = QStringLiteral("勾选设备");
    static inline const QString kRenameTip = QStringLiteral("修改云机名称");

private:
    const QvPalette &palette() const;
    void paintHeader(QPainter &p, const QRect &r, const RailModel::Row &row) const;
    void paintDevice(QPainter &p, const QRect &r, const RailModel::Row &row) const;

    RailModel *m_rail;
    QPointer<ThemeStore> m_theme;
};

#pragma once

#include "cards/DeviceCardAction.h"
#include "common/AppContext.h"
#include "models/DeviceItem.h"
#include "theme/ThemeBinding.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class DeviceTableModel;
class DevicesPageModel;
class QMenu;
class QTableView;

// Paints the table's lines (check box, texts, the "打开" and "截一张" buttons, selection tint,
// divider) and hit-tests the check box and the two buttons; no widgets in the cells.
class DeviceTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Button
    {
        open,
        snap
    };
    using ButtonFn = std::function<void(int row, Button button)>;

    DeviceTableDelegate(ThemeStore *theme, ButtonFn onButton, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Hit zones within a cell's rectangle.
    static QRect checkRect(const QRect &cell);
    static QRect buttonRect(const QRect &cell, Button button);
    static constexpr int rowHeight = 40;

private:
    const QvPalette &palette() const { return m_theme ? m_theme->palette() : QvPalette::of(true); }
    QPointer<ThemeStore> m_theme;
    ButtonFn m_onButton;
};

// The devices table on its card (radius 14): a header row over the lines of the page's visible
// list. A double click on a line opens the phone; its context menu is the device menu, plus
// "移动分组" and "购买换机" for personal accounts.
class DeviceTableView : public QWidget
{
    Q_OBJECT
public:
    using OpenFn = std::function<void(const DeviceItem &)>;
    using ActionFn = std::function<void(DeviceCardAction, const DeviceItem &)>;

    DeviceTableView(const AppContext &ctx, DevicesPageModel *page, QWidget *parent = nullptr);

    void setOnOpen(OpenFn fn) { m_onOpen = std::move(fn); }
    void setOnSnap(OpenFn fn) { m_onSnap = std::move(fn); }
    void setOnAction(ActionFn fn) { m_onAction = std::move(fn); }

    QTableView *table() const { return m_table; }
    DeviceTableModel *model() const { return m_model; }
    // The context menu of a line, as shown (the caller owns it).
    QMenu *buildMenu(int row, QWidget *parent);

signals:
    void menuOpened(QMenu *menu);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fitColumns();
    void openRow(int row);

    AppContext m_ctx;
    DevicesPageModel *m_page;
    ThemeBinding m_theme;
    DeviceTableModel *m_model;
    QTableView *m_table;
    OpenFn m_onOpen;
    OpenFn m_onSnap;
    ActionFn m_onAction;
};

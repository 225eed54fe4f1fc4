#pragma once

#include "common/AppContext.h"
#include "theme/ThemeBinding.h"

#include <QWidget>
#include <functional>

class DevicesPageCommands;
class DevicesPageModel;
class PlainButton;
class QListView;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class RailModel;

// The personal accounts' left rail on its card: the fixed row of wall actions and sort controls,
// then one virtualised list of the all-phones block, the folders and the grant blocks.
class FolderRail : public QWidget
{
    Q_OBJECT
public:
    FolderRail(const AppContext &ctx, DevicesPageModel *page, DevicesPageCommands *commands,
               QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    RailModel *railModel() const { return m_rail; }
    PlainButton *selectAllChip() const { return m_selectAll; }
    PlainButton *invertChip() const { return m_invert; }
    PlainButton *sortMenuButton() const { return m_sortMenu; }
    PlainButton *sortDirButton() const { return m_sortDir; }
    // The menu a row shows on a secondary click (the caller owns it); null for rows without one.
    QMenu *menuFor(int row, QWidget *parent);

signals:
    void menuOpened(QMenu *menu);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshActions();

    AppContext m_ctx;
    DevicesPageModel *m_page;
    DevicesPageCommands *m_commands;
    ThemeBinding m_theme;
    RailModel *m_rail;
    QListView *m_list;
    PlainButton *m_selectAll;
    PlainButton *m_invert;
    PlainButton *m_sortMenu;
    PlainButton *m_sortDir;
};

// The staff accounts' left rail on its card: the scope chips, then customers and their folders
// (leased) or work groups (idle) as rail buttons in a scroll area, and "新建工作组".
class StaffRail : public QWidget
{
    Q_OBJECT
public:
    StaffRail(const AppContext &ctx, DevicesPageModel *page, QWidget *parent = nullptr);

    QWidget *rowsHost() const { return m_rows; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The rail buttons in order (title, count, on, inset), for tests.
    struct RowLook
    {
        QString title;
        int count = 0;
        bool on = false;
        bool inset = false;
        bool operator==(const RowLook &) const = default;
    };
    QList<RowLook> rowLooks() const { return m_looks; }
    PlainButton *button(const QString &title) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QList<std::pair<RowLook, std::function<void()>>> rowPlan() const;

    AppContext m_ctx;
    DevicesPageModel *m_page;
    ThemeBinding m_theme;
    QScrollArea *m_scroll;
    QWidget *m_rows;
    QVBoxLayout *m_rowLayout;
    PlainButton *m_leased;
    PlainButton *m_idle;
    PlainButton *m_newGroup;
    QList<PlainButton *> m_buttons;
    QList<std::function<void()>> m_actions;
    QList<RowLook> m_looks;
};

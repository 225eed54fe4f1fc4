#pragma once

#include "common/AppContext.h"
#include "models/DeviceItem.h"

#include <QWidget>
#include <memory>

class DeviceTableView;
class DevicesCommandRow;
class DevicesEmptyView;
class DevicesPageCommands;
class DevicesPageHeader;
class DevicesPageModel;
class DevicesPagePresentations;
class DevicesViewRow;
class DevicesWindowAccess;
class QLabel;
class QSettings;
class QStackedWidget;
class WallView;

// The devices page: header, toolbar card (command row and view row), banner line, and a row of
// the rail column (wall mode only: the folder rail for personal accounts, the staff rail for
// staff) and the pane, which shows the wall of cards, its empty state, or the table. Built afresh
// on every visit; its page record starts from the defaults, the selection from the shell's.
class DevicesPageView : public QWidget
{
    Q_OBJECT
public:
    // Test seams: the settings the sort persists in, and the window registry the page opens
    // phones through (default: the context's registry).
    struct Seams
    {
        QSettings *settings = nullptr;
        DevicesWindowAccess *windows = nullptr;
    };

    explicit DevicesPageView(const AppContext &ctx, QWidget *parent = nullptr);
    DevicesPageView(const AppContext &ctx, QWidget *parent, Seams seams);
    ~DevicesPageView() override;

    DevicesPageModel *model() const { return m_model; }
    DevicesPageCommands *commands() const { return m_commands; }
    DevicesPagePresentations *presentations() const { return m_presentations; }
    DevicesPageHeader *header() const { return m_header; }
    DevicesViewRow *viewRow() const { return m_viewRow; }
    DevicesCommandRow *commandRow() const { return m_commandRow; }
    QLabel *bannerLabel() const { return m_banner; }
    QWidget *railColumn() const { return m_railColumn; }
    // The folder rail or the staff rail; null without a role.
    QWidget *rail() const { return m_rail; }
    WallView *wall() const { return m_wall; }
    DevicesEmptyView *emptyView() const { return m_empty; }
    DeviceTableView *table() const { return m_table; }
    QWidget *currentPane() const;

    // Opens the phone's window, or fronts it (the registry refuses with its own alerts).
    void open(const DeviceItem &device);

    static constexpr int personalRailWidth = 268;
    static constexpr int otherRailWidth = 168;

private:
    void syncPane();
    void syncRail();
    void syncWindows();
    void refreshLists();

    AppContext m_ctx;
    std::unique_ptr<DevicesWindowAccess> m_ownWindows;
    DevicesPageModel *m_model;
    DevicesPageCommands *m_commands;
    DevicesPagePresentations *m_presentations;
    DevicesPageHeader *m_header;
    DevicesCommandRow *m_commandRow;
    DevicesViewRow *m_viewRow;
    QLabel *m_banner;
    QWidget *m_railColumn;
    QWidget *m_rail = nullptr;
    int m_railRole = -1;
    QStackedWidget *m_pane;
    WallView *m_wall;
    DevicesEmptyView *m_empty;
    DeviceTableView *m_table;
};

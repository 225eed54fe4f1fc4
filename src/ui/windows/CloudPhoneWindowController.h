#pragma once

#include "CastDarkMenu.h"
#include "CastWindowPort.h"
#include "cast/DizIdoroPhoneView.h"
#include <QAbstractButton> // QvSheet.h needs the whole type

#include "common/QvSheet.h"
#include "models/DeviceItem.h"
#include "models/Ticket.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class CastChip;
class QTimer;
class QWindow;
class CastIconButton;
class CastLabel;
class CastRailButton;
class DualCast;
class QvApi;
class ThemedSheet;

// The window of one opened phone: its live session and screen, a top bar (pin, name, status,
// 主控 and 同步 chips) and a command rail (latency, quality, commands). It keeps the phone's 9:16
// shape when the user resizes it and tells the registry once when it closes. GUI thread only.
class CloudPhoneWindowController : public QWidget, public CastWindowPort
{
    Q_OBJECT
public:
    static constexpr int kStartW = 390;
    static constexpr int kStartH = 640;

    struct Options
    {
        CastRenderBackend backend = CastRenderBackend::Auto;
        bool startStream = true; // false: a still window for fixtures, its session never started
    };

    CloudPhoneWindowController(const Ticket &ticket, const DeviceItem &device, QvApi *api, Options options);
    CloudPhoneWindowController(const Ticket &ticket, const DeviceItem &device, QvApi *api)
        : CloudPhoneWindowController(ticket, device, api, Options{})
    {
    }
    ~CloudPhoneWindowController() override;

    const Ticket &ticket() const { return m_ticket; }
    const DeviceItem &device() const { return m_device; }
    DualCast *dual() const { return m_dual; }
    DizIdoroPhoneView *phoneView() const { return m_phoneView; }
    int viewW() const { return m_viewW; }
    bool landscape() const { return m_landscape; }
    bool isPinned() const { return m_pinned; }
    bool shellSyncOn() const { return m_syncOn; }

    // Controls, for the commands and for tests.
    CastLabel *titleField() const { return m_titleField; }
    CastLabel *statusField() const { return m_statusField; }
    CastLabel *latField() const { return m_latField; }
    CastIconButton *pinBtn() const { return m_pinBtn; }
    CastChip *masterBtn() const { return m_masterBtn; }
    CastChip *syncBtn() const { return m_syncBtn; }
    CastChip *qualityBtn() const { return m_qualityBtn; }
    QList<CastRailButton *> railButtons() const { return m_railButtons; }

    // Sets the view width (clamped) and sizes the window for it in the current orientation, with
    // that orientation's size limits.
    void applyContentSize(int w);
    // Lays the window and its view out for a turned (or upright) phone, keeping the view width
    // where the window still fits its screen, and keeps its frame on the screen.
    void setLandscape(bool landscape);
    // Set frames (tiling) lift the size limits until the next content size.
    bool tiled() const { return m_tiled; }
    void setStatusText(const QString &text);

    // Commands of the top bar and the rail.
    void onPin();
    void onMaster();
    void onSync();
    void onQuality();
    void onSettings();
    void onApps();
    void onSwitch();
    void onRotate();
    void onPaste();
    void onHome();
    void onTasks();
    void onInstallPrompt();
    void openAppPick(bool uninstall);
    void snapshot();

    // The menus' rows; every action holds this window weakly.
    QList<CastDarkMenu::Item> qualityItems();
    QList<CastDarkMenu::Item> settingsItems();
    QList<CastDarkMenu::Item> appsItems();
    QList<CastDarkMenu::Item> switchItems();

    // The install or app sheet while it is shown over the window.
    QvSheet *pkgSheet() const { return m_pkgSheet; }
    // Opens a saved screenshot; the desktop's default application unless set.
    void setFileOpener(std::function<void(const QUrl &file)> opener) { m_openFile = std::move(opener); }

    // CastWindowPort
    qint64 deviceId() const override { return m_device.id; }
    DualCast *session() const override { return m_dual; }
    void setOnClose(std::function<void(qint64 id)> onClose) override { m_onClose = std::move(onClose); }
    void showWindow() override;
    void bringToFront() override;
    void closeWindow() override;
    void applyShellSync(bool on) override;
    void placeCompact(int portraitW, QPointF bottomLeft) override;
    void setFrame(const QRect &frame) override;
    void dispose() override;

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void buildChrome();
    void layoutChrome();
    void layoutRail();
    void teardown();
    void presentSheet(ThemedSheet *sheet, const QString &title, QSize size);
    // An install or app run goes on after 取消 and reports when it ends: it closes only the sheet
    // it came from, not one opened since.
    void endSheetOf(quint64 run);
    void endSheet();
    void onBack(qint64 sbid);
    QCoro::Task<> snapshotRun();
    // Asks for a client size, within the orientation's limits unless tiled, and moves the frame's
    // top-left corner to frameAt when given.
    void requestClientSize(QSize client, bool limited, std::optional<QPoint> frameAt = std::nullopt);
    // Moves the frame's top-left corner, placing the client inside the frame the window has or
    // will have: a position given for the frame is not kept by every window manager before the
    // frame exists.
    void moveFrame(QPoint frameAt);
    // A resize event for a size this code asked for, arriving late because a later request
    // overtook it: not the user's. Forgets that request and the ones before it.
    bool takeRequested(QSize size);
    void applyPendingLimits();
    // Takes in a size the user (or the window manager) gave the window: the view width it comes
    // to, and when the phone's shape is asked for.
    void userResized();
    // Back to the phone's shape after the user's own resize, keeping the edges the resize held
    // still (the right or bottom one when the user dragged the left or top).
    void snapToUser();
    // Asks for the phone's shape when, once the window system has reported nothing for a moment,
    // the window has another size: the user's drag has paused or ended where the button cannot be
    // seen, or a window manager set its own size again as its drag ended, a size the window had
    // before its last request, which looks like a late answer to an old request and is not
    // snapped. Not while a mouse button is held: the drag may still go on.
    void settleSize();
    // settleSize() once more after a while, whatever the window system reports in between.
    void verifyLater();
    // The view width the user's resize under way comes to at a client rectangle on the screen.
    int userViewW(const QRect &now) const;
    // Whether the window has a size of the window manager's that came back too often after the
    // window's shape was granted: it is kept, and nothing asked for, until a new size of its own
    // comes; the user's resize is over.
    bool keepReturnedSize();
    // Puts the frame's bottom-left at the grid's anchor, by the frame the window has or will have.
    void placeAtAnchor();
    void keepOnScreen();

    Ticket m_ticket;
    DeviceItem m_device;
    QvApi *m_api = nullptr;
    QPointer<QvSheet> m_pkgSheet;
    quint64 m_sheetRun = 0; // sheets opened so far
    std::function<void(const QUrl &file)> m_openFile;
    QMetaObject::Connection m_backObs;
    DualCast *m_dual = nullptr;
    DizIdoroPhoneView *m_phoneView = nullptr;
    std::function<void(qint64 id)> m_onClose;

    int m_viewW = 340;
    bool m_pinned = false;
    bool m_syncOn = false;
    bool m_landscape = false;
    bool m_closed = false;
    bool m_streamStarted = false;
    bool m_tiled = false;
    bool m_snapPending = false;
    QList<QSize> m_requested;   // sizes asked for whose late echo may still come
    QSize m_reported;           // the client size the window system last reported
    std::optional<QSize> m_asked; // the last size asked for since that report, its answer to come
    std::optional<std::pair<QSize, QSize>> m_pendingLimits; // set once the window has this size:
    QSize m_limitsAwait;                                     // m_limitsAwait
    QTimer *m_limitsLate = nullptr;
    QTimer *m_settle = nullptr; // settleSize() once reports pause
    int m_settleTries = 0;      // not granted, since the window manager last came to a new size of its own
    std::optional<QSize> m_tryAsked; // the last try's size, until the window manager grants it
    int m_snapWaits = 0;             // for the window manager to finish sizing client and frame
    QList<QSize> m_askedSizes;       // sizes asked for since its last size of its own
    QSize m_ownSize;                 // that size
    bool m_ownSizeLeft = false;      // a size asked for was granted since
    int m_returns = 0;               // times it came back after that, since it first came
    QRect m_seen;                    // the client geometry as of the last resize or move event
    // A resize of the user's, from its start to where the window manager has taken it so far. A
    // window manager that drags keeps its own size while its drag lasts, whatever the window asks
    // for in between, so the drag's start stays the mark by which the snap picks the dimension
    // that changed more and the edges to keep. It is over once the window has its shape with no
    // button held, or, where the button cannot be seen, when no size has come for a while.
    struct UserResize
    {
        QRect from;          // client geometry at the start
        int viewW = 0;       // view width at the start
        bool over = false;   // snapped with the button up: the next size starts a new one
        QElapsedTimer since; // the window manager's last size in it
    };
    std::optional<UserResize> m_userResize;
    QPointer<QWindow> m_watched;
    std::optional<QPointF> m_anchor; // grid placement, kept until the frame is known
    QMargins m_anchorMargins;        // the frame it was placed by

    QWidget *m_topBar = nullptr;
    QWidget *m_rail = nullptr;
    QWidget *m_viewHost = nullptr;
    QList<QWidget *> m_corners;
    QWidget *m_railSeparator = nullptr;
    CastLabel *m_titleField = nullptr;
    CastLabel *m_statusField = nullptr;
    CastLabel *m_latField = nullptr;
    CastIconButton *m_pinBtn = nullptr;
    CastChip *m_masterBtn = nullptr;
    CastChip *m_syncBtn = nullptr;
    CastChip *m_qualityBtn = nullptr;
    QList<CastRailButton *> m_railButtons; // 设置 应用 切换 旋转 粘贴 | 主页 多任务
};

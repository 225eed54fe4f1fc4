#pragma once

#include "CastDarkMenu.h"
#include "CastGeometry.h"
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
    // Set frames (tiling) lift the size limits until the next content size or the user's resize.
    bool tiled() const { return m_sizing == Sizing::tiled; }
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
    void applyPendingLimits();
    // Whether a size the window system reports is one of the window manager's own (the user's
    // resize, another program's), not an answer to the window's requests; counts its returns.
    bool windowManagersOwn(QSize reported, QSize previous, bool awaited);
    // A size of the window manager's own: the user's resize begins or goes on.
    void windowManagerSized();
    // Asks for what the user's resize comes to (the phone's shape, the held edges kept), or,
    // with no resize of the user's, for the program's own size again.
    void snapToUser();
    // Looks again once the window system has reported nothing for a moment: the resize's end
    // where the button cannot be seen, a button let go, a shape granted or not.
    void settleSize();
    void verifyLater();
    // The rule's answer for the user's resize under way at a client rectangle on the screen.
    CastGeometry::Resized resizeAnswer(const QRect &now) const;
    // Keeps a size that came back too often after the shape was granted; true when it does.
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
    bool m_snapPending = false;
    QList<QSize> m_requested;   // sizes this code set whose late echo may still come
    QSize m_reported;           // the client size the window system last reported
    std::optional<QSize> m_asked; // the last size asked for since that report, its answer to come
    std::optional<std::pair<QSize, QSize>> m_pendingLimits; // set once the window has this size:
    QSize m_limitsAwait;                                     // m_limitsAwait
    QTimer *m_limitsLate = nullptr;
    QTimer *m_settle = nullptr; // settleSize() once reports pause
    int m_snapWaits = 0;        // for the window manager to finish sizing client and frame
    QRect m_seen; // where the window is as of the last report, or where the program put it since

    // How the window's size stands.
    enum class Sizing
    {
        resting,  // the size the program gave it, or the shape the user's last resize came to
        tiled,    // a frame set as it is, no limits; the user's first resize of it leaves the tile
        resizing, // a user's resize goes on: the window manager's sizes come, nothing is asked
        snapping, // it paused or ended: the shape asked for, until it is granted and all is quiet
        kept,     // a size that kept coming back: left as it is until a new size of the user's
    };
    Sizing m_sizing = Sizing::resting;
    // The user's resize from its start: the mark by which the shape picks the dimension to follow
    // and the edges to keep. A window manager keeps its own size while its drag lasts and sets it
    // again at its end, so the mark stays until the resize is over: the button seen up and the
    // shape granted, or, where the button cannot be seen, no size for a while (a drag held still
    // over a pause gets the shape at the pause and the window manager's size at the next move).
    // The next resize starts from the frame as it is then.
    struct ResizeRecord
    {
        QRect from;             // client rectangle at the start
        bool released = false;  // the button seen up since: a press starts a new resize
        QElapsedTimer lastSize; // the window manager's last size in it
    };
    std::optional<ResizeRecord> m_record;
    // A size of the window manager's that comes back after the window's request was granted
    // (another program puts its own back, a window rule, a tiling helper), or a request that is
    // not granted: counted until a new size of its own comes or the program sizes the window.
    struct Returns
    {
        QSize size;              // the window manager's last size of its own
        QList<QSize> askedSince; // sizes asked for since
        bool grantedSince = false;
        int count = 0;
    };
    Returns m_returns;
    QSize m_keptSize;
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

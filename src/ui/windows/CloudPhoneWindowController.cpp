/*
 * Builds and runs one phone window: the phone view with its top bar and command rail, tied to a
 * DualCast session that the window owns. Buttons send commands to the session or open menus and
 * sheets, and the session's status and latency come back through signals into the labels.
 * Switching phones and synchronisation go through the shared CastWindowManager. Closing the
 * window, however it comes about, runs teardown, which stops a started session and calls the
 * registry back once; the registry disposes of the window later. Menu actions, sheet callbacks and
 * the snapshot hold a QPointer, because the window may go before they finish.
 */
#include "CloudPhoneWindowController.h"

#include "CastControls.h"
#include "CastGeometry.h"
#include "CastWindowManager.h"
#include "api/QvApi.h"
#include "async/Async.h"
#include "bus/QvBus.h"
#include "cast/DualCast.h"
#include "common/QvFont.h"
#include "models/StreamQuality.h"
#include "sheets/AppPickSheet.h"
#include "sheets/PkgShelfSheet.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace {
QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

constexpr int kCornerR = 6;

// Paints the window's body colour outside a quarter circle, so the phone view shows rounded
// corners without a mask on it (a mask would cost the OpenGL surface its fast path).
class ViewCorner : public QWidget
{
public:
    // The index which is 0 for top left, 1 for top right, 2 for bottom left and 3 for bottom
    // right, the order of the positions in layoutChrome.
    ViewCorner(int which, bool native, QWidget *parent) : QWidget(parent), m_which(which)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (native)
            setAttribute(Qt::WA_NativeWindow); // stacks above the native OpenGL surface
        resize(kCornerR, kCornerR);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool right = m_which == 1 || m_which == 3;
        const bool bottom = m_which >= 2;
        // The circle is centred on the widget corner that points into the view. For the top-left
        // piece that is (6, 6), so what remains after taking the disc away lies around (0, 0); for
        // the bottom-right piece it is (0, 0), and the remainder lies around (6, 6).
        const QPointF centre(right ? 0 : kCornerR, bottom ? 0 : kCornerR);
        QPainterPath outside;
        outside.addRect(QRectF(0, 0, kCornerR, kCornerR));
        QPainterPath disc;
        disc.addEllipse(centre, kCornerR, kCornerR);
        p.fillPath(outside.subtracted(disc), CastColors::body);
    }

private:
    int m_which;
};

// A plain surface in one colour, with the rail's faint amber edge when asked.
class Plate : public QWidget
{
public:
    Plate(const QColor &fill, bool edge, QWidget *parent) : QWidget(parent), m_fill(fill), m_edge(edge) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_fill);
        if (m_edge) {
            QColor line = CastColors::amber;
            line.setAlphaF(0.22f);
            p.fillRect(QRect(0, 0, 1, height()), line);
        }
    }

private:
    QColor m_fill;
    bool m_edge;
};

QString latencyText(int ms)
{
    return ms >= 1 ? S(u"%1ms").arg(ms) : S(u"—ms");
}
} // namespace

CloudPhoneWindowController::CloudPhoneWindowController(const Ticket &ticket, const DeviceItem &device, QvApi *api,
                                                       Options options)
    : QWidget(nullptr, Qt::Window), m_ticket(ticket), m_device(device), m_api(api),
      m_openFile([](const QUrl &file) { QDesktopServices::openUrl(file); })
{
    setAttribute(Qt::WA_DeleteOnClose, false); // the registry frees it after its clean-up
    setWindowTitle(S(u"iPhone(%1)").arg(device.id));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, CastColors::body);
    setPalette(pal);
    setAutoFillBackground(true);

    m_dual = new DualCast(ticket, device.id, api, this);
    // It has no parent yet; buildChrome puts it into m_viewHost. View and session must both exist
    // before that call, which also reads the session's quality.
    m_phoneView = new DizIdoroPhoneView(nullptr, options.backend);
    m_phoneView->setDeviceId(device.id);

    // First window's client area 100 from the screen's left and 80 above its bottom.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // Since y runs down, the gap at the bottom is turned into a top edge: on a screen 1080
        // high starting at y = 0, the top is 1000 - kStartH and the client area ends at 1000.
        const QRect g = screen->geometry();
        setGeometry(g.x() + 100, g.y() + g.height() - 80 - kStartH, kStartW, kStartH);
    }
    buildChrome();
    applyContentSize(CastGeometry::kViewStartW);

    // Remembered because teardown, onRotate and onBack leave the session alone when it was never
    // bound to the view.
    m_streamStarted = options.startStream;
    if (m_streamStarted)
        m_dual->bind(m_phoneView);
    // The status may already have changed during bind, before the connection below exists, so the
    // current value is read once by hand. The latency is read the same way further down.
    m_statusField->setText(m_dual->status());
    connect(m_dual, &DualCast::statusChanged, this, [this](const QString &s) { setStatusText(s); });
    connect(m_dual, &DualCast::latencyMsChanged, this, [this](int ms) { m_latField->setText(latencyText(ms)); });
    m_latField->setText(latencyText(m_dual->latencyMs()));
    m_backObs = connect(QvBus::instance(), &QvBus::castBack, this, &CloudPhoneWindowController::onBack);

    connect(m_pinBtn, &QAbstractButton::clicked, this, &CloudPhoneWindowController::onPin);
    connect(m_masterBtn, &QAbstractButton::clicked, this, &CloudPhoneWindowController::onMaster);
    connect(m_syncBtn, &QAbstractButton::clicked, this, &CloudPhoneWindowController::onSync);
    connect(m_qualityBtn, &QAbstractButton::clicked, this, &CloudPhoneWindowController::onQuality);
    // The order must match the rail array in buildChrome, since entry i here is the action of
    // button i there. onSettings, onApps and onSwitch also count on indexes 0, 1 and 2 to place
    // their menus.
    void (CloudPhoneWindowController::*const railActions[])() = {
        &CloudPhoneWindowController::onSettings, &CloudPhoneWindowController::onApps,
        &CloudPhoneWindowController::onSwitch,   &CloudPhoneWindowController::onRotate,
        &CloudPhoneWindowController::onPaste,    &CloudPhoneWindowController::onHome,
        &CloudPhoneWindowController::onTasks};
    for (int i = 0; i < m_railButtons.size(); ++i)
        connect(m_railButtons[i], &QAbstractButton::clicked, this, railActions[i]);
}

CloudPhoneWindowController::~CloudPhoneWindowController()
{
    // A window deleted without being closed still stops its session here. m_dual is a child object
    // and is destroyed only after this body, so it can still be used.
    teardown();
}

void CloudPhoneWindowController::buildChrome()
{
    m_topBar = new Plate(CastColors::top, false, this);
    auto *row = new QHBoxLayout(m_topBar);
    row->setContentsMargins(8, 0, 6, 0);
    row->setSpacing(6);
    m_pinBtn = new CastIconButton(QStringLiteral("pin"), S(u"置顶"), m_topBar);
    m_pinBtn->setObjectName(QStringLiteral("pinBtn"));
    m_titleField = new CastLabel(QvFont::px(12, QFont::DemiBold), Qt::white, Qt::AlignLeft, m_topBar);
    m_titleField->setText(m_device.name.isEmpty() ? S(u"iPhone(%1)").arg(m_device.id) : m_device.name);
    m_statusField = new CastLabel(QvFont::px(10), CastColors::textDim, Qt::AlignLeft, m_topBar);
    m_statusField->setText(S(u"连接中…"));
    m_masterBtn = new CastChip(S(u"主控"), m_topBar);
    m_syncBtn = new CastChip(S(u"同步"), m_topBar);
    row->addWidget(m_pinBtn);
    row->addWidget(m_titleField);
    row->addWidget(m_statusField);
    row->addStretch(1);
    row->addWidget(m_masterBtn);
    // 2 - 6 is -4, which brings the row's spacing of 6 down to 2 between the two chips.
    row->addSpacing(2 - 6);
    row->addWidget(m_syncBtn);

    m_viewHost = new QWidget(this);
    m_phoneView->setParent(m_viewHost);
    // A renderer together with a child widget is taken to mean a native drawing surface, and the
    // corners are then made native too. The answer is needed before the corners are created,
    // because it is passed to their constructor.
    const bool nativeSurface = m_phoneView->renderer() && m_phoneView->findChild<QWidget *>() != nullptr;
    for (int i = 0; i < 4; ++i)
        m_corners << new ViewCorner(i, nativeSurface, m_viewHost);

    m_rail = new Plate(CastColors::panel, true, this);
    m_latField = new CastLabel(QvFont::px(11, QFont::DemiBold), CastColors::latency, Qt::AlignHCenter, m_rail);
    m_latField->setText(S(u"—ms"));
    m_qualityBtn = new CastChip(StreamQualities::label(m_dual->quality()), m_rail);
    m_qualityBtn->setTint(CastColors::amber);
    const std::pair<const char *, const char16_t *> rail[] = {
        {"gearshape", u"设置"}, {"square.grid.2x2", u"应用"}, {"arrow.left.arrow.right", u"切换"},
        {"rotate.right", u"旋转"}, {"doc.on.clipboard", u"粘贴"}, {"house", u"主页"}, {"line.3.horizontal", u"多任务"}};
    for (const auto &[symbol, title] : rail)
        m_railButtons << new CastRailButton(QString::fromLatin1(symbol), S(title), m_rail);
    m_railSeparator = new Plate(CastColors::separator, false, m_rail);
}

void CloudPhoneWindowController::layoutChrome()
{
    const int w = width();
    const int h = height();
    using namespace CastGeometry;
    m_topBar->setGeometry(0, 0, w, kTopH);
    m_rail->setGeometry(w - kPanelW, kTopH, kPanelW, std::max(0, h - kTopH));
    // At a window width of 400 the slot is 400 - 50 - 10 = 340 wide, the starting view width.
    // Tiling applies no size limits, so the subtraction can drop below zero, and the clamp keeps
    // the slot at least 1 wide and high.
    const QRect slot(kViewInset, kTopH + kViewInset, std::max(1, w - kPanelW - 2 * kViewInset),
                     std::max(1, h - kTopH - 2 * kViewInset));
    m_viewHost->setGeometry(slot);
    m_phoneView->setGeometry(0, 0, slot.width(), slot.height());
    const QPoint at[] = {{0, 0},
                         {slot.width() - kCornerR, 0},
                         {0, slot.height() - kCornerR},
                         {slot.width() - kCornerR, slot.height() - kCornerR}};
    for (int i = 0; i < 4; ++i) {
        m_corners[i]->move(at[i]);
        m_corners[i]->raise();
    }
    layoutRail();
}

void CloudPhoneWindowController::layoutRail()
{
    // The height is read back from the rail itself, so layoutChrome has to size the rail before it
    // calls this.
    const CastGeometry::RailLayout l = CastGeometry::railLayout(m_rail->height());
    m_latField->setGeometry(2, l.latY, 46, 20);
    m_qualityBtn->setGeometry(3, l.qualityY, 44, 22);
    for (int i = 0; i < m_railButtons.size(); ++i) {
        m_railButtons[i]->setTitled(l.titled);
        m_railButtons[i]->move(1, l.buttonY[size_t(i)]);
    }
    m_railSeparator->setGeometry(11, l.separatorY, 28, 1);
}

void CloudPhoneWindowController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), CastColors::body);
}

void CloudPhoneWindowController::setStatusText(const QString &text)
{
    m_statusField->setText(text);
}

void CloudPhoneWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
}

void CloudPhoneWindowController::bringToFront()
{
    // A minimised window keeps that state through show(), so it is restored first.
    if (isMinimized())
        showNormal();
    showWindow();
}

void CloudPhoneWindowController::applyShellSync(bool on)
{
    m_syncOn = on;
    m_syncBtn->setTint(on ? CastColors::amber : CastColors::textMid);
    m_syncBtn->setText(on ? S(u"同步·开") : S(u"同步"));
    // The two texts differ in width, so the top bar's layout is told to measure the chip again.
    m_syncBtn->updateGeometry();
    setStatusText(on ? S(u"同步已开") : S(u"同步已关"));
}

void CloudPhoneWindowController::teardown()
{
    // closeWindow, closeEvent and the destructor all come here. closeWindow tears down first and
    // then calls close(), whose event leads back to this test and returns at once.
    if (m_closed)
        return;
    m_closed = true;
    if (m_streamStarted)
        m_dual->stop();
    disconnect(m_backObs);
    if (m_onClose) {
        // Moved into a local and cleared first, so the function stays alive for the whole call and
        // cannot be called a second time.
        auto onClose = std::move(m_onClose);
        m_onClose = nullptr;
        onClose(m_device.id);
    }
}

void CloudPhoneWindowController::closeWindow()
{
    teardown();
    close();
}

void CloudPhoneWindowController::closeEvent(QCloseEvent *e)
{
    teardown();
    e->accept();
}

void CloudPhoneWindowController::dispose()
{
    hide();
    // The event loop does the deleting, so code of this window that is still running can finish
    // first.
    deleteLater();
}

// ---- commands

void CloudPhoneWindowController::onPin()
{
    m_pinned = !m_pinned;
    // Read before the flag changes, because afterwards it would be false in either case; a window
    // that was hidden stays hidden.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, m_pinned); // hides the window
    if (wasVisible)
        show();
    m_pinBtn->setTint(m_pinned ? CastColors::amber : CastColors::textMid);
}

void CloudPhoneWindowController::onMaster()
{
    // Every window's touches are mirrored while synchronisation is on; the chip only says so.
    setStatusText(S(u"主控（展示）"));
}

void CloudPhoneWindowController::onSync()
{
    // toggleSync may call applyShellSync on this window, which writes a status of its own. The
    // returned text is set afterwards, so it is the one left showing.
    const QString text = CastWindowManager::shared()->toggleSync();
    setStatusText(text);
}

QList<CastDarkMenu::Item> CloudPhoneWindowController::qualityItems()
{
    // The items run when picked, after this function has returned, so each holds a guarded pointer
    // rather than a bare this. The other menus do the same.
    QPointer<CloudPhoneWindowController> self(this);
    QList<CastDarkMenu::Item> items;
    for (StreamQuality q : StreamQualities::all()) {
        items << CastDarkMenu::Item{StreamQualities::label(q), q == m_dual->quality(), [self, q] {
                                        if (!self)
                                            return;
                                        self->m_dual->setQuality(q);
                                        self->m_qualityBtn->setText(StreamQualities::label(q));
                                    }};
    }
    return items;
}

QList<CastDarkMenu::Item> CloudPhoneWindowController::settingsItems()
{
    QPointer<CloudPhoneWindowController> self(this);
    // Builds one action per command and copies both strings into it, because they must outlive
    // this function.
    const auto command = [self](const QString &action, const QString &title) {
        return [self, action, title] {
            if (self)
                self->m_dual->ctrl(action, title);
        };
    };
    return {{S(u"截图"), false, [self] {
                 if (self)
                     self->snapshot();
             }},
            {S(u"清理后台"), false, command(QStringLiteral("clear_bg"), S(u"清理后台"))},
            {S(u"重连"), false, command(QStringLiteral("reconnect"), S(u"重连"))},
            {},
            {S(u"重启云机"), false, command(QStringLiteral("reboot"), S(u"重启"))},
            {S(u"控制中心"), false, command(QStringLiteral("client/control_center_show"), S(u"控制中心"))}};
}

QList<CastDarkMenu::Item> CloudPhoneWindowController::appsItems()
{
    QPointer<CloudPhoneWindowController> self(this);
    return {{S(u"安装应用"), false, [self] {
                 if (self)
                     self->onInstallPrompt();
             }},
            {S(u"启动应用"), false, [self] {
                 if (self)
                     self->openAppPick(false);
             }},
            {S(u"卸载应用"), false, [self] {
                 if (self)
                     self->openAppPick(true);
             }}};
}

QList<CastDarkMenu::Item> CloudPhoneWindowController::switchItems()
{
    QPointer<CloudPhoneWindowController> self(this);
    // A delta of -1 is the previous phone and 1 the next, and the registry wraps round at both
    // ends of its directory. The call may close this window, but the window is freed only later
    // from the event loop, so the running action does not lose it.
    const auto go = [self](int delta) {
        return [self, delta] {
            if (self)
                CastWindowManager::shared()->switchAdjacent(self->m_device.id, delta, self->m_ticket);
        };
    };
    return {{S(u"上一台"), false, go(-1)}, {S(u"下一台"), false, go(1)}};
}

void CloudPhoneWindowController::onQuality()
{
    CastDarkMenu::show(qualityItems(), m_qualityBtn);
}

void CloudPhoneWindowController::onSettings()
{
    CastDarkMenu::show(settingsItems(), m_railButtons[0]);
}

void CloudPhoneWindowController::onApps()
{
    CastDarkMenu::show(appsItems(), m_railButtons[1]);
}

void CloudPhoneWindowController::onSwitch()
{
    CastDarkMenu::show(switchItems(), m_railButtons[2]);
}

void CloudPhoneWindowController::onRotate()
{
    // The lines below read m_landscape as the new orientation, so this call has to come before
    // them.
    setLandscape(!m_landscape);
    if (m_streamStarted) { // a still window has no phone to tell
        if (m_landscape)
            m_dual->ctrl(QStringLiteral("unlock_orientation"), S(u"横屏"));
        else
            m_dual->ctrl(QStringLiteral("lock_orientation"), S(u"竖屏锁"));
    }
    setStatusText(m_landscape ? S(u"已横屏") : S(u"已竖屏"));
}

void CloudPhoneWindowController::onPaste()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    m_dual->paste(clipboard ? clipboard->text() : QString());
}

void CloudPhoneWindowController::onHome()
{
    m_dual->ctrl(QStringLiteral("home"), S(u"主页"));
}

void CloudPhoneWindowController::onTasks()
{
    m_dual->ctrl(QStringLiteral("two_home"), S(u"多任务"));
}

void CloudPhoneWindowController::onBack(qint64 sbid)
{
    // The clicked phone always; the others only while their touches are mirrored too.
    if (m_closed || !m_streamStarted)
        return;
    if (sbid == m_device.id || CastWindowManager::shared()->syncOn())
        m_dual->ctrl(QStringLiteral("client/keyevent"), S(u"返回"));
}

void CloudPhoneWindowController::snapshot()
{
    Async::spawn(this, snapshotRun());
}

QCoro::Task<> CloudPhoneWindowController::snapshotRun()
{
    // The window may be destroyed while the save is awaited. After the await, results go into
    // locals only, and members are touched again once self has been checked.
    QPointer<CloudPhoneWindowController> self(this);
    QvApi *api = m_api ? m_api : QvApi::shared();
    QUrl file;
    QString error;
    try {
        file = co_await api->saveSnapshot(m_ticket, m_device.id);
    } catch (...) {
        error = Async::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        setStatusText(error);
        co_return;
    }
    setStatusText(S(u"已保存 %1").arg(QFileInfo(file.toLocalFile()).fileName()));
    if (m_openFile)
        m_openFile(file);
}

void CloudPhoneWindowController::presentSheet(ThemedSheet *sheet, const QString &title, QSize size)
{
    m_pkgSheet = sheet;
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QvSheet::cancelRequested, this, &CloudPhoneWindowController::endSheet);
    sheet->setRoom(size); // at least this size; a taller content still shows whole
    sheet->present();
}

void CloudPhoneWindowController::endSheet()
{
    if (QvSheet *sheet = m_pkgSheet) {
        // Cleared before the dismissal, so a call that comes back here while the sheet closes
        // finds nothing to end.
        m_pkgSheet = nullptr;
        sheet->dismiss();
        // The request to end may come from the sheet's own signal or callback, so the sheet has to
        // outlive the current call.
        sheet->deleteLater();
    }
}

void CloudPhoneWindowController::endSheetOf(quint64 run)
{
    // A result can arrive after its sheet was replaced: if the sheet of run 1 reports while
    // m_sheetRun is 2, its text is still shown but the newer sheet stays open.
    if (run == m_sheetRun)
        endSheet();
}

void CloudPhoneWindowController::onInstallPrompt()
{
    // A closed window exists until its clean-up, so a menu action can still find it alive; no
    // sheet may open on it then.
    if (m_closed)
        return;
    endSheet();
    // The result callback captures this number, so endSheetOf can tell this sheet from a later
    // one.
    const quint64 run = ++m_sheetRun;
    QPointer<CloudPhoneWindowController> self(this);
    auto *sheet = new PkgShelfSheet(
        m_api, nullptr, m_ticket, {m_device.id}, m_ticket.role == Role::staff,
        [self, run](const QString &text) {
            if (!self)
                return;
            self->setStatusText(text);
            self->endSheetOf(run);
        },
        [self] {
            if (self)
                self->endSheet();
        },
        this);
    presentSheet(sheet, S(u"安装应用"), QSize(540, 460));
}

// One picker serves both starting and removing an app; the flag chooses its purpose and its title.
// It shares m_pkgSheet and m_sheetRun with the install sheet, so opening either one ends the
// other.
void CloudPhoneWindowController::openAppPick(bool uninstall)
{
    if (m_closed)
        return;
    endSheet();
    const quint64 run = ++m_sheetRun;
    QPointer<CloudPhoneWindowController> self(this);
    auto *sheet = new AppPickSheet(
        m_api, nullptr, m_ticket, {m_device.id}, uninstall ? AppPickSheet::Purpose::uninstall : AppPickSheet::Purpose::run,
        [self, run](const QString &text) {
            if (!self)
                return;
            self->setStatusText(text);
            self->endSheetOf(run);
        },
        [self] {
            if (self)
                self->endSheet();
        },
        this);
    presentSheet(sheet, uninstall ? S(u"卸载应用") : S(u"启动应用"), QSize(540, 480));
}

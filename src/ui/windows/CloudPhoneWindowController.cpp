#include "CloudPhoneWindowController.h"

#include "CastControls.h"
#include "CastFrames.h"
#include "CastPointer.h"
#include "CastWindowManager.h"
#include "api/QvApi.h"
#include "async/Async.h"
#include "sheets/AppPickSheet.h"
#include "sheets/PkgShelfSheet.h"
#include "CastGeometry.h"
#include "bus/QvBus.h"
#include "cast/DualCast.h"
#include "common/QvFont.h"
#include "models/StreamQuality.h"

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
#include <QWindow>

namespace {
QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

constexpr int kCornerR = 6;
constexpr int kSettleMs = 200;  // no size reported for this long: a drag has paused or ended
constexpr int kHeldPollMs = 50; // a button still held: looked at again after this long
constexpr int kSettleTries = 3;
constexpr int kDragGapMs = 1000; // no size for this long, the button unseen: the next is a new drag
constexpr int kSnapWaitMs = 25;  // a window manager between client and frame: looked at again after this long
constexpr int kSnapWaits = 80;   // at most this often (two seconds)

// Paints the window's body colour outside a quarter circle, so the phone view shows rounded
// corners without a mask on it (a mask would cost the OpenGL surface its fast path).
class ViewCorner : public QWidget
{
public:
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
    m_phoneView = new DizIdoroPhoneView(nullptr, options.backend);
    m_phoneView->setDeviceId(device.id);

    // First window's client area 100 from the screen's left and 80 above its bottom.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        setGeometry(g.x() + 100, g.y() + g.height() - 80 - kStartH, kStartW, kStartH);
    }
    buildChrome();
    applyContentSize(CastGeometry::kViewStartW);

    m_streamStarted = options.startStream;
    if (m_streamStarted)
        m_dual->bind(m_phoneView);
    m_statusField->setText(m_dual->status());
    connect(m_dual, &DualCast::statusChanged, this, [this](const QString &s) { setStatusText(s); });
    connect(m_dual, &DualCast::latencyMsChanged, this, [this](int ms) { m_latField->setText(latencyText(ms)); });
    m_latField->setText(latencyText(m_dual->latencyMs()));
    m_backObs = connect(QvBus::instance(), &QvBus::castBack, this, &CloudPhoneWindowController::onBack);

    connect(m_pinBtn, &QAbstractButton::clicked, this, &CloudPhoneWindowController::onPin);
    connect(m_masterBtn, &QAbstractButton::clicked, this, &CloudPhoneWindowController::onMaster);
    connect(m_syncBtn, &QAbstractButton::clicked, this, &CloudPhoneWindowController::onSync);
    connect(m_qualityBtn, &QAbstractButton::clicked, this, &CloudPhoneWindowController::onQuality);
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
    row->addSpacing(2 - 6);
    row->addWidget(m_syncBtn);

    m_viewHost = new QWidget(this);
    m_phoneView->setParent(m_viewHost);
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

void CloudPhoneWindowController::requestClientSize(QSize client, bool limited, std::optional<QPoint> frameAt)
{
    using namespace CastGeometry;
    const QSize least = limited ? minContentSize(m_landscape) : QSize(0, 0);
    const QSize most = limited ? maxContentSize(m_landscape) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // resize() keeps to the limits in force, which may be the other orientation's: they are lifted
    // first and set again after the new size, so the window manager never sees the new size
    // against the old limits.
    const bool newLimits = m_pendingLimits ? m_pendingLimits != std::pair(least, most)
                                           : minimumSize() != least || maximumSize() != most;
    if (newLimits) {
        m_pendingLimits.reset();
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    const bool asks = frameAt || client != size();
    if (frameAt) {
        // One request for both, so every answer of the window system carries the new size.
        const QMargins m = CastFrames::expected(this);
        setGeometry(QRect(*frameAt + QPoint(m.left(), m.top()), client));
    } else if (client != size()) {
        resize(client);
    }
    // While an earlier size is on its way, the last report is older than it: a size equal to that
    // report (a turn and a quick turn back) is still to be taken, after the earlier one.
    if (asks && isVisible() && isWindow() && (m_asked || client != m_reported))
        m_asked = client;
    if (asks) {
        m_askedSizes.append(client);
        while (m_askedSizes.size() > 8)
            m_askedSizes.removeFirst();
    }
    if (!newLimits && !m_pendingLimits)
        return;
    m_pendingLimits = std::pair(least, most);
    m_limitsAwait = client;
    // A window manager that gets the new limits before it has taken the new size would fit the old
    // size to them (it reads the limits when it comes to their change, so one still behind reads
    // these in place of the lifted ones): they wait for the window system to report the new size.
    if (!isVisible() || !isWindow() || (m_reported == client && !m_asked)) {
        applyPendingLimits();
        return;
    }
    if (!m_limitsLate) {
        m_limitsLate = new QTimer(this);
        m_limitsLate->setSingleShot(true);
        connect(m_limitsLate, &QTimer::timeout, this, &CloudPhoneWindowController::applyPendingLimits);
    }
    m_limitsLate->start(5000); // no report after all
}

void CloudPhoneWindowController::applyPendingLimits()
{
    if (m_limitsLate)
        m_limitsLate->stop();
    m_asked.reset(); // answered, or no answer is coming
    if (!m_pendingLimits)
        return;
    const auto [least, most] = *m_pendingLimits;
    m_pendingLimits.reset();
    setMinimumSize(least);
    setMaximumSize(most);
}

void CloudPhoneWindowController::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (isWindow() && windowHandle() && windowHandle() != m_watched) {
        m_watched = windowHandle();
        m_watched->installEventFilter(this);
        m_reported = size();
        applyPendingLimits();
    }
}

bool CloudPhoneWindowController::eventFilter(QObject *watched, QEvent *e)
{
    // Every size the window system reports, also one the widget already has.
    if (watched == m_watched && e->type() == QEvent::Resize && e->spontaneous()) {
        m_reported = static_cast<QResizeEvent *>(e)->size();
        if (m_asked == m_reported)
            m_asked.reset();
        // A try to settle that the window manager grants does not count: it may set a size of its
        // own again while the user's drag goes on (at the pointer's next move), and a try must
        // still come after the drag's end. Nor do tries before a new size of its own, which means
        // the drag went on. A window manager that answers a try with its size once more, or not
        // at all, gets a few tries, not a loop.
        if (m_tryAsked == m_reported) {
            m_tryAsked.reset();
            m_settleTries = std::max(0, m_settleTries - 1);
        }
        if (!m_askedSizes.contains(m_reported)) {
            if (m_reported != m_ownSize)
                m_settleTries = 0;
            m_ownSize = m_reported;
            m_askedSizes.clear();
        }
        if (!m_tiled && !m_closed) {
            if (!m_settle) {
                m_settle = new QTimer(this);
                m_settle->setSingleShot(true);
                connect(m_settle, &QTimer::timeout, this, &CloudPhoneWindowController::settleSize);
            }
            m_settle->start(kSettleMs);
        }
        // Only the size waited for shows that the window manager has taken it: an older
        // request's echo may come late, and more than once. Set once the widget has the size too
        // (it follows this report), or the limits would push it from a late echo's size.
        // A newer request may come in between: the limits are then that one's.
        if (m_pendingLimits && m_reported == m_limitsAwait && !m_asked) {
            QMetaObject::invokeMethod(
                this,
                [this, limits = *m_pendingLimits] {
                    if (m_pendingLimits == limits && m_reported == m_limitsAwait && !m_asked)
                        applyPendingLimits();
                },
                Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, e);
}

void CloudPhoneWindowController::moveFrame(QPoint frameAt)
{
    const QMargins m = CastFrames::expected(this);
    setGeometry(QRect(frameAt + QPoint(m.left(), m.top()), size()));
}

bool CloudPhoneWindowController::takeRequested(QSize size)
{
    const qsizetype at = m_requested.indexOf(size);
    if (at < 0)
        return false;
    m_requested.remove(0, at + 1);
    return true;
}

void CloudPhoneWindowController::applyContentSize(int w)
{
    m_viewW = CastGeometry::clampViewW(w);
    m_tiled = false;
    m_userResize.reset();
    requestClientSize(CastGeometry::contentSize(m_viewW, m_landscape), true);
}

void CloudPhoneWindowController::setLandscape(bool landscape)
{
    m_landscape = landscape;
    m_anchor.reset();
    if (m_phoneView->landscape() != landscape) {
        m_phoneView->setLandscape(landscape);
        m_phoneView->updateGeometry();
    }
    applyContentSize(m_viewW);
    keepOnScreen();
}

void CloudPhoneWindowController::keepOnScreen()
{
    if (!isWindow() || !isVisible() || !screen())
        return;
    const QRect available = screen()->availableGeometry();
    const QMargins frame = CastFrames::expected(this);
    const int fitting = CastGeometry::fittingViewW(available, m_viewW, m_landscape, frame);
    if (fitting != m_viewW)
        applyContentSize(fitting);
    const QRect at(geometry().topLeft() - QPoint(frame.left(), frame.top()), CastGeometry::frameSize(size(), frame));
    const QPoint inside = CastGeometry::keepInside(available, at);
    if (inside != at.topLeft())
        moveFrame(inside);
}

void CloudPhoneWindowController::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutChrome();
    if (!e->spontaneous()) {
        // A size this code set. The window system may still report it later, after a newer one,
        // and so the size before it, which it may report again until it has taken the new one.
        if (e->oldSize().isValid() && !m_requested.contains(e->oldSize()))
            m_requested.append(e->oldSize());
        m_requested.append(size());
        while (m_requested.size() > 8)
            m_requested.removeFirst();
    } else if (!takeRequested(size()) && !m_closed && isWindow()) {
        userResized();
    }
    m_seen = geometry();
}

void CloudPhoneWindowController::userResized()
{
    m_requested.clear();
    m_anchor.reset();
    const CastPointer::Buttons buttons = CastPointer::buttons();
    if (!m_userResize || m_userResize->over ||
        (buttons == CastPointer::Buttons::unknown && m_userResize->since.hasExpired(kDragGapMs)))
        m_userResize = UserResize{m_seen, m_viewW, false, {}};
    m_userResize->since.start();
    // The view width it comes to at once (a turn right after it keeps it), measured from the
    // drag's start: the window manager's sizes in between never had the shape.
    m_viewW = CastGeometry::snapResize(size(), m_userResize->viewW, m_landscape);
    // The shape is asked for at once when no button is held (another program's resize, or the
    // window manager's last size after its drag), on the next turn however many sizes come in
    // one. While a button is held the window manager's drag goes on, and anything asked for now
    // it would undo at the pointer's next move: asked once it is let go (settleSize). Where the
    // button cannot be seen, once the sizes pause.
    if (m_snapPending || buttons != CastPointer::Buttons::up)
        return;
    m_snapPending = true;
    QPointer<CloudPhoneWindowController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->snapToUser();
    });
}

void CloudPhoneWindowController::snapToUser()
{
    m_snapPending = false;
    if (m_closed)
        return;
    // Where the window system has the window: the program's own position may lag behind a drag.
    // A window manager between sizing the client and its frame is waited for (a while at most):
    // either alone is half of its answer.
    const std::optional<CastFrames::Placement> placed = CastFrames::onScreen(this);
    if (placed && placed->frame != placed->client &&
        placed->frame.marginsRemoved(CastFrames::expected(this)) != placed->client &&
        m_snapWaits < kSnapWaits) {
        ++m_snapWaits;
        m_snapPending = true;
        QPointer<CloudPhoneWindowController> self(this);
        QTimer::singleShot(kSnapWaitMs, this, [self] {
            if (self)
                self->snapToUser();
        });
        return;
    }
    m_snapWaits = 0;
    const QRect now = placed ? placed->client : geometry();
    // A size of the window manager's own that the program never took in (see settleSize): the
    // user's, from where the window was.
    if (!m_userResize && now.size() != size() && !m_requested.contains(now.size()) &&
        !m_askedSizes.contains(now.size())) {
        m_userResize = UserResize{m_seen, m_viewW, false, {}};
        m_userResize->since.start();
    }
    std::optional<QPoint> frameAt;
    if (m_userResize) {
        m_viewW = CastGeometry::snapResize(now.size(), m_userResize->viewW, m_landscape);
        if (CastPointer::buttons() == CastPointer::Buttons::up)
            m_userResize->over = true;
    }
    const QSize want = CastGeometry::contentSize(m_viewW, m_landscape);
    m_tiled = false;
    // Size and place in one request: the edges the user held still stay where they are.
    const QPoint at =
        m_userResize ? CastGeometry::resizedTopLeft(m_userResize->from, now, want) : now.topLeft();
    if (size() == want && now.size() != want && m_watched) {
        // The widget took the size at its request, the window system did not: asked of it again.
        m_askedSizes.append(want);
        m_watched->setGeometry(QRect(at, want));
        verifyLater();
        return;
    }
    if (at != geometry().topLeft()) {
        const QMargins m = CastFrames::expected(this);
        frameAt = at - QPoint(m.left(), m.top());
    }
    requestClientSize(want, true, frameAt);
    verifyLater();
}

void CloudPhoneWindowController::verifyLater()
{
    // Looked at again even when no report comes: the program may take in only the last of the
    // reports of its size that come together, so a size the window manager grants and at once
    // takes back (as the user's drag goes on) may leave it none at all.
    if (m_settle)
        m_settle->start(kSettleMs);
}

void CloudPhoneWindowController::settleSize()
{
    // Tiled frames are set as they are; a size of a turn is still on its way with its limits.
    if (m_closed || m_tiled || m_snapPending || m_pendingLimits || !isWindow() || !isVisible() || !m_watched)
        return;
    const QSize want = CastGeometry::contentSize(m_viewW, m_landscape);
    // The window system's own word where it has one: a report of a size may not reach the
    // program when it comes just after one the program asked for.
    if (m_reported == want && size() == want) {
        const std::optional<CastFrames::Placement> placed = CastFrames::onScreen(this);
        if (!placed || placed->client.size() == want)
            return;
    }
    // While a button is held the window manager's drag may go on, and it sets its own size again
    // as the drag ends: asked once that is over, not in between.
    if (CastPointer::buttons() == CastPointer::Buttons::held) {
        m_settle->start(kHeldPollMs);
        return;
    }
    if (m_settleTries >= kSettleTries)
        return;
    ++m_settleTries;
    snapToUser();
    m_tryAsked = CastGeometry::contentSize(m_viewW, m_landscape);
}

void CloudPhoneWindowController::moveEvent(QMoveEvent *e)
{
    QWidget::moveEvent(e);
    m_seen = geometry();
    // The window manager framed the window after it was placed: place it again by its real frame.
    if (m_anchor && !m_closed) {
        const QMargins frame = CastFrames::own(this);
        if (!frame.isNull() && frame != m_anchorMargins)
            placeAtAnchor();
    }
}

void CloudPhoneWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
}

void CloudPhoneWindowController::bringToFront()
{
    if (isMinimized())
        showNormal();
    showWindow();
}

void CloudPhoneWindowController::applyShellSync(bool on)
{
    m_syncOn = on;
    m_syncBtn->setTint(on ? CastColors::amber : CastColors::textMid);
    m_syncBtn->setText(on ? S(u"同步·开") : S(u"同步"));
    m_syncBtn->updateGeometry();
    setStatusText(on ? S(u"同步已开") : S(u"同步已关"));
}

void CloudPhoneWindowController::placeCompact(int portraitW, QPointF bottomLeft)
{
    // Grid cells hold portrait windows: a turned one turns back the way its rotate button does,
    // phone included, so window and phone agree on the orientation.
    if (m_landscape)
        onRotate();
    applyContentSize(portraitW);
    m_anchor = bottomLeft;
    placeAtAnchor();
    raise();
    activateWindow();
}

void CloudPhoneWindowController::placeAtAnchor()
{
    if (!m_anchor)
        return;
    m_anchorMargins = CastFrames::expected(this);
    const QSize frame = CastGeometry::frameSize(size(), m_anchorMargins);
    QScreen *screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    const QPoint topLeft = screen ? CastGeometry::compactTopLeft(screen->availableGeometry(), *m_anchor, frame)
                                  : QPoint(int(m_anchor->x()), int(m_anchor->y()) - frame.height());
    moveFrame(topLeft);
}

void CloudPhoneWindowController::setFrame(const QRect &frame)
{
    m_anchor.reset();
    m_userResize.reset();
    m_tiled = true;
    const QMargins margins = CastFrames::expected(this);
    requestClientSize(frame.size().shrunkBy(margins).expandedTo(QSize(1, 1)), false, frame.topLeft());
}

void CloudPhoneWindowController::teardown()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_streamStarted)
        m_dual->stop();
    disconnect(m_backObs);
    if (m_onClose) {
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
    deleteLater();
}

// ---- commands

void CloudPhoneWindowController::onPin()
{
    m_pinned = !m_pinned;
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
    const QString text = CastWindowManager::shared()->toggleSync();
    setStatusText(text);
}

QList<CastDarkMenu::Item> CloudPhoneWindowController::qualityItems()
{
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
        m_pkgSheet = nullptr;
        sheet->dismiss();
        sheet->deleteLater();
    }
}

void CloudPhoneWindowController::endSheetOf(quint64 run)
{
    if (run == m_sheetRun)
        endSheet();
}

void CloudPhoneWindowController::onInstallPrompt()
{
    if (m_closed)
        return;
    endSheet();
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

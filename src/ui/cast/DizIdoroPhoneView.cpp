#include "DizIdoroPhoneView.h"

#include "DizIdoroMetalRenderer.h"
#include "GlFramePresenter.h"
#include "GuiPost.h"
#include "PhoneGeometry.h"
#include "SoftFramePresenter.h"
#include "bus/QvBus.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QWindow>

extern "C" {
#include <libavutil/frame.h>
}

namespace {
qint64 monotonicUs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1000;
}

CastRenderBackend resolveBackend(CastRenderBackend asked)
{
    if (asked != CastRenderBackend::Auto)
        return asked;
    if (QSettings().value(DizIdoroPhoneView::softwareRenderSetting(), false).toBool())
        return CastRenderBackend::Software;
    const GlProbe &gl = GlProbe::get();
    // A software rasteriser costs more CPU for the same picture than libswscale does.
    return gl.available && !gl.software ? CastRenderBackend::OpenGL : CastRenderBackend::Software;
}
} // namespace

QString DizIdoroPhoneView::softwareRenderSetting()
{
    return QStringLiteral("qv.mac.castSoftwareRenderer");
}

DizIdoroPhoneView::DizIdoroPhoneView(QWidget *parent, CastRenderBackend backend)
    : QWidget(parent), m_post(std::make_shared<GuiPost>(this)), m_nowUs(&monotonicUs)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(1, 1);

    std::unique_ptr<FramePresenter> presenter;
    if (resolveBackend(backend) == CastRenderBackend::OpenGL) {
        if (auto gl = GlFramePresenter::create(this)) {
            presenter = std::move(gl->presenter);
            m_glContainer = gl->container;
        }
    }
    if (!presenter) {
        m_softSlot = std::make_shared<SoftImageSlot>();
        std::weak_ptr<SoftImageSlot> slot = m_softSlot;
        std::shared_ptr<GuiPost> post = m_post;
        presenter = std::make_unique<SoftFramePresenter>([this, slot, post](const QImage &image, qint64 pts) {
            const auto s = slot.lock();
            if (!s)
                return;
            const bool first = s->put(image, pts, [this, post] { post->post([this] { paintSoftPicture(); }); });
            if (!first && m_renderer)
                m_renderer->noteSkipped();
        });
    }
    m_renderer = std::make_shared<DizIdoroMetalRenderer>(std::move(presenter));

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            forceReleaseTouches();
    });
}

DizIdoroPhoneView::~DizIdoroPhoneView()
{
    m_post->detach();
    if (m_renderer)
        m_renderer->shutdown(); // the render thread ends before the surface it draws into
    delete m_glContainer;
}

// ---- binding

void DizIdoroPhoneView::setCastDelegate(DizIdoroPhoneViewDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateGuard = dynamic_cast<QObject *>(delegate);
}

void DizIdoroPhoneView::setScreenSize(int w, int h)
{
    if (w == m_screenW && h == m_screenH)
        return;
    m_screenW = w;
    m_screenH = h;
    layoutVideoLayer(true);
}

void DizIdoroPhoneView::setLandscape(bool landscape)
{
    if (landscape == m_landscape)
        return;
    m_landscape = landscape;
    layoutVideoLayer(false);
}

std::function<void(const VideoFrame &)> DizIdoroPhoneView::pictureSink()
{
    std::weak_ptr<DizIdoroMetalRenderer> renderer = m_renderer;
    std::shared_ptr<GuiPost> post = m_post;
    // The size report comes on the render thread; the view takes it on its own.
    std::function<void(int, int)> onSize = [this, post](int w, int h) {
        post->post([this, w, h] { onDimensionChange(w, h); });
    };
    return [renderer, onSize](const VideoFrame &frame) {
        if (const auto r = renderer.lock())
            r->enqueue(frame, frame.avFrame() ? frame.avFrame()->pts : 0, onSize);
    };
}

void DizIdoroPhoneView::enqueue(const VideoFrame &frame, qint64 pts)
{
    if (!m_renderer)
        return;
    std::shared_ptr<GuiPost> post = m_post;
    m_renderer->enqueue(frame, pts, [this, post](int w, int h) { post->post([this, w, h] { onDimensionChange(w, h); }); });
}

void DizIdoroPhoneView::flushRenderer()
{
    if (m_renderer)
        m_renderer->flush();
}

void DizIdoroPhoneView::onDimensionChange(int w, int h)
{
    if (w == m_screenW && h == m_screenH)
        return;
    m_screenW = w;
    m_screenH = h;
    layoutVideoLayer(true); // a new aspect needs a new fit even with unchanged bounds
    emit screenSizeChanged(QSize(w, h));
}

// ---- fitting the picture

void DizIdoroPhoneView::layoutVideoLayer(bool force)
{
    const QSizeF bounds = size();
    const qreal scale = devicePixelRatioF();
    if (!force && bounds == m_laidSize && scale == m_laidScale && m_landscape == m_laidLandscape)
        return;
    m_laidSize = bounds;
    m_laidScale = scale;
    m_laidLandscape = m_landscape;
    if (!m_renderer)
        return;
    const PhoneGeometry::Fit fit = PhoneGeometry::fit(bounds, QSize(m_screenW, m_screenH), m_landscape);
    if (m_glContainer)
        m_glContainer->setGeometry(fit.onScreen.toAlignedRect());
    updateTarget();
    update();
}

void DizIdoroPhoneView::updateTarget()
{
    if (!m_renderer)
        return;
    const qreal s = devicePixelRatioF();
    const PhoneGeometry::Fit fit = PhoneGeometry::fit(size(), QSize(m_screenW, m_screenH), m_landscape);
    PresentTarget t;
    t.pixels = QSize(qMax(1, qRound(fit.upright.width() * s)), qMax(1, qRound(fit.upright.height() * s)));
    t.landscape = m_landscape;
    t.dpr = s;
    const QWidget *top = window();
    t.visible = m_shown && isVisible() && !(top && top->isMinimized());
    m_renderer->setTarget(t);
}

void DizIdoroPhoneView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutVideoLayer(false);
}

void DizIdoroPhoneView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    m_shown = true;
    watchWindow();
    layoutVideoLayer(false);
    updateTarget();
}

void DizIdoroPhoneView::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    m_shown = false;
    updateTarget(); // hidden windows keep decoding but draw nothing
}

void DizIdoroPhoneView::watchWindow()
{
    QWidget *top = window();
    if (top == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = top;
    if (top && top != this)
        top->installEventFilter(this);
}

bool DizIdoroPhoneView::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_watchedWindow && e->type() == QEvent::WindowStateChange)
        updateTarget();
    return QWidget::eventFilter(watched, e);
}

bool DizIdoroPhoneView::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::WindowDeactivate: // this view's own window stopped being the active one
        forceReleaseTouches();
        break;
    case QEvent::ParentChange: // the view left its window
        forceReleaseTouches();
        watchWindow();
        break;
    case QEvent::WindowStateChange:
        updateTarget();
        break;
    case QEvent::ScreenChangeInternal:
        layoutVideoLayer(false);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

// ---- painting (software presenter; the OpenGL one draws into its own window)

void DizIdoroPhoneView::paintSoftPicture()
{
    if (!m_softSlot)
        return;
    const PhoneGeometry::Fit fit = PhoneGeometry::fit(size(), QSize(m_screenW, m_screenH), m_landscape);
    // Painted at once: the picture should not wait for another turn of the event loop. It counts
    // as presented once the paint has reached the window.
    if (!isVisible())
        return;
    m_inSoftRepaint = true;
    repaint(fit.onScreen.toAlignedRect());
    m_inSoftRepaint = false;
    if (const std::optional<qint64> pts = std::exchange(m_paintedPts, std::nullopt); pts && m_renderer)
        m_renderer->notePresented(*pts);
}

void DizIdoroPhoneView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_softSlot)
        return;
    const SoftImageSlot::Taken t = m_softSlot->take();
    if (t.image.isNull())
        return;
    const PhoneGeometry::Fit fit = PhoneGeometry::fit(size(), QSize(m_screenW, m_screenH), m_landscape);
    const QSizeF imageSize = t.image.deviceIndependentSize();
    if (qAbs(imageSize.width() - fit.onScreen.width()) < 1 && qAbs(imageSize.height() - fit.onScreen.height()) < 1) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(fit.onScreen.topLeft(), t.image);
    } else {
        // Converted for the previous size; the next picture will fit again.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(fit.onScreen, t.image);
    }
    if (t.fresh && m_renderer) {
        if (m_inSoftRepaint)
            m_paintedPts = t.pts;
        else
            m_renderer->notePresented(t.pts);
    }
}

// ---- touches

QPoint DizIdoroPhoneView::mapToDevice(QPointF p) const
{
    return PhoneGeometry::mapToDevice(p, size(), QSize(m_screenW, m_screenH), m_landscape);
}

void DizIdoroPhoneView::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::RightButton) {
        emit QvBus::instance()->castBack(m_deviceId); // the back key; no touch
        QWidget::mousePressEvent(e);
        return;
    }
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // A touch begins only where the finger lands on the view. A press the view is handed from
    // elsewhere (it holds the mouse for another button's press, or that button is still down) is
    // not one, and nor is anything of a press made on the window's frame or outside the view: its
    // moves and release may reach the view, but they only ever continue a touch begun here.
    if (e->buttons() != Qt::LeftButton || !QRectF(rect()).contains(e->position()))
        return;
    // Still down from an earlier press: its release went to someone else (a grab took the
    // pointer). That touch is lifted before the new one goes down.
    if (m_downView)
        forceReleaseTouches();
    setFocus(Qt::MouseFocusReason);
    emitDown(e->position());
}

void DizIdoroPhoneView::mouseMoveEvent(QMouseEvent *e)
{
    emitMove(e->position());
}

void DizIdoroPhoneView::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    emitUp(e->position());
}

void DizIdoroPhoneView::emitDown(QPointF p)
{
    const QPoint pos = mapToDevice(p);
    m_downView = p;
    m_lastPos = pos;
    m_moved = false;
    m_lastEmitUs = m_nowUs();
    deliver(QStringLiteral("touch/down"), pos);
}

void DizIdoroPhoneView::emitMove(QPointF p)
{
    if (!m_downView)
        return;
    m_moved = true;
    const qint64 now = m_nowUs();
    if (now - m_lastEmitUs.value_or(0) < kMoveIntervalUs)
        return; // dropped, not delayed: a fast drag cannot flood the control channel
    const QPoint pos = mapToDevice(p);
    m_lastEmitUs = now;
    m_lastPos = pos;
    deliver(QStringLiteral("touch/move"), pos);
}

void DizIdoroPhoneView::emitUp(QPointF p)
{
    // A release after a forced release belongs to a touch already lifted.
    if (!m_downView)
        return;
    const QPoint pos = mapToDevice(p);
    if (m_moved && m_lastPos && *m_lastPos != pos) {
        m_lastPos = pos; // a drag always ends where the mouse was released
        deliver(QStringLiteral("touch/move"), pos);
    }
    const QPoint upAt = m_lastPos.value_or(pos);
    m_downView.reset();
    m_lastPos.reset();
    m_moved = false;
    m_lastEmitUs.reset();
    deliver(QStringLiteral("touch/up"), upAt);
}

void DizIdoroPhoneView::forceReleaseTouches()
{
    const std::optional<QPoint> at = m_lastPos;
    m_downView.reset();
    m_lastPos.reset();
    m_moved = false;
    m_lastEmitUs.reset();
    if (at)
        deliver(QStringLiteral("touch/up"), *at);
}

void DizIdoroPhoneView::deliver(const QString &action, QPoint pos)
{
    if (m_delegate && m_delegateGuard)
        m_delegate->cloudPhone(this, action, pos.x(), pos.y(), kPrimaryFinger);
}

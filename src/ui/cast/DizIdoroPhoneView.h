#pragma once

#include "cast/DualCastPorts.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DizIdoroMetalRenderer;
class GuiPost;
class SoftImageSlot;

enum class CastRenderBackend {
    Auto,     // OpenGL on a real GPU; software without one, or when the setting asks for it
    OpenGL,   // OpenGL whenever it works at all (also a software rasteriser)
    Software, // never OpenGL
};

// The phone's screen in a phone window: shows the decoded pictures fitted whole into the view
// (upright, or turned a quarter to the left in landscape), turns the mouse into touches in the
// phone's own pixels for its delegate, lifts a held touch when the window or the application loses
// focus, and asks for the back key on a right click.
class DizIdoroPhoneView : public QWidget, public CastViewPort
{
    Q_OBJECT
public:
    static constexpr int kPrimaryFinger = 0;
    static constexpr qint64 kMoveIntervalUs = 16000; // at most one move per 16 ms
    // Setting (boolean) that forces the software presenter.
    static QString softwareRenderSetting();

    explicit DizIdoroPhoneView(QWidget *parent = nullptr, CastRenderBackend backend = CastRenderBackend::Auto);
    ~DizIdoroPhoneView() override;

    int screenW() const { return m_screenW; }
    int screenH() const { return m_screenH; }
    bool landscape() const { return m_landscape; }
    // The phone shown, named in the back-key request of a right click.
    qint64 deviceId() const { return m_deviceId; }
    void setDeviceId(qint64 id) { m_deviceId = id; }
    void setLandscape(bool landscape);

    // Null when no renderer could be made: the view then shows black and drops pictures.
    DizIdoroMetalRenderer *renderer() const { return m_renderer.get(); }
    // Any thread: hands a picture to the renderer.
    void enqueue(const VideoFrame &frame, qint64 pts);
    QPoint mapToDevice(QPointF p) const;

    // Monotonic microseconds for the move limit; tests set their own.
    void setMonotonicClock(std::function<qint64()> nowUs) { m_nowUs = std::move(nowUs); }

    // CastViewPort
    QObject *viewObject() override { return this; }
    void setCastDelegate(DizIdoroPhoneViewDelegate *delegate) override;
    void setScreenSize(int w, int h) override;
    void forceReleaseTouches() override;
    std::function<void(const VideoFrame &frame)> pictureSink() override;
    void flushRenderer() override;

signals:
    // The picture's size changed (the first picture of a stream, a rotation of the phone).
    void screenSizeChanged(QSize size);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void layoutVideoLayer(bool force);
    void updateTarget();
    void onDimensionChange(int w, int h);
    void paintSoftPicture();
    void emitDown(QPointF p);
    void emitMove(QPointF p);
    void emitUp(QPointF p);
    void deliver(const QString &action, QPoint pos);
    void watchWindow();

    QPointer<QObject> m_delegateGuard;
    DizIdoroPhoneViewDelegate *m_delegate = nullptr;
    qint64 m_deviceId = 0;
    int m_screenW = 750;
    int m_screenH = 1334;
    bool m_landscape = false;
    std::shared_ptr<DizIdoroMetalRenderer> m_renderer;
    std::shared_ptr<SoftImageSlot> m_softSlot; // the software presenter's output
    std::shared_ptr<GuiPost> m_post;
    QWidget *m_glContainer = nullptr;
    QPointer<QWidget> m_watchedWindow;
    bool m_shown = false;
    bool m_inSoftRepaint = false;
    std::optional<qint64> m_paintedPts; // a fresh picture painted by the current repaint

    QSizeF m_laidSize;
    qreal m_laidScale = 0;
    bool m_laidLandscape = false;

    // Touch state of the mouse finger.
    std::optional<QPointF> m_downView;
    std::optional<QPoint> m_lastPos;
    bool m_moved = false;
    std::optional<qint64> m_lastEmitUs;
    std::function<qint64()> m_nowUs;
};

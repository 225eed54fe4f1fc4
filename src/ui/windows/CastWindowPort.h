#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QtGlobal>

#include <functional>

class DualCast;

// A phone window as the window registry drives it: the real phone window in the program, small
// stand-ins in tests and benchmarks. GUI thread only.
class CastWindowPort
{
public:
    virtual ~CastWindowPort() = default;

    virtual qint64 deviceId() const = 0;
    // The phone's live session; null for a stand-in without one.
    virtual DualCast *session() const = 0;
    // Called once, with the phone id, after the window closed and stopped its session.
    virtual void setOnClose(std::function<void(qint64 id)> onClose) = 0;

    // Shows the window for the first time and activates the application.
    virtual void showWindow() = 0;
    // Makes the window key and front and activates the application.
    virtual void bringToFront() = 0;
    // Closes the window: stops the session, then calls the close callback.
    virtual void closeWindow() = 0;
    virtual void applyShellSync(bool on) = 0;
    // Sizes the window for a portrait view width and places its frame's bottom-left corner near
    // bottomLeft (global, y down), kept inside the window's screen.
    virtual void placeCompact(int portraitW, QPointF bottomLeft) = 0;
    // Sets the outer frame (tiling); no size limits apply.
    virtual void setFrame(const QRect &frame) = 0;
    // Frees the window once the registry has let go of it (after its deferred clean-up).
    virtual void dispose() = 0;
};

// A stand-in window around a session made elsewhere (harnesses, tests): closing it stops the
// session; it does not own the session.
class SessionCastWindow : public CastWindowPort
{
public:
    SessionCastWindow(qint64 id, DualCast *session);

    qint64 deviceId() const override { return m_id; }
    DualCast *session() const override { return m_guard ? m_session : nullptr; }
    void setOnClose(std::function<void(qint64 id)> onClose) override { m_onClose = std::move(onClose); }
    void showWindow() override {}
    void bringToFront() override {}
    void closeWindow() override;
    void applyShellSync(bool) override {}
    void placeCompact(int, QPointF) override {}
    void setFrame(const QRect &) override {}
    void dispose() override { delete this; }

private:
    qint64 m_id;
    DualCast *m_session;
    QPointer<QObject> m_guard; // the session may go first
    std::function<void(qint64 id)> m_onClose;
    bool m_closed = false;
};

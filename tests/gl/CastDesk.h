#pragma once

// Phone windows on the test's X display with a window manager: waits for the window and the
// window manager to finish their exchange, the phone's shape as both the X server and the program
// have it, and a hand that drags frames with the real pointer. GUI thread only.
#include "X11Desk.h"

#include "windows/CastGeometry.h"
#include "windows/CastWindowManager.h"
#include "windows/CloudPhoneWindowController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>

inline constexpr int kDeskWait = 15000;

// The registry opens still windows: geometry needs no stream.
inline void useStillWindows(CastWindowManager *m)
{
    m->setWindowFactory([](const Ticket &t, const DeviceItem &d) {
        return new CloudPhoneWindowController(t, d, nullptr, {CastRenderBackend::Software, false});
    });
}

inline QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

inline QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Waits, taking in events, until the condition holds or the time is up; the condition's answer.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Lets a window and the window manager finish their exchange: rounds of "the window's requests
// out, the window manager's answers in, the window's reaction to them" until two rounds running
// change nothing about the window's size or limits.
inline bool settle(QWidget *w, WmBarrier &wm)
{
    const auto state = [w] { return QList<QSize>{w->size(), w->minimumSize(), w->maximumSize()}; };
    int quiet = 0;
    for (int round = 0; round < 40 && quiet < 2; ++round) {
        const QList<QSize> before = state();
        QGuiApplication::sync();
        if (!wm.pass(kDeskWait))
            return false;
        QGuiApplication::sync();
        QCoreApplication::processEvents(); // what the answers started (a snap, the limits)
        quiet = state() == before ? quiet + 1 : 0;
    }
    return quiet >= 2;
}

// Whether both the X server and the program have the window in the phone's shape for its view
// width; says what each has when not.
inline bool inPhoneShape(CloudPhoneWindowController *w, bool landscape, QString *why)
{
    const QSize want = CastGeometry::contentSize(w->viewW(), landscape);
    const QSize server = serverSize(w);
    *why = QStringLiteral("X server %1×%2, program %3×%4, view width %5 wants %6×%7")
               .arg(server.width())
               .arg(server.height())
               .arg(w->width())
               .arg(w->height())
               .arg(w->viewW())
               .arg(want.width())
               .arg(want.height());
    return server == want && w->size() == want;
}

// The real pointer as a person's hand drives it over window frames: presses further apart than
// the window manager's double-click time (500 ms by default), drags in steps, a tremble while
// held so the window manager takes the last move.
class DeskHand
{
public:
    bool ok() const { return m_pointer.ok(); }
    FakePointer &pointer() { return m_pointer; }

    void pressAt(QPoint at)
    {
        QTest::qWait(m_sincePress.isValid() ? int(std::max<qint64>(0, 600 - m_sincePress.elapsed())) : 600);
        m_pointer.moveTo(at);
        m_pointer.press();
        m_sincePress.start();
    }

    // The point of a frame that takes a grip: l, r, t, b or a corner of two ("" is the title bar).
    static QPoint gripPoint(const QRect &frame, const QString &grip)
    {
        if (grip.isEmpty())
            return {frame.center().x(), frame.y() + 8};
        const bool l = grip.contains(u'l'), r = grip.contains(u'r'), t = grip.contains(u't'),
                   b = grip.contains(u'b');
        const bool corner = (l || r) && (t || b);
        return {l   ? frame.x() + (corner ? 2 : 0)
                : r ? frame.x() + frame.width() - 1 - (corner ? 2 : 0)
                    : frame.center().x(),
                t   ? frame.y() + (corner ? 1 : 0)
                : b ? frame.y() + frame.height() - 2
                    : frame.center().y()};
    }

    // Presses on the grip of the window's frame, moves the pointer by `by` in steps, trembles
    // until the window manager has stopped changing the frame, and lets go. The frames the
    // window manager gave while the button was held, the last one last.
    QList<QRect> drag(QWidget *w, const QString &grip, QPoint by)
    {
        FrameLog log(w);
        const QPoint from = gripPoint(log.last(), grip);
        pressAt(from);
        for (int i = 1; i <= 8; ++i) {
            m_pointer.moveTo(from + by * i / 8);
            QCoreApplication::processEvents();
        }
        // A window manager may take several moves at once (the first of a drag only starts it),
        // and stops the frame at the size limits and the screen's edges: held until it is quiet.
        const QPoint end = from + by;
        QRect last = log.last();
        QElapsedTimer still;
        still.start();
        const QDeadlineTimer deadline(kDeskWait);
        for (int i = 0; still.elapsed() < 150 && !deadline.hasExpired(); ++i) {
            m_pointer.moveTo(end + QPoint(i % 2, 0));
            m_pointer.moveTo(end);
            QTest::qWait(15);
            if (log.last() != last) {
                last = log.last();
                still.start();
            }
        }
        QList<QRect> held = log.frames();
        m_pointer.release();
        m_sinceRelease.start();
        return held;
    }

    // Milliseconds since the last drag ended; -1 before the first.
    qint64 sinceRelease() const { return m_sinceRelease.isValid() ? m_sinceRelease.elapsed() : -1; }

private:
    FakePointer m_pointer;
    QElapsedTimer m_sincePress;
    QElapsedTimer m_sinceRelease;
};

#include "ClickSequenceGuard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

namespace {
int doubleClickInterval()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}
} // namespace

void ClickSequenceGuard::attach(QWidget *window)
{
    if (window)
        new ClickSequenceGuard(window);
}

ClickSequenceGuard::ClickSequenceGuard(QWidget *window)
    // Owned by the application, so a guard still finishing a sequence at exit goes with it.
    : QObject(QCoreApplication::instance()), m_window(window), m_windowKey(window), m_end(new QTimer(this))
{
    m_end->setSingleShot(true);
    connect(m_end, &QTimer::timeout, this, [this] {
        if (m_held) {
            m_end->start(); // a button still down: its release is part of the sequence
            return;
        }
        quietEnd();
    });
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this] {
        m_windowGone = true;
        if (m_mode == Mode::noting)
            windowHidden();
        if (m_mode == Mode::idle)
            deleteLater();
    });
    if (window->isVisible())
        setMode(Mode::noting);
}

void ClickSequenceGuard::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    // The application-wide look is only taken while there is something to note or swallow.
    if (m_mode == Mode::idle)
        QCoreApplication::instance()->installEventFilter(this);
    else if (mode == Mode::idle)
        QCoreApplication::instance()->removeEventFilter(this);
    m_mode = mode;
    if (mode != Mode::swallowing)
        m_end->stop();
}

void ClickSequenceGuard::windowHidden()
{
    if (m_lastPress == 0 && !m_held) {
        setMode(Mode::idle);
        return;
    }
    setMode(Mode::swallowing);
    // Wall-clock slack only bounds how long the guard listens; what belongs to the sequence is
    // decided on the events' own times.
    m_end->start(2 * doubleClickInterval());
}

void ClickSequenceGuard::quietEnd()
{
    m_lastPress = 0;
    m_held = {};
    setMode(Mode::idle);
    if (m_windowGone)
        deleteLater();
}

bool ClickSequenceGuard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_windowKey) {
        if (type == QEvent::Show) {
            m_lastPress = 0;
            m_held = {};
            setMode(Mode::noting);
        } else if (type == QEvent::Hide && m_mode == Mode::noting) {
            windowHidden();
        }
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return false;
    // Widgets only: the window-system side of the same event reaches its widget afterwards.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    if (m_mode == Mode::noting) {
        if (widget->window() != m_windowKey)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            m_lastPress = mouse->timestamp();
            m_held |= mouse->button();
        } else if (type == QEvent::MouseButtonRelease) {
            m_held &= ~mouse->button();
        }
        return false;
    }
    if (m_mode == Mode::swallowing)
        return swallow(event);
    return false;
}

bool ClickSequenceGuard::swallow(QEvent *event)
{
    const auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const quint64 at = mouse->timestamp();
        // No time on the event (a synthetic one) cannot continue anything.
        const bool continues = at != 0 && m_lastPress != 0 && at >= m_lastPress &&
                               at - m_lastPress < quint64(doubleClickInterval());
        if (!continues) {
            quietEnd();
            return false;
        }
        m_lastPress = at;
        m_held |= mouse->button();
        m_end->start(2 * doubleClickInterval());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!(m_held & mouse->button()))
            return false;
        m_held &= ~mouse->button();
        return true;
    case QEvent::MouseMove:
        return bool(m_held); // no drag starts from a swallowed press
    default:
        return false;
    }
}

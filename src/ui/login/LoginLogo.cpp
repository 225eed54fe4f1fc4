/*
 * Draws the logo and times a press on it with a coroutine that sleeps on the clock. A press stores
 * a cancel token in m_hold and hands the same token to hold(); releasing, moving too far, pressing
 * again or destroying the widget cancels it through cancelHold().
 */
#include "LoginLogo.h"

#include "LoginArt.h"
#include "async/Async.h"
#include "async/Clock.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

LoginLogo::LoginLogo(Clock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock ? clock : Clock::system())
{
    setObjectName(QStringLiteral("loginLogo"));
    setFixedHeight(logoHeight + spaceBelow);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

LoginLogo::~LoginLogo()
{
    cancelHold();
}

void LoginLogo::setNight(bool night)
{
    if (m_night == night)
        return;
    m_night = night;
    update();
}

void LoginLogo::setMaxLogoWidth(int width)
{
    // A very narrow card can ask for zero or less, so the width is kept at 1 or more.
    m_maxLogoWidth = qBound(1, width, 220);
    update();
}

QRectF LoginLogo::logoRect() const
{
    const qreal w = qMin<qreal>(m_maxLogoWidth, width());
    const QRectF box((width() - w) / 2.0, 0, w, logoHeight);
    return LoginArt::logoRect(box);
}

QSize LoginLogo::sizeHint() const
{
    return {m_maxLogoWidth, logoHeight + spaceBelow};
}

void LoginLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    LoginArt::paintLogo(p, logoRect(), m_night);
}

void LoginLogo::mousePressEvent(QMouseEvent *event)
{
    cancelHold();
    if (event->button() != Qt::LeftButton || !logoRect().contains(event->position())) {
        event->ignore();
        return;
    }
    m_pressAt = event->position();
    CancelToken token;
    m_hold = token;
    Async::spawn(this, hold(token));
    event->accept();
}

void LoginLogo::mouseMoveEvent(QMouseEvent *event)
{
    // Measures the straight distance from the press point, not the path travelled.
    if (m_hold && QLineF(m_pressAt, event->position()).length() > slop)
        cancelHold();
}

void LoginLogo::mouseReleaseEvent(QMouseEvent *)
{
    cancelHold();
}

void LoginLogo::cancelHold()
{
    if (m_hold) {
        m_hold->cancel();
        m_hold.reset();
    }
}

QCoro::Task<> LoginLogo::hold(CancelToken token)
{
    // The widget may be destroyed during the sleep, so self is tested before any member is used.
    QPointer<LoginLogo> self(this);
    const bool elapsed = co_await m_clock->sleep(holdMs, token);
    if (!self || !elapsed || token.isCancelled())
        co_return;
    // Cleared before emitting, so the later release finds nothing to cancel.
    m_hold.reset();
    emit longPressed();
}

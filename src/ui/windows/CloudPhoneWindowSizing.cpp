// The phone window's size and place: its requests to the window system, the user's resizes and
// the snap to the phone's shape, the size limits of each orientation, turns and grid placement.
#include "CloudPhoneWindowController.h"

#include "CastFrames.h"
#include "CastGeometry.h"
#include "CastPointer.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {
constexpr int kSettleMs = 200;  // no size reported for this long: a drag has paused or ended
constexpr int kHeldPollMs = 50; // a button still held: looked at again after this long
constexpr int kSettleTries = 3;
constexpr int kDragGapMs = 1000; // no size for this long, the button unseen: the next is a new drag
constexpr int kSnapWaitMs = 25;  // a window manager between client and frame: looked at again after this long
constexpr int kSnapWaits = 80;   // at most this often (two seconds)
// A size that keeps coming back after the window's shape was granted is kept after this many
// returns. Where the button cannot be seen, a window manager's drag held still over a few pauses
// looks the same (the hand's next move sets its size again), and gets more.
constexpr int kReturnsSeen = 3;
constexpr int kReturnsUnseen = 8;

// The view width a user's resize from `from` to `now` (client rectangles) comes to. The shape
// follows the dimension snapResize picks, unless the other dimension, grown from the edge the
// resize held still, would leave the screen (`room`, or as far as the window already reaches
// beyond it); then it follows the other where that fits, so the held edges stay. A corner taken
// to the screen's corner stops at the size limit in one dimension and at the screen's edge in
// the other, and the shape by the limited one would push the other past the screen.
int fittedViewW(const QRect &from, const QRect &now, int startViewW, bool landscape, const QRect &room,
                const QMargins &frame)
{
    using namespace CastGeometry;
    const int preferred = snapResize(now.size(), startViewW, landscape);
    const int byWidth = viewWFollowing(now.size(), landscape, true);
    const int byHeight = viewWFollowing(now.size(), landscape, false);
    if (byWidth == byHeight || room.isEmpty())
        return preferred;
    const QRect reach = room.united(now.marginsAdded(frame));
    // Only the dimension the shape does not follow: the followed one is where the user put it,
    // give or take the shape's rounding.
    const auto fits = [&](int viewW, bool followsWidth) {
        const QSize size = contentSize(viewW, landscape);
        const QRect f = QRect(resizedTopLeft(from, now, size), size).marginsAdded(frame);
        return followsWidth ? f.top() >= reach.top() && f.bottom() <= reach.bottom()
                            : f.left() >= reach.left() && f.right() <= reach.right();
    };
    const bool followsWidth = preferred == byWidth;
    if (fits(preferred, followsWidth))
        return preferred;
    const int other = followsWidth ? byHeight : byWidth;
    return fits(other, !followsWidth) ? other : preferred;
}
} // namespace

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
        // A size of its own that comes back after a request of the window's was granted: another
        // program puts it back (a window rule, a tiling helper), or a drag goes on where the
        // button cannot be seen. Counted until a new size of its own comes.
        if (m_askedSizes.contains(m_reported)) {
            if (m_reported != m_ownSize)
                m_ownSizeLeft = true;
        } else {
            if (m_reported != m_ownSize) {
                m_settleTries = 0;
                m_returns = 0;
            } else if (m_ownSizeLeft) {
                ++m_returns;
            }
            m_ownSizeLeft = false;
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
    m_returns = 0; // the program's own size: a new start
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
    const QRect at(geometry().topLeft() - QPoint(frame.left(), frame.top()),
                   CastGeometry::frameSize(size(), frame));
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
    m_viewW = userViewW(geometry());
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

int CloudPhoneWindowController::userViewW(const QRect &now) const
{
    QScreen *on = screen();
    return fittedViewW(m_userResize->from, now, m_userResize->viewW, m_landscape,
                       on ? on->availableGeometry() : QRect(), CastFrames::expected(this));
}

bool CloudPhoneWindowController::keepReturnedSize()
{
    if (m_returns < kReturnsSeen || m_reported != m_ownSize)
        return false;
    if (m_returns < kReturnsUnseen && CastPointer::buttons() == CastPointer::Buttons::unknown)
        return false;
    // The user's resize ends here: the next size starts a new one, from this size.
    if (m_userResize)
        m_userResize->over = true;
    return true;
}

void CloudPhoneWindowController::snapToUser()
{
    m_snapPending = false;
    if (m_closed || keepReturnedSize())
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
        m_viewW = userViewW(now);
        if (CastPointer::buttons() == CastPointer::Buttons::up)
            m_userResize->over = true;
    }
    const QSize want = CastGeometry::contentSize(m_viewW, m_landscape);
    m_tiled = false;
    // Size and place in one request: the edges the user held still stay where they are. With no
    // resize of the user's the place is the program's own: one it asked for (a grid's) may still
    // be on its way, and the window system's would put the window back where it was.
    const QPoint at = m_userResize ? CastGeometry::resizedTopLeft(m_userResize->from, now, want)
                                   : geometry().topLeft();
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
    if (m_settleTries >= kSettleTries || keepReturnedSize())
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
    QScreen *screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                                 : QGuiApplication::primaryScreen();
    const QPoint topLeft = screen
                               ? CastGeometry::compactTopLeft(screen->availableGeometry(), *m_anchor, frame)
                               : QPoint(int(m_anchor->x()), int(m_anchor->y()) - frame.height());
    moveFrame(topLeft);
}

void CloudPhoneWindowController::setFrame(const QRect &frame)
{
    m_anchor.reset();
    m_userResize.reset();
    m_returns = 0;
    m_tiled = true;
    const QMargins margins = CastFrames::expected(this);
    requestClientSize(frame.size().shrunkBy(margins).expandedTo(QSize(1, 1)), false, frame.topLeft());
}

// The phone window's size and place: its requests to the window system, the user's resizes and
// the snap to the phone's shape, the size limits of each orientation, turns and grid placement.
#include "CloudPhoneWindowController.h"

#include "CastFrames.h"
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
constexpr int kDragGapMs = 1000; // no size for this long, the button unseen: the next is a new drag
constexpr int kSnapWaitMs = 25;  // a window manager between client and frame: looked at again after this long
constexpr int kSnapWaits = 80;   // at most this often (two seconds)
// A size that keeps coming back after the window's shape was granted, or a shape not granted, is
// kept after this many returns. Where the button cannot be seen, a window manager's drag held
// still over a few pauses looks the same (the hand's next move sets its size again), and gets more.
constexpr int kReturnsSeen = 3;
constexpr int kReturnsUnseen = 8;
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
    if (asks)
        m_seen = geometry();
    // While an earlier size is on its way, the last report is older than it: a size equal to that
    // report (a turn and a quick turn back) is still to be taken, after the earlier one.
    if (asks && isVisible() && isWindow() && (m_asked || client != m_reported))
        m_asked = client;
    if (asks) {
        m_returns.askedSince.append(client);
        while (m_returns.askedSince.size() > 8)
            m_returns.askedSince.removeFirst();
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
        m_seen = geometry();
        applyPendingLimits();
    }
}

bool CloudPhoneWindowController::eventFilter(QObject *watched, QEvent *e)
{
    // Every size the window system reports, also one the widget already has.
    if (watched == m_watched && e->type() == QEvent::Resize && e->spontaneous()) {
        const bool awaited = m_asked.has_value();
        const QSize previous = m_reported;
        m_reported = static_cast<QResizeEvent *>(e)->size();
        if (m_asked == m_reported)
            m_asked.reset();
        if (!m_closed && windowManagersOwn(m_reported, previous, awaited))
            windowManagerSized();
        if (!m_asked)
            m_seen.setSize(m_reported);
        if (!m_closed && m_sizing != Sizing::tiled && m_sizing != Sizing::kept) {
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
    // Where the window system reported the window, by the reports themselves: the window's
    // own geometry may already hold a change whose report is still to come.
    if (watched == m_watched && e->type() == QEvent::Move && e->spontaneous() && !m_asked)
        m_seen.moveTopLeft(static_cast<QMoveEvent *>(e)->pos());
    return QWidget::eventFilter(watched, e);
}

bool CloudPhoneWindowController::windowManagersOwn(QSize reported, QSize previous, bool awaited)
{
    // An answer to a request of the window's since the window manager's last size of its own.
    if (m_returns.askedSince.contains(reported)) {
        if (reported != m_returns.size)
            m_returns.grantedSince = true;
        return false;
    }
    // A size this code set before, reported again while the window manager has not yet taken
    // the newest request (a turn and a quick turn back, the size before a request).
    if (awaited) {
        const qsizetype at = m_requested.indexOf(reported);
        if (at >= 0) {
            m_requested.remove(0, at + 1);
            return false;
        }
    }
    // The size last reported: nobody changed it (the window system's first report). Not the
    // widget's own size, which a move reported with the same change may have brought already.
    if (reported == previous)
        return false;
    // Its own. The same size back after a request was granted: another program puts it back, or
    // a drag goes on where the button cannot be seen. Counted until a new size of its own comes.
    if (reported == m_returns.size) {
        if (m_returns.grantedSince)
            ++m_returns.count;
    } else {
        m_returns.size = reported;
        m_returns.count = 0;
    }
    m_returns.grantedSince = false;
    m_returns.askedSince.clear();
    return !(m_sizing == Sizing::kept && reported == m_keptSize);
}

void CloudPhoneWindowController::windowManagerSized()
{
    m_anchor.reset();
    const CastPointer::Buttons buttons = CastPointer::buttons();
    // The resize under way goes on, or a new one starts from the frame as it was until now.
    const bool goesOn =
        m_record && (m_sizing == Sizing::resizing || m_sizing == Sizing::snapping) &&
        (buttons == CastPointer::Buttons::held      ? !m_record->released
         : buttons == CastPointer::Buttons::unknown ? !m_record->lastSize.hasExpired(kDragGapMs)
                                                    : true);
    if (!goesOn) {
        m_record = ResizeRecord{m_seen, false, {}};
        m_requested.clear(); // what the user's resize brings is its own, whatever the program set before
    }
    m_record->lastSize.start();
    m_sizing = Sizing::resizing;
    // The view width it comes to at once (a turn right after it keeps it).
    m_viewW = resizeAnswer(m_watched ? m_watched->geometry() : geometry()).viewW;
    // The shape is asked for at once when no button is held (another program's resize, or the
    // window manager's last size after its drag), on the next turn however many sizes come in
    // one. While a button is held the window manager's drag goes on, and anything asked for now
    // it would undo at the pointer's next move: asked once it is let go (settleSize). Where the
    // button cannot be seen, once the sizes pause.
    if (buttons != CastPointer::Buttons::up)
        return;
    m_record->released = true;
    if (m_snapPending)
        return;
    m_snapPending = true;
    QPointer<CloudPhoneWindowController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->snapToUser();
    });
}

CastGeometry::Resized CloudPhoneWindowController::resizeAnswer(const QRect &now) const
{
    QScreen *on = screen();
    return CastGeometry::resized({m_record ? m_record->from : now, now, m_landscape,
                                  on ? on->availableGeometry() : QRect(), CastFrames::expected(this)});
}

bool CloudPhoneWindowController::keepReturnedSize()
{
    const bool unseen = CastPointer::buttons() == CastPointer::Buttons::unknown;
    if (m_returns.count < (unseen ? kReturnsUnseen : kReturnsSeen) || m_reported != m_returns.size)
        return false;
    // The user's resize ends here: the next size of the window manager's starts a new one, from
    // where the window is kept. The shape asked for is not coming.
    m_sizing = Sizing::kept;
    m_keptSize = m_returns.size;
    m_record.reset();
    m_asked.reset();
    m_seen = QRect(m_watched ? m_watched->geometry().topLeft() : geometry().topLeft(), m_reported);
    return true;
}

void CloudPhoneWindowController::snapToUser()
{
    m_snapPending = false;
    if (m_closed || m_sizing == Sizing::tiled || m_sizing == Sizing::kept || keepReturnedSize())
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
    // user's, from where the window was. One the program set before is still on its way.
    if (!m_record && now.size() != CastGeometry::contentSize(m_viewW, m_landscape) &&
        !m_requested.contains(now.size()) && !m_returns.askedSince.contains(now.size())) {
        m_record = ResizeRecord{m_seen, false, {}};
        m_record->lastSize.start();
    }
    QRect want(geometry().topLeft(), CastGeometry::contentSize(m_viewW, m_landscape));
    if (m_record) {
        const CastGeometry::Resized answer = resizeAnswer(now);
        m_viewW = answer.viewW;
        want = answer.client;
        if (CastPointer::buttons() == CastPointer::Buttons::up)
            m_record->released = true;
        m_sizing = Sizing::snapping;
    }
    // With no resize of the user's the place is the program's own: one it asked for (a grid's)
    // may still be on its way, and the window system's would put the window back where it was.
    if (size() == want.size() && now.size() != want.size() && m_watched) {
        // The widget took the size at its request, the window system did not: asked of it again.
        m_returns.askedSince.append(want.size());
        m_watched->setGeometry(want);
        m_seen = want;
        verifyLater();
        return;
    }
    std::optional<QPoint> frameAt;
    if (want.topLeft() != geometry().topLeft()) {
        const QMargins m = CastFrames::expected(this);
        frameAt = want.topLeft() - QPoint(m.left(), m.top());
    }
    // Size and place in one request: the edges the user held still stay where they are.
    requestClientSize(want.size(), true, frameAt);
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
    // Tiled and kept sizes are left as they are; a size of a turn is still on its way with its limits.
    if (m_closed || m_sizing == Sizing::tiled || m_sizing == Sizing::kept || m_snapPending ||
        m_pendingLimits || !isWindow() || !isVisible() || !m_watched)
        return;
    const CastPointer::Buttons buttons = CastPointer::buttons();
    // While a button is held the window manager's drag may go on, and it sets its own size again
    // as the drag ends: asked once that is over, not in between.
    if (buttons == CastPointer::Buttons::held) {
        m_settle->start(kHeldPollMs);
        return;
    }
    if (m_sizing == Sizing::resizing) {
        snapToUser();
        return;
    }
    const QSize want = CastGeometry::contentSize(m_viewW, m_landscape);
    // The window system's own word where it has one: a report of a size may not reach the
    // program when it comes just after one the program asked for.
    if (m_reported == want && size() == want) {
        const std::optional<CastFrames::Placement> placed = CastFrames::onScreen(this);
        if (!placed || placed->client.size() == want) {
            // Granted and quiet: the user's resize is over, unless, where the button cannot be
            // seen, its drag may still go on.
            if (m_sizing == Sizing::snapping) {
                const qint64 left = m_record && buttons == CastPointer::Buttons::unknown
                                        ? kDragGapMs - m_record->lastSize.elapsed()
                                        : 0;
                if (left > 0) {
                    m_settle->start(int(left));
                    return;
                }
                m_sizing = Sizing::resting;
                m_record.reset();
            }
            return;
        }
    }
    // Not granted, taken back, or a size the program never took in: asked again a few times.
    if (keepReturnedSize())
        return;
    ++m_returns.count;
    snapToUser();
}

void CloudPhoneWindowController::moveFrame(QPoint frameAt)
{
    const QMargins m = CastFrames::expected(this);
    setGeometry(QRect(frameAt + QPoint(m.left(), m.top()), size()));
    m_seen = geometry();
}

void CloudPhoneWindowController::applyContentSize(int w)
{
    m_viewW = CastGeometry::clampViewW(w);
    // The program's own size: whatever came before is over, and the bound starts again.
    m_sizing = Sizing::resting;
    m_record.reset();
    m_returns = {};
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
    }
}

void CloudPhoneWindowController::moveEvent(QMoveEvent *e)
{
    QWidget::moveEvent(e);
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
    m_record.reset();
    m_returns = {};
    m_sizing = Sizing::tiled;
    const QMargins margins = CastFrames::expected(this);
    requestClientSize(frame.size().shrunkBy(margins).expandedTo(QSize(1, 1)), false, frame.topLeft());
}

/*
 * Opens a list of rows beside a button and tears it down again. show() closes the previous menu,
 * builds and places a panel, then installs an application-wide filter that feeds the panel its
 * hover. Picks, Escape, outside presses and a closing owner window all end in dismiss(). The open
 * panel, its filter and the application-state connection are process-wide, so show() sets them up
 * together and dismiss() ends them together.
 */
#include "CastDarkMenu.h"

#include "common/QvFont.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace {
const QColor kBg(30, 37, 48);
const QColor kBorder(48, 54, 64);
const QColor kHotBg(42, 52, 68);
const QColor kText(220, 190, 130);
const QColor kTextHot(242, 198, 96);
const QColor kSep(42, 48, 58);

// Stands in for an application-wide event monitor while a menu is open: moves update the
// highlight, a press outside the panel closes it (and still reaches its target), Escape in the
// menu's own window closes it, and so does that window going away.
class MenuMonitor : public QObject
{
public:
    // Both pointers turn null by themselves when their widget is deleted, which eventFilter()
    // checks before it uses them.
    QPointer<DarkMenuView> view;
    QPointer<QWidget> owner; // the window of the button that opened the menu

    // An application filter can meet a key event at the QWindow before it reaches a widget, so
    // both kinds of target are matched. Needs view and owner to be alive.
    bool inOwnWindow(QObject *target) const
    {
        if (auto *w = qobject_cast<QWidget *>(target))
            return w->window() == owner || w->window() == view;
        if (auto *win = qobject_cast<QWindow *>(target))
            return win == owner->windowHandle() || win == view->windowHandle();
        return false;
    }

protected:
    bool eventFilter(QObject *target, QEvent *e) override
    {
        if (!view)
            return false;
        if (!owner) {
            // dismiss() deletes this monitor while its filter is still running: after the call,
            // touch no member and just return.
            CastDarkMenu::dismiss();
            return false;
        }
        switch (e->type()) {
        case QEvent::MouseMove: {
            const auto *m = static_cast<QMouseEvent *>(e);
            // The move may be addressed to another widget, so its global position is mapped into
            // the panel first.
            view->updateHover(view->mapFromGlobal(m->globalPosition()));
            return false;
        }
        case QEvent::MouseButtonPress: {
            const auto *m = static_cast<QMouseEvent *>(e);
            // The panel is a top-level window, so its frame geometry is in global coordinates like
            // the press. Other mouse buttons leave the menu open.
            if ((m->button() == Qt::LeftButton || m->button() == Qt::RightButton)
                && !view->frameGeometry().contains(m->globalPosition().toPoint()))
                CastDarkMenu::dismiss();
            return false;
        }
        case QEvent::KeyPress:
            // Only the menu's own window gives its Escape to the menu; other windows keep theirs.
            if (static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape && inOwnWindow(target)) {
                CastDarkMenu::dismiss();
                return true; // closes the menu and nothing else
            }
            return false;
        case QEvent::Hide:
        case QEvent::Close:
            if (target == owner)
                CastDarkMenu::dismiss(); // its rows would act on a window that is gone
            return false;
        default:
            return false;
        }
    }
};

QPointer<DarkMenuView> g_panel;
MenuMonitor *g_monitor = nullptr;
QMetaObject::Connection g_appState;
} // namespace

QPoint CastDarkMenu::place(const QRect &r, const std::optional<QRect> &available, int h)
{
    // Right of the button by preference, 4 px away. A button at x 1000, 40 wide, gives 1044; on a
    // screen ending at 1200 the menu would reach 1244, so it flips to the left side, at 1000 - 200
    // - 4 = 796.
    int left = r.x() + r.width() + 4;
    int top = r.y();
    if (available) {
        const QRect &a = *available;
        if (a.x() + a.width() < left + kWidth)
            left = r.x() - kWidth - 4;
        if (top + h > a.y() + a.height())
            top = a.y() + a.height() - h;
        // Checked after the bottom edge, so a menu taller than the screen keeps its first rows in
        // view.
        if (top < a.y())
            top = a.y();
    }
    return {left, top};
}

DarkMenuView *CastDarkMenu::panel()
{
    return g_panel;
}

void CastDarkMenu::dismiss()
{
    // The filter goes before the panel is hidden, and g_panel is cleared before hide(), so events
    // sent by hiding find no open menu. A call with nothing open does no harm.
    if (g_monitor) {
        qApp->removeEventFilter(g_monitor);
        delete g_monitor;
        g_monitor = nullptr;
    }
    QObject::disconnect(g_appState);
    if (DarkMenuView *v = g_panel) {
        g_panel = nullptr;
        v->hide();
        v->deleteLater(); // a pick closes the menu from inside the panel's own event
    }
}

void CastDarkMenu::show(const QList<Item> &items, QWidget *near)
{
    // Comes before the checks: a call that opens nothing still closes the open menu.
    dismiss();
    if (!near || !near->window() || items.isEmpty())
        return;
    const int h = DarkMenuView::heightFor(items);
    auto *view = new DarkMenuView(items);
    // The menu is closed before the action runs, so an action that opens another menu does not
    // have it closed again. The index counts separators, as rowAt() does.
    view->onPick = [items](int index) {
        dismiss();
        if (index >= 0 && index < items.size() && items[index].action)
            items[index].action();
    };
    view->onDismiss = [] { dismiss(); };

    const QRect r(near->mapToGlobal(QPoint(0, 0)), near->size());
    // With no screen at all, place() gets no bounds and leaves the menu where it falls.
    QScreen *screen = near->window()->screen() ? near->window()->screen() : QGuiApplication::primaryScreen();
    const std::optional<QRect> available = screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt;
    view->move(place(r, available, h));
    view->show();
    g_panel = view;

    g_monitor = new MenuMonitor;
    g_monitor->view = view;
    g_monitor->owner = near->window();
    qApp->installEventFilter(g_monitor);
    // A dismissed panel lives on until its deferred deletion; the comparison keeps such a leftover
    // from closing a newer menu.
    QObject::connect(near->window(), &QObject::destroyed, view, [view] {
        if (g_panel == view)
            dismiss();
    });
    // Hidden while the application is in the background, back on its return; still open.
    g_appState = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, view, [view](Qt::ApplicationState s) {
        if (g_panel != view)
            return;
        view->setVisible(s == Qt::ApplicationActive);
    });
}

DarkMenuView::DarkMenuView(const QList<CastDarkMenu::Item> &items)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_items(items)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, moves over the panel would arrive only while a button is held, and the
    // highlight would not follow the pointer.
    setMouseTracking(true);
    setFont(QvFont::px(15, QFont::DemiBold));
    setFixedSize(CastDarkMenu::kWidth, heightFor(items));
}

int DarkMenuView::heightFor(const QList<CastDarkMenu::Item> &items)
{
    // Three rows and a separator come to 16 + 120 + 9 = 145. rowAt() and paintEvent() walk the
    // same heights, so a change here must be made in all three.
    int h = 2 * kPad;
    for (const auto &item : items)
        h += item.isSeparator() ? kSepH : kRowH;
    return h;
}

int DarkMenuView::rowAt(const QList<CastDarkMenu::Item> &items, QPointF p)
{
    if (p.x() < 4)
        return -1;
    double y = kPad;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const int h = items[i].isSeparator() ? kSepH : kRowH;
        // The lower edge belongs to the next row: y 47 is still row 0, y 48 is the next item. A
        // separator only moves y on, so a row after it keeps its index in the full list.
        if (!items[i].isSeparator() && p.y() >= y && p.y() < y + h)
            return int(i);
        y += h;
    }
    return -1;
}

void DarkMenuView::updateHover(QPointF p)
{
    const int row = rowAt(m_items, p);
    if (row == m_hover)
        return;
    m_hover = row;
    update();
}

void DarkMenuView::mouseReleaseEvent(QMouseEvent *e)
{
    // The row under the release counts, not the one pressed. A release on a separator or the
    // padding picks nothing and leaves the menu open.
    updateHover(e->position());
    if (m_hover >= 0 && onPick) {
        const auto pick = onPick; // the pick deletes this view later
        pick(m_hover);
    }
}

void DarkMenuView::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && onDismiss) {
        onDismiss();
        return;
    }
    QWidget::keyPressEvent(e);
}

void DarkMenuView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBg);
    p.setPen(QPen(kBorder, 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel in, the 1 px pen covers whole pixels and stays sharp under antialiasing.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setFont(font());
    const int w = width();
    int y = kPad;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const CastDarkMenu::Item &item = m_items[i];
        if (item.isSeparator()) {
            p.fillRect(QRectF(10, y + 4, w - 20, 1), kSep);
            y += kSepH;
            continue;
        }
        const bool hot = i == m_hover;
        if (hot) {
            p.setPen(Qt::NoPen);
            p.setBrush(kHotBg);
            p.drawRoundedRect(QRectF(4, y, w - 8, kRowH), 4, 4);
        }
        p.setPen(hot ? kTextHot : kText);
        // The title ends at 16 + 152 = 168, short of the check mark's column at 174.
        const QRect box(16, y, w - 48, kRowH);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(item.title, Qt::ElideRight, box.width()));
        if (item.checked) {
            p.setPen(kTextHot);
            p.drawText(QRect(w - 26, y, 26, kRowH), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("✓"));
        }
        y += kRowH;
    }
}

#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class DarkMenuView;

// The phone window's own small dark popup menu: at most one open in the whole process, beside
// the button that opened it. It closes on a pick, a press anywhere else in the application,
// Escape in its window, or its window going away. It never takes focus or grabs input, so an
// outside press still reaches its target.
// GUI thread only.
class CastDarkMenu
{
public:
    struct Item
    {
        QString title;
        bool checked = false;
        std::function<void()> action; // none and an empty title: a separator

        bool isSeparator() const { return !action && title.isEmpty(); }
    };

    static constexpr int kWidth = 200;

    // Replaces any open menu; nothing opens without items or without a window for near.
    static void show(const QList<Item> &items, QWidget *near);
    static void dismiss();
    // The open menu's panel, for tests; null when closed.
    static DarkMenuView *panel();

    // Top-left (y down) of a menu of height h beside the button's global rectangle r, kept on
    // the available geometry when there is one.
    static QPoint place(const QRect &r, const std::optional<QRect> &available, int h);

    CastDarkMenu() = delete;
};

// The menu's panel: a frameless tool window that stays on top and never takes focus.
class DarkMenuView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowH = 40;
    static constexpr int kSepH = 9;
    static constexpr int kPad = 8;

    explicit DarkMenuView(const QList<CastDarkMenu::Item> &items);

    const QList<CastDarkMenu::Item> &items() const { return m_items; }
    int hover() const { return m_hover; }
    // Moves the highlight to the row under a point of the view.
    void updateHover(QPointF p);

    std::function<void(int index)> onPick;
    std::function<void()> onDismiss;

    // 16 + rows × 40 + separators × 9.
    static int heightFor(const QList<CastDarkMenu::Item> &items);
    // The row under a point of the view, -1 for a separator, the padding, x below 4 or none.
    static int rowAt(const QList<CastDarkMenu::Item> &items, QPointF p);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    QList<CastDarkMenu::Item> m_items;
    int m_hover = -1;
};

#pragma once

#include "cards/DeviceCardAction.h"
#include "common/AppContext.h"
#include "models/DeviceItem.h"

#include <QDate>
#include "legal/SoftShadow.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

class PreviewWell;
class QMenu;

// One leased phone as a card, in the home page's compact style or the devices wall's style (with a
// landscape variant). Owns no state of its own: taps and menu picks go to the page through
// onOpen, onToggleSelect and onAction. A card takes its phone's updated record (setDevice) without
// restarting its thumbnail; only another phone id does.
//
// Wall cards keep a margin of shadowMargin() on every side for their painted shadow; the card's
// face is rect() less that margin.
class DevicePhoneCard : public QWidget
{
    Q_OBJECT
public:
    using Style = DeviceCardStyle;

    DevicePhoneCard(const AppContext &ctx, const DeviceItem &device, Style style, QWidget *parent = nullptr);
    ~DevicePhoneCard() override;

    const DeviceItem &device() const { return m_device; }
    void setDevice(const DeviceItem &device);
    Style style() const { return m_style; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    bool landscape() const { return m_landscape; } // wall cards only; home cards ignore it
    void setLandscape(bool landscape);
    bool isStaff() const { return m_isStaff; }
    void setStaff(bool staff);
    // Whether the card is in its wall's viewport: a live thumbnail streams only while it is.
    bool inView() const;
    void setInView(bool inView);
    // While its wall scrolls, the thumbnail starts nothing (DeviceThumbView::setStartsDeferred).
    void setStartsDeferred(bool deferred);

    void setOnOpen(std::function<void()> fn) { m_onOpen = std::move(fn); }
    void setOnToggleSelect(std::function<void()> fn) { m_onToggleSelect = std::move(fn); }
    void setOnAction(std::function<void(DeviceCardAction)> fn) { m_onAction = std::move(fn); }

    // Derived values.
    bool casting() const;           // the phone has a window open
    bool isLandscapeWall() const { return m_style == Style::wall && m_landscape; }
    static QString displayNick(const DeviceItem &device);
    static std::optional<QString> leaseTip(const DeviceItem &device, QDate today = QDate::currentDate());
    static QColor batchGreen(bool isDark);

    // The one route menu picks leave by: onAction when set, else select / copy / cast locally.
    void fire(DeviceCardAction action);
    // A click in the preview well.
    void fireOpen();
    QList<DeviceMenuEntry> menuEntries() const;
    // Opens the device menu at a global position (context menu and the "更多操作" button).
    void openMenu(const QPoint &globalPos);

    PreviewWell *well() const { return m_well; }
    const AppContext &context() const { return m_ctx; }
    const QvPalette &palette() const { return m_ctx.palette(); }
    int shadowMargin() const;
    QRect faceRect() const;

    // Hit zones of the wall caption bar and rail, in card coordinates (empty when not shown).
    QRect checkboxRect() const;
    QRect nameRect() const;
    QRect pencilRect() const;
    QRect railRect() const;

    static constexpr int railWidth = 36;
    static constexpr int captionHeight = 38;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // After a menu was opened (tests find it among the card's children).
    void menuOpened(QMenu *menu);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void layoutWell();
    void refreshAll();
    QRect wellRect() const;
    QRect captionRect() const;
    void paintHome(QPainter &p);
    // A wall card's own layer: the chrome its look shares with every card of its size (shadow,
    // caption or rail ground, check box, pencil, outline), then its own texts.
    void paintWallChrome(QPainter &p);
    void paintWallText(QPainter &p);
    void paintCaption(QPainter &p);
    void paintCaptionText(QPainter &p);
    void paintRail(QPainter &p);
    void paintRailText(QPainter &p);
    // The card's layer, drawn into m_face when its look changed; the shared chrome under it.
    const QPixmap &wallFace();
    QPixmap wallChrome();

    AppContext m_ctx;
    DeviceItem m_device;
    Style m_style;
    bool m_selected = false;
    bool m_landscape = false;
    bool m_isStaff = false;
    std::function<void()> m_onOpen;
    std::function<void()> m_onToggleSelect;
    std::function<void(DeviceCardAction)> m_onAction;
    PreviewWell *m_well = nullptr;
    SoftShadow m_shadow;
    // What paintWall drew last (shadow, caption or rail, border): a scrolling wall repaints every
    // card each step, and text and antialiased outlines are too slow to draw that often. Cleared
    // by every change of what it shows; the palette and pixel ratio are checked when painting.
    QPixmap m_face;
    bool m_faceStale = true;
    bool m_faceDark = false;
    QRgb m_facePrimary = 0;
    QRect m_pressZone;
};

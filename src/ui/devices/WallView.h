#pragma once

#include "DevicesPageTypes.h"
#include "cards/DeviceCardAction.h"
#include "common/AppContext.h"
#include "models/DeviceItem.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <optional>

class DevicePhoneCard;
class DevicesPageModel;
class QTimer;
struct RowsDelta;

// The devices page's wall: the visible phones as wall cards in a grid of fixed-width columns
// (as many as fit, leading-aligned), scrolled vertically. Cards exist only for the rows within the
// viewport and half a viewport around it, kept by phone id: a list change reuses them (a changed
// phone updates its card in place), a card scrolled out of that band is destroyed and its
// thumbnail stops with it. Only cards in the viewport stream live thumbnails: a card that leaves
// it gives its live slot up at once, and cards that come into it ask for one, in reading order,
// once the wall has stopped moving (the others fetch stills then). A drag over the wall draws a
// marquee whose hits (the cards that exist) replace the batch selection, or join it when Ctrl was
// held as the drag began.
//
// Wall coordinates: the grid's own, with (0, 0) at the top-left of the first card; they scroll
// with the cards. GUI thread only.
class WallView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    using OpenFn = std::function<void(const DeviceItem &)>;
    using ActionFn = std::function<void(DeviceCardAction, const DeviceItem &)>;

    WallView(const AppContext &ctx, DevicesPageModel *model, QWidget *parent = nullptr);
    ~WallView() override;

    // An inactive wall (the table is shown) keeps no cards, so no thumbnail runs unseen.
    void setActive(bool active);
    bool isActive() const { return m_active; }

    void setOnOpen(OpenFn fn) { m_onOpen = std::move(fn); }
    void setOnAction(ActionFn fn) { m_onAction = std::move(fn); }

    // ---- geometry (pure)
    static int columnWidth(CellSize size, bool landscape);
    // Height of a card's face (well and caption, or well alone in landscape) for a face width.
    static int faceHeight(int width, bool landscape);
    static int columnsFor(int availableWidth, int columnWidth);
    static constexpr int gap = 14;
    static constexpr int insetTop = 2;
    static constexpr int insetBottom = 20;
    static constexpr int insetSide = 8; // room for the cards' shadows
    static constexpr int dragThreshold = 6;
    // How long the wall must rest before its cards' thumbnails start anything.
    static constexpr int settleMs = 200;

    int columns() const { return m_cols; }
    int cardWidth() const { return m_cardW; }
    // The face rectangle of the card at this position of the list, in wall coordinates.
    QRect cardFrame(int index) const;
    int contentHeight() const;

    // ---- cards
    DevicePhoneCard *card(qint64 id) const { return m_cards.value(id); }
    const QHash<qint64, DevicePhoneCard *> &cards() const { return m_cards; }
    // The frame of every card that exists, in wall coordinates.
    QHash<qint64, QRectF> cardFrames() const;
    // The most cards the viewport shows at once at the current size (whole or partly visible).
    int visibleCapacity() const;
    // The cards whose face is (at least partly) in the viewport, in list order.
    QList<DevicePhoneCard *> cardsInView() const;
    int cardsCreated() const { return m_created; }

    // ---- marquee
    std::optional<QRectF> marqueeRect() const { return m_marqueeRect; }
    bool marqueeAdditive() const { return m_marqueeAdditive; }
    // Viewport position -> wall coordinates.
    QPointF toWall(const QPointF &viewportPos) const;

    static inline const QString kTooltip = QStringLiteral("拖拽拉框多选；Ctrl 并集");

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Overlay;

    void onRowsChanged(const RowsDelta &delta);
    void onSelectedChanged();
    void onFieldsChanged();
    void relayout();
    void updateScrollBar();
    // Creates the cards the band needs, drops the others, places all.
    void materialise();
    DevicePhoneCard *makeCard(const DeviceItem &device);
    void watch(QWidget *w);
    bool beginOrTrackDrag(QMouseEvent *event);
    void endDrag();
    QRect bandRows() const;

    // The face of the card at this position of the list, in viewport coordinates.
    QRect faceInViewport(int index) const;

    AppContext m_ctx;
    DevicesPageModel *m_model;
    OpenFn m_onOpen;
    ActionFn m_onAction;
    QList<DeviceItem> m_rows;
    QHash<qint64, int> m_indexOf;
    QHash<qint64, DevicePhoneCard *> m_cards;
    Overlay *m_overlay;
    QTimer *m_settle; // runs while the wall is scrolling
    CellSize m_size = CellSize::mid;
    bool m_landscape = false;
    bool m_staff = false;
    int m_cols = 1;
    int m_cardW = 128;
    int m_faceH = 0;
    int m_created = 0;
    bool m_active = true;
    bool m_jumping = false; // back to the top for a new result

    // The drag in progress: where the left button went down (wall coordinates), and whether it
    // became a marquee.
    std::optional<QPointF> m_pressAt;
    std::optional<QPointF> m_marqueeStart;
    std::optional<QRectF> m_marqueeRect;
    bool m_marqueeAdditive = false;
};

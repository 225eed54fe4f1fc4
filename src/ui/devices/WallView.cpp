#include "WallView.h"

#include "DevicesPageModel.h"
#include "cards/DevicePhoneCard.h"
#include "chrome/ChromePaint.h"

#include <QApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

// Draws the marquee over the cards; takes no clicks.
class WallView::Overlay : public QWidget
{
public:
    explicit Overlay(WallView *wall) : QWidget(wall), m_wall(wall)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto r = m_wall->m_marqueeRect;
        if (!r || r->width() <= 1 || r->height() <= 1)
            return;
        const QPointF origin = m_wall->toWall(QPointF(0, 0));
        const QRectF shown = r->translated(-origin);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = QApplication::palette().color(QPalette::Highlight);
        const QPainterPath shape = ChromePaint::continuousRect(shown, 4);
        p.fillPath(shape, ChromePaint::withAlpha(accent, 0.12));
        p.setPen(QPen(ChromePaint::withAlpha(accent, 0.85), 1));
        p.drawPath(shape);
    }

private:
    WallView *m_wall;
};

WallView::WallView(const AppContext &ctx, DevicesPageModel *model, QWidget *parent)
    : QAbstractScrollArea(parent), m_ctx(ctx), m_model(model)
{
    setObjectName(QStringLiteral("devicesWall"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    viewport()->setToolTip(kTooltip);
    viewport()->installEventFilter(this);
    verticalScrollBar()->setSingleStep(40);
    m_overlay = new Overlay(this);
    m_overlay->hide(); // shown only while a marquee is drawn: nothing may cover a scrolling wall
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(settleMs);
    connect(m_settle, &QTimer::timeout, this, &WallView::materialise);
    m_size = model->cellSize();
    m_landscape = model->landscape();
    m_staff = model->isStaff();
    m_rows = model->rows();
    for (int i = 0; i < m_rows.size(); ++i)
        m_indexOf.insert(m_rows.at(i).id, i);

    connect(model, &DevicesPageModel::rowsChanged, this, &WallView::onRowsChanged);
    connect(model, &DevicesPageModel::selectedChanged, this, &WallView::onSelectedChanged);
    connect(model, &DevicesPageModel::fieldsChanged, this, &WallView::onFieldsChanged);
    relayout();
}

WallView::~WallView() = default;

// ---- geometry

int WallView::columnWidth(CellSize size, bool landscape)
{
    switch (size) {
    case CellSize::sm:
        return landscape ? 147 : 85;
    case CellSize::mid:
        return landscape ? 220 : 128;
    case CellSize::lg:
        return landscape ? 330 : 192;
    }
    return 128;
}

int WallView::faceHeight(int width, bool landscape)
{
    // The same rule the card applies: a 9:16 well over a caption bar, or a 16:9 well beside the
    // landscape rail.
    if (landscape)
        return qMax(0, qRound(qMax(0, width - DevicePhoneCard::railWidth) * 9.0 / 16.0));
    return qMax(0, qRound(width * 16.0 / 9.0)) + DevicePhoneCard::captionHeight;
}

int WallView::columnsFor(int availableWidth, int columnWidth)
{
    return qMax(1, (availableWidth + gap) / (columnWidth + gap));
}

QRect WallView::cardFrame(int index) const
{
    const int row = index / m_cols, col = index % m_cols;
    return QRect(col * (m_cardW + gap), row * (m_faceH + gap), m_cardW, m_faceH);
}

int WallView::contentHeight() const
{
    const int rows = (int(m_rows.size()) + m_cols - 1) / m_cols;
    if (rows == 0)
        return 0;
    return insetTop + rows * m_faceH + (rows - 1) * gap + insetBottom;
}

QPointF WallView::toWall(const QPointF &viewportPos) const
{
    return viewportPos + QPointF(-insetSide, verticalScrollBar()->value() - insetTop);
}

QHash<qint64, QRectF> WallView::cardFrames() const
{
    QHash<qint64, QRectF> frames;
    frames.reserve(m_cards.size());
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        frames.insert(it.key(), QRectF(cardFrame(m_indexOf.value(it.key()))));
    return frames;
}

QRect WallView::faceInViewport(int index) const
{
    return cardFrame(index).translated(insetSide, insetTop - verticalScrollBar()->value());
}

QList<DevicePhoneCard *> WallView::cardsInView() const
{
    QList<DevicePhoneCard *> out;
    const QRect seen = viewport()->rect();
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        const int at = m_indexOf.value(it.key(), -1);
        if (at >= 0 && faceInViewport(at).intersects(seen))
            out.append(it.value());
    }
    std::sort(out.begin(), out.end(), [this](DevicePhoneCard *a, DevicePhoneCard *b) {
        return m_indexOf.value(a->device().id) < m_indexOf.value(b->device().id);
    });
    return out;
}

int WallView::visibleCapacity() const
{
    const int rowH = m_faceH + gap;
    const int rows = rowH > 0 ? (viewport()->height() + rowH - 1) / rowH + 1 : 1;
    return rows * m_cols;
}

// Rows [top, bottom] of the band that keeps cards: the viewport and half of it on either side.
QRect WallView::bandRows() const
{
    const int rowH = m_faceH + gap;
    const int h = viewport()->height();
    const int scroll = verticalScrollBar()->value();
    const int top = qMax(0, (scroll - insetTop - h / 2) / qMax(1, rowH));
    const int bottom = qMax(0, (scroll - insetTop + h + h / 2) / qMax(1, rowH));
    return QRect(0, top, 1, bottom - top + 1);
}

// ---- reacting to the page

void WallView::onRowsChanged(const RowsDelta &delta)
{
    m_rows = m_model->rows();
    m_indexOf.clear();
    m_indexOf.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_indexOf.insert(m_rows.at(i).id, i);
    for (qint64 id : delta.removed) {
        if (!m_indexOf.contains(id))
            delete m_cards.take(id);
    }
    for (qint64 id : delta.changed) {
        if (DevicePhoneCard *c = m_cards.value(id))
            c->setDevice(m_rows.at(m_indexOf.value(id)));
    }
    // A new result starts at its first row, whole; a refresh of the same one keeps the offset.
    // The jump is no scrolling by the user: relayout() below places the cards, and thumbnails
    // start at once rather than after the wall settles.
    if (delta.newResult && verticalScrollBar()->value() != 0) {
        m_jumping = true;
        verticalScrollBar()->setValue(0);
        m_jumping = false;
    }
    relayout();
}

void WallView::onSelectedChanged()
{
    const QSet<qint64> &sel = m_model->selected();
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        it.value()->setSelected(sel.contains(it.key()));
}

void WallView::onFieldsChanged()
{
    const bool staff = m_model->isStaff();
    if (staff != m_staff) {
        m_staff = staff;
        for (DevicePhoneCard *c : std::as_const(m_cards))
            c->setStaff(staff);
    }
    if (m_model->cellSize() == m_size && m_model->landscape() == m_landscape)
        return;
    m_size = m_model->cellSize();
    if (m_model->landscape() != m_landscape) {
        m_landscape = m_model->landscape();
        for (DevicePhoneCard *c : std::as_const(m_cards))
            c->setLandscape(m_landscape);
    }
    relayout();
}

void WallView::relayout()
{
    m_cardW = columnWidth(m_size, m_landscape);
    m_faceH = faceHeight(m_cardW, m_landscape);
    m_cols = columnsFor(viewport()->width() - 2 * insetSide, m_cardW);
    updateScrollBar();
    materialise();
}

void WallView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, contentHeight() - viewport()->height()));
}

DevicePhoneCard *WallView::makeCard(const DeviceItem &device)
{
    auto *c = new DevicePhoneCard(m_ctx, device, DeviceCardStyle::wall, viewport());
    c->setSelected(m_model->selected().contains(device.id));
    c->setLandscape(m_landscape);
    c->setStaff(m_staff);
    // Told before its thumbnail first looks: materialise() says whether it is in view.
    c->setInView(false);
    c->setStartsDeferred(m_settle->isActive());
    const qint64 id = device.id;
    // The callbacks look the phone up when they run: the card may outlive several list refreshes.
    c->setOnOpen([this, id] {
        if (m_onOpen && m_indexOf.contains(id))
            m_onOpen(m_rows.at(m_indexOf.value(id)));
    });
    c->setOnToggleSelect([this, id] { m_model->toggleBatch(id); });
    c->setOnAction([this, id](DeviceCardAction action) {
        if (m_onAction && m_indexOf.contains(id))
            m_onAction(action, m_rows.at(m_indexOf.value(id)));
    });
    watch(c);
    ++m_created;
    return c;
}

void WallView::watch(QWidget *w)
{
    w->installEventFilter(this);
    for (QWidget *child : w->findChildren<QWidget *>())
        child->installEventFilter(this);
}

void WallView::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    materialise();
}

void WallView::materialise()
{
    const QRect band = bandRows();
    const int first = m_active ? band.top() * m_cols : 0;
    const int last = m_active ? qMin(int(m_rows.size()) - 1, (band.bottom() + 1) * m_cols - 1) : -1;

    // Cards that left the band go first, so that their thumbnails stop before new ones start; so
    // do the live slots of cards that left the viewport, so that cards in view can take them.
    const QRect seen = viewport()->rect();
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        const int at = m_indexOf.value(it.key(), -1);
        if (at < first || at > last) {
            delete it.value();
            it = m_cards.erase(it);
        } else {
            if (!faceInViewport(at).intersects(seen))
                it.value()->setInView(false);
            ++it;
        }
    }
    // While the wall moves, thumbnails start nothing: a fling must not open a stream or fetch a
    // still for every card it passes. At rest the cards in view start first, in reading order,
    // which is the order they queue for live slots in; then the others fetch their stills.
    const bool moving = m_settle->isActive();
    QList<DevicePhoneCard *> aside;
    for (int i = first; i <= last; ++i) {
        const DeviceItem &d = m_rows.at(i);
        DevicePhoneCard *c = m_cards.value(d.id);
        if (!c) {
            c = makeCard(d);
            m_cards.insert(d.id, c);
        }
        const int m = c->shadowMargin();
        const QRect face = faceInViewport(i);
        c->setGeometry(face.adjusted(-m, -m, m, m));
        const bool inView = face.intersects(seen);
        c->setInView(inView);
        if (inView)
            c->setStartsDeferred(moving);
        else
            aside.append(c);
        if (c->isHidden())
            c->show();
    }
    for (DevicePhoneCard *c : std::as_const(aside))
        c->setStartsDeferred(moving);
}

void WallView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_overlay->setGeometry(viewport()->geometry());
    relayout();
}

void WallView::scrollContentsBy(int, int dy)
{
    if (m_jumping)
        return;
    m_settle->start();
    viewport()->scroll(0, dy);
    materialise();
    if (m_marqueeRect)
        m_overlay->update();
}

// ---- marquee

bool WallView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
        return QAbstractScrollArea::eventFilter(watched, event);
    auto *w = qobject_cast<QWidget *>(watched);
    // Only the viewport and the cards inside it take part in the marquee. The scroll area watches
    // its own scroll bars too, and they lie outside the viewport: their clicks are Qt's alone.
    if (!w || (w != viewport() && !viewport()->isAncestorOf(w)))
        return QAbstractScrollArea::eventFilter(watched, event);
    auto *me = static_cast<QMouseEvent *>(event);
    const QPointF at =
        toWall(w == viewport() ? me->position() : QPointF(w->mapTo(viewport(), me->position())));
    if (t == QEvent::MouseButtonPress) {
        if (me->button() == Qt::LeftButton && !m_rows.isEmpty())
            m_pressAt = at;
        // A card sees its press (a click without movement stays its own); the empty wall keeps
        // the press, so that the drag's moves come back here.
        return w == viewport() && me->button() == Qt::LeftButton;
    }
    if (t == QEvent::MouseMove) {
        if (!m_pressAt || !(me->buttons() & Qt::LeftButton))
            return false;
        if (!m_marqueeStart) {
            if (QLineF(*m_pressAt, at).length() < dragThreshold)
                return false;
            // The additive choice is fixed when the drag is recognised.
            m_marqueeStart = m_pressAt;
            m_marqueeAdditive = me->modifiers() & Qt::ControlModifier;
        }
        m_marqueeRect = QRectF(*m_marqueeStart, at).normalized();
        m_overlay->show();
        m_overlay->raise();
        m_overlay->update();
        return true;
    }
    // Release.
    if (me->button() != Qt::LeftButton)
        return false;
    const bool dragged = m_marqueeStart.has_value();
    if (dragged)
        endDrag();
    m_pressAt.reset();
    return dragged;
}

void WallView::endDrag()
{
    const std::optional<QRectF> rect = m_marqueeRect;
    const bool additive = m_marqueeAdditive;
    m_marqueeStart.reset();
    m_marqueeRect.reset();
    m_overlay->hide();
    if (rect)
        m_model->applyMarquee(cardFrames(), *rect, additive);
}

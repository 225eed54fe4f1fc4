/*
 * Lays out phone cards in fixed-width columns, as many as the width allows, and reports the height
 * that takes to the parent layout. Each new device list is matched by phone id against the cards
 * already built: matches are updated in place, the others are created or retired. The order list
 * drives placement and height, while the id map finds the cards. Selection and staff state are
 * stored here too, so that cards built later start with them.
 */
#include "HomeCardGrid.h"

#include "cards/DevicePhoneCard.h"

#include <QPointer>

HomeCardGrid::HomeCardGrid(const AppContext &ctx, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_callbacks(std::move(callbacks))
{
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

int HomeCardGrid::columnsFor(int width)
{
    // A row of n cards has n - 1 gaps, so one gap is added to the width before dividing. The
    // result is at least 1, which callers rely on when they divide by it.
    return qMax(1, (width + gap) / (QvPalette::homeCardW + gap));
}

DevicePhoneCard *HomeCardGrid::makeCard(const DeviceItem &device)
{
    auto *card = new DevicePhoneCard(m_ctx, device, DevicePhoneCard::Style::home, this);
    ++m_built;
    QPointer<DevicePhoneCard> guard(card);
    // Each callback hands on the card's record as it is now, not as it was when the card was made.
    card->setOnOpen([this, guard] {
        if (guard && m_callbacks.onOpen)
            m_callbacks.onOpen(guard->device());
    });
    card->setOnToggleSelect([this, guard] {
        if (guard && m_callbacks.onToggleSelect)
            m_callbacks.onToggleSelect(guard->device().id);
    });
    card->setOnAction([this, guard](DeviceCardAction action) {
        if (guard && m_callbacks.onAction)
            m_callbacks.onAction(action, guard->device());
    });
    return card;
}

void HomeCardGrid::setDevices(const QList<DeviceItem> &devices)
{
    QList<qint64> order;
    QHash<qint64, DevicePhoneCard *> kept;
    for (const DeviceItem &d : devices) {
        if (kept.contains(d.id))
            continue; // one card per phone
        // Taking reused cards out leaves in m_cards just the phones missing from the new list,
        // which the loop below retires.
        DevicePhoneCard *card = m_cards.take(d.id);
        if (card)
            card->setDevice(d);
        else
            card = makeCard(d);
        card->setSelected(m_selection.contains(d.id));
        card->setStaff(m_staff);
        kept.insert(d.id, card);
        order.append(d.id);
    }
    // Phones no longer shown; a card may be calling out right now, so it goes once that is over.
    for (DevicePhoneCard *gone : std::as_const(m_cards)) {
        gone->hide();
        gone->deleteLater();
    }
    // A reorder or one-for-one swap keeps the number of rows, so the layout is told only when the
    // count changes.
    const bool reshaped = order.size() != m_order.size();
    m_cards = kept;
    m_order = order;
    place();
    for (qint64 id : std::as_const(m_order))
        m_cards.value(id)->show();
    if (reshaped)
        updateGeometry();
}

void HomeCardGrid::setSelection(const QSet<qint64> &ids)
{
    // Ids without a card are kept as well: setDevices() reads them when such a phone appears
    // later.
    m_selection = ids;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        it.value()->setSelected(ids.contains(it.key()));
}

void HomeCardGrid::setStaff(bool staff)
{
    m_staff = staff;
    for (DevicePhoneCard *card : std::as_const(m_cards))
        card->setStaff(staff);
}

QList<DevicePhoneCard *> HomeCardGrid::cards() const
{
    QList<DevicePhoneCard *> out;
    for (qint64 id : m_order)
        out.append(m_cards.value(id));
    return out;
}

int HomeCardGrid::cardHeight() const
{
    if (m_order.isEmpty())
        return 0;
    return m_cards.value(m_order.first())->heightForWidth(QvPalette::homeCardW);
}

int HomeCardGrid::heightForWidth(int width) const
{
    if (m_order.isEmpty())
        return 0;
    const int cols = columnsFor(width);
    // Rounds up: 5 phones in 2 columns give (5 + 2 - 1) / 2 = 3 rows, with 2 gaps between them.
    const int rows = int((m_order.size() + cols - 1) / cols);
    return rows * cardHeight() + (rows - 1) * gap;
}

QSize HomeCardGrid::sizeHint() const
{
    // Asks for a single row of all cards; an empty grid still asks for one card's width, at height
    // 0.
    const int n = int(qMax<qsizetype>(1, m_order.size()));
    const int w = n * QvPalette::homeCardW + (n - 1) * gap;
    return {w, heightForWidth(w)};
}

QSize HomeCardGrid::minimumSizeHint() const
{
    return {QvPalette::homeCardW, 0};
}

void HomeCardGrid::place()
{
    const int cols = columnsFor(width());
    const int h = cardHeight();
    for (qsizetype i = 0; i < m_order.size(); ++i) {
        const int col = int(i % cols);
        const int row = int(i / cols);
        m_cards.value(m_order[i])
            ->setGeometry(col * (QvPalette::homeCardW + gap), row * (h + gap), QvPalette::homeCardW, h);
    }
}

void HomeCardGrid::resizeEvent(QResizeEvent *)
{
    place();
    // Another number of columns changes the height the grid needs.
    const int cols = columnsFor(width());
    if (cols != m_placedColumns) {
        m_placedColumns = cols;
        updateGeometry();
    }
}

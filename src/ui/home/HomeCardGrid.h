#pragma once

#include "cards/DeviceCardAction.h"
#include "common/AppContext.h"
#include "models/DeviceItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>
#include <functional>

class DevicePhoneCard;

// The home page's phone cards in columns 156 wide, 12 apart, as many per row as fit. Cards are
// kept by phone id: showing the same phones again only hands them their new records, so their
// pictures are not fetched again; a card is built only for a phone that was not shown before.
class HomeCardGrid : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void(const DeviceItem &)> onOpen;
        std::function<void(qint64 id)> onToggleSelect;
        std::function<void(DeviceCardAction, const DeviceItem &)> onAction;
    };

    HomeCardGrid(const AppContext &ctx, Callbacks callbacks, QWidget *parent = nullptr);

    // The phones to show, in order (the page passes at most four).
    void setDevices(const QList<DeviceItem> &devices);
    void setSelection(const QSet<qint64> &ids);
    void setStaff(bool staff);

    // Shown cards in order.
    QList<DevicePhoneCard *> cards() const;
    DevicePhoneCard *card(qint64 id) const { return m_cards.value(id); }
    // Cards built since the grid was made.
    int built() const { return m_built; }
    int columns() const { return columnsFor(width()); }

    static constexpr int gap = 12;
    static int columnsFor(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    DevicePhoneCard *makeCard(const DeviceItem &device);
    void place();
    int cardHeight() const;

    AppContext m_ctx;
    Callbacks m_callbacks;
    QHash<qint64, DevicePhoneCard *> m_cards;
    QList<qint64> m_order;
    QSet<qint64> m_selection;
    bool m_staff = false;
    int m_built = 0;
    int m_placedColumns = 0;
};

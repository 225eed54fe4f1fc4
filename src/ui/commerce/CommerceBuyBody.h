/*
 * Declares the purchase page's body and the two parts it is built from, a card grid and a device
 * picker. The body passes the model to the picker and the rail, which listen to it themselves, and
 * fills the grid from its own refresh. Chips and cards are replaced when the catalogue changes, so
 * pointers from the accessors should not be kept across model signals.
 */
#pragma once

#include "models/Product.h"
#include "theme/ThemeBinding.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CommerceCateChip;
class CommerceCheckoutRail;
class CommerceDeviceChips;
class CommerceFlowLayout;
class CommerceLabel;
class CommercePackageCard;
class CommercePageModel;
class CommercePresetChip;
class ElevatedCard;
class QScrollArea;
class QStackedWidget;
class SessionStore;

// Package cards in as many columns of at least 144 points as fit; its height follows its width.
class CommercePackageGrid : public QWidget
{
    Q_OBJECT
public:
    explicit CommercePackageGrid(QWidget *parent = nullptr);
    void setCards(const QList<CommercePackageCard *> &cards);
    const QList<CommercePackageCard *> &cards() const { return m_cards; }
    // At least 1, also for a width of 0.
    int columns(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Positions the cards for the current width; needed after a resize and after a change of
    // cards.
    void place();
    // In display order, left to right and then down. The cards are children of the grid.
    QList<CommercePackageCard *> m_cards;
};

// The renewal's phone picker: header with the count and select-all/invert, then the chips.
class CommerceRenewPicker : public QWidget
{
    Q_OBJECT
public:
    CommerceRenewPicker(ThemeStore *theme, CommercePageModel *model, SessionStore *session,
                        QWidget *parent = nullptr);
    CommerceDeviceChips *chips() const { return m_chips; }
    CommerceLabel *countLabel() const { return m_count; }
    QWidget *selectAllButton() const { return m_all; }
    QWidget *invertButton() const { return m_invert; }

private:
    void reloadDevices();

    // Guarded and not owned: the pointer turns null when the model is destroyed, and the callbacks
    // test it.
    QPointer<CommercePageModel> m_model;
    QPointer<SessionStore> m_session;
    CommerceLabel *m_count;
    QWidget *m_all;
    QWidget *m_invert;
    CommerceDeviceChips *m_chips;
};

// Buy, switch and renew: the catalogue card on the left, the checkout rail on the right.
class CommerceBuyBody : public QWidget
{
    Q_OBJECT
public:
    CommerceBuyBody(ThemeStore *theme, CommercePageModel *model, SessionStore *session,
                    QWidget *parent = nullptr);

    CommerceLabel *heading() const { return m_heading; }
    CommerceRenewPicker *picker() const { return m_picker; }
    QList<CommerceCateChip *> cateChips() const { return m_cateChips; }
    QList<CommercePresetChip *> presetChips() const { return m_presetChips; }
    QWidget *presetRow() const { return m_presetRow; }
    CommercePackageGrid *grid() const { return m_grid; }
    CommerceLabel *emptyLabel() const { return m_empty; }
    CommerceCheckoutRail *rail() const { return m_rail; }

private:
    void refresh();
    void rebuildCateChips(const QStringList &tabs);
    void rebuildCards(const QList<Product> &packages);

    // Kept because chips and cards are created long after the constructor, whenever the catalogue
    // changes.
    ThemeStore *m_themeStore;
    ThemeBinding m_theme;
    QPointer<CommercePageModel> m_model;
    ElevatedCard *m_card;
    CommerceLabel *m_heading;
    CommerceRenewPicker *m_picker;
    QWidget *m_divider;
    QWidget *m_cateBox;
    CommerceFlowLayout *m_cateFlow;
    QList<CommerceCateChip *> m_cateChips;
    // The categories the present chips were built from; an equal list keeps the chips.
    QStringList m_tabs;
    QWidget *m_presetRow;
    QList<CommercePresetChip *> m_presetChips;
    QStackedWidget *m_packStack;
    QScrollArea *m_scroll;
    CommercePackageGrid *m_grid;
    // Package ids of the present cards, in grid order. Equal ids alone do not keep the cards, as
    // rebuildCards compares the products too.
    QStringList m_cardIds;
    CommerceLabel *m_empty;
    CommerceCheckoutRail *m_rail;
};

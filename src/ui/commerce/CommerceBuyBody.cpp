/*
 * Builds the catalogue card and the checkout rail of the buy, switch and renew modes and mirrors
 * the page model in them. Taps on chips, cards and devices call the model; its signals lead to
 * refresh or, for the renewal devices, to the picker's own sync. refresh first brings chips and
 * cards in line with the model's data and then marks the selected ones, because a rebuild replaces
 * the widgets. Callbacks test the guarded model pointer and do nothing once the model is gone.
 */
#include "CommerceBuyBody.h"

#include "CommerceCheckoutRail.h"
#include "CommerceChips.h"
#include "CommerceDeviceChips.h"
#include "CommerceFlow.h"
#include "CommerceLabel.h"
#include "CommercePageModel.h"
#include "api/CatalogUi.h"
#include "chrome/ElevatedCard.h"
#include "common/QvFont.h"
#include "session/SessionStore.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
using Tone = CommerceLabel::Tone;

// A plain text button in the accent colour ("全选", "反选").
class LinkButton : public PlainButton
{
public:
    LinkButton(ThemeStore *theme, const QString &title, std::function<void()> action)
        : PlainButton(theme, title, std::move(action))
    {
        setFont(QvFont::px(QvPalette::fontCaption, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 4, 24}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (isDown())
            painter.setOpacity(0.75);
        painter.setFont(font());
        painter.setPen(qv().primary());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The 1-point line under the picker.
class Divider : public QWidget
{
public:
    explicit Divider(ThemeStore *theme) : m_theme(theme, this) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), m_theme.palette().isDark() ? QColor(255, 255, 255, 20)
                                                                   : QColor(232, 227, 218));
    }

private:
    ThemeBinding m_theme;
};

// A dark theme gets a fixed colour; otherwise the empty optional leaves the fill to ElevatedCard.
std::optional<QColor> catalogueFill(const QvPalette &p)
{
    if (p.isDark())
        return QColor(16, 21, 28);
    return std::nullopt;
}
} // namespace

// ---- package grid

CommercePackageGrid::CommercePackageGrid(QWidget *parent) : QWidget(parent)
{
    // The grid places its cards itself and has no layout, so the scroll area around it looks at
    // this policy flag to learn that the height must be asked for by width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes over the new cards and deletes the old ones, so the caller must not pass a card that is
// already in the grid.
void CommercePackageGrid::setCards(const QList<CommercePackageCard *> &cards)
{
    qDeleteAll(m_cards);
    m_cards = cards;
    for (CommercePackageCard *c : cards) {
        c->setParent(this);
        // A child added to a parent that is already on screen stays hidden until it is shown.
        c->show();
    }
    updateGeometry();
    // The grid's own size may stay the same, and then no resize event would position the new
    // cards.
    place();
}

int CommercePackageGrid::columns(int width) const
{
    // Integer division counts the cells that fit: 500 / 144 gives 3. Below 144 the result would be
    // 0, so the floor of 1 also protects the divisions by the column count in heightForWidth and
    // place.
    return std::max(1, width / CommercePackageCard::minCellWidth);
}

int CommercePackageGrid::heightForWidth(int width) const
{
    const int cols = columns(width);
    // Rounds up to whole rows: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows. No cards give 0
    // rows and a height of 0.
    const int rows = int((m_cards.size() + cols - 1) / cols);
    return rows * (CommercePackageCard::cardHeight + 2 * CommercePackageCard::margin);
}

QSize CommercePackageGrid::sizeHint() const
{
    // Three columns at their minimum width are the preferred size, 432 wide; resizing then picks
    // the real column count.
    const int w = 3 * CommercePackageCard::minCellWidth;
    return {w, heightForWidth(w)};
}

void CommercePackageGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void CommercePackageGrid::place()
{
    const int cols = columns(width());
    const qreal cell = qreal(width()) / cols;
    const int h = CommercePackageCard::cardHeight + 2 * CommercePackageCard::margin;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const int col = int(i % cols);
        const int row = int(i / cols);
        // Both edges are rounded from the exact cell width, so neighbours share an edge and no gap
        // or overlap builds up. A width of 500 in 3 columns has edges at 0, 167, 333 and 500,
        // giving cells 167, 166 and 167 wide.
        const int x0 = int(std::round(col * cell));
        const int x1 = int(std::round((col + 1) * cell));
        m_cards.at(i)->setGeometry(x0, row * h, x1 - x0, h);
    }
}

// ---- renew picker

CommerceRenewPicker::CommerceRenewPicker(ThemeStore *theme, CommercePageModel *model, SessionStore *session,
                                         QWidget *parent)
    : QWidget(parent), m_model(model), m_session(session)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(new CommerceLabel(theme, QStringLiteral("选择设备"), QvPalette::fontCaption,
                                      QFont::Normal, Tone::secondary));
    head->addStretch(1);
    m_count = new CommerceLabel(theme, QString(), QvPalette::fontCaption, QFont::Bold, Tone::primary);
    head->addWidget(m_count);
    m_all = new LinkButton(theme, QStringLiteral("全选"), [this] {
        if (m_model)
            m_model->selectAllDevices();
    });
    m_invert = new LinkButton(theme, QStringLiteral("反选"), [this] {
        if (m_model)
            m_model->invertDevices();
    });
    head->addWidget(m_all);
    head->addWidget(m_invert);
    col->addLayout(head);
    m_chips = new CommerceDeviceChips(theme, [this](qint64 id) {
        if (m_model)
            m_model->toggleRenewId(id);
    });
    col->addWidget(m_chips);

    // Count and highlighted chips both come from the model's ids, so a toggle, select-all or
    // invert reaches the display the same way, through renewIdsChanged.
    const auto sync = [this] {
        if (!m_model)
            return;
        m_count->setFullText(QStringLiteral("已选 %1 台").arg(m_model->renewIds().size()));
        m_chips->setSelected(m_model->renewIds());
    };
    connect(model, &CommercePageModel::renewIdsChanged, this, sync);
    // The session is optional: without one the picker is built with no chips and has no device
    // list to follow.
    if (session)
        connect(session, &SessionStore::devicesChanged, this, &CommerceRenewPicker::reloadDevices);
    reloadDevices();
    sync();
}

// Replaces the full chip list from the session's devices; once the session is gone the list
// becomes empty.
void CommerceRenewPicker::reloadDevices()
{
    QList<CommerceDeviceChips::Chip> chips;
    if (m_session) {
        chips.reserve(m_session->devices().size());
        for (const DeviceItem &d : m_session->devices())
            chips.append({d.id, CommerceDeviceChips::label(d.id, d.name)});
    }
    m_chips->setChips(chips);
}

// ---- body

CommerceBuyBody::CommerceBuyBody(ThemeStore *theme, CommercePageModel *model, SessionStore *session,
                                 QWidget *parent)
    : QWidget(parent), m_themeStore(theme),
      m_theme(theme, this, [this] { m_card->setFill(catalogueFill(m_theme.palette())); }), m_model(model)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto *column = new QWidget;
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_heading = new CommerceLabel(theme, QString(), QvPalette::fontSection, QFont::Bold);
    col->addWidget(m_heading);
    m_picker = new CommerceRenewPicker(theme, model, session);
    col->addWidget(m_picker);
    m_divider = new Divider(theme);
    col->addWidget(m_divider);
    m_cateBox = new QWidget;
    m_cateFlow = new CommerceFlowLayout(10, m_cateBox);
    col->addWidget(m_cateBox);

    m_presetRow = new QWidget;
    auto *presets = new QHBoxLayout(m_presetRow);
    presets->setContentsMargins(0, 0, 0, 0);
    presets->setSpacing(8);
    // The two ids are what refresh compares with the model's preset. Each callback copies its id,
    // since the pairs in this list live only as long as the loop.
    for (const auto &[title, id] : {std::pair{QStringLiteral("标准版"), QStringLiteral("std")},
                                    std::pair{QStringLiteral("预装版"), QStringLiteral("preset")}}) {
        auto *chip = new CommercePresetChip(theme, title, id, [this, id = id] {
            if (m_model)
                m_model->tapPreset(id);
        });
        presets->addWidget(chip);
        m_presetChips.append(chip);
    }
    presets->addStretch(1);
    col->addWidget(m_presetRow);

    // Holds two pages, the scrolling grid and a centred message, and refresh shows one of them.
    // The stack has the column's only stretch, so it takes the height left by the rows above.
    m_packStack = new QStackedWidget;
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_grid = new CommercePackageGrid;
    m_scroll->setWidget(m_grid);
    // setWidget turns the background on; the card's fill shows through instead.
    m_grid->setAutoFillBackground(false);
    m_packStack->addWidget(m_scroll);
    m_empty = new CommerceLabel(theme, QString(), QvPalette::fontBody, QFont::Normal, Tone::secondary);
    m_empty->setAlignment(Qt::AlignCenter);
    m_packStack->addWidget(m_empty);
    col->addWidget(m_packStack, 1);

    m_card = new ElevatedCard(theme, QvPalette::cardPad, catalogueFill(m_theme.palette()), column);
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(m_card, 1);

    m_rail = new CommerceCheckoutRail(theme, model);
    auto *railCard = new ElevatedCard(theme, QvPalette::cardPad, m_theme.palette().surface2(), m_rail);
    railCard->setFixedWidth(CommerceCheckoutRail::width);
    railCard->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The rail card's fill is a plain colour taken when it is built, so it must be set again on a
    // theme change. Using the card as the context ends the connection with it.
    connect(theme, &ThemeStore::changed, railCard,
            [this, railCard] { railCard->setFill(m_theme.palette().surface2()); });
    row->addWidget(railCard);

    for (auto signal : {&CommercePageModel::modeChanged, &CommercePageModel::catalogChanged})
        connect(model, signal, this, &CommerceBuyBody::refresh);
    // Runs last because refresh touches the heading, picker, chips, grid and stack built above.
    refresh();
}

// Rewrites the catalogue side from the model whichever signal arrived. Repeated calls cost little
// in widgets, since the two rebuild helpers return early when their data is unchanged.
void CommerceBuyBody::refresh()
{
    if (!m_model)
        return;
    const CommercePageModel &m = *m_model;
    const bool renew = m.mode() == ShellPage::renew;
    // A switch purchase is tested first, so its heading wins over the mode's.
    m_heading->setFullText(m.switchBuy()
                               ? QStringLiteral("换机套餐")
                               : (renew ? QStringLiteral("续费套餐") : QStringLiteral("云端型号 · 套餐")));
    m_picker->setVisible(renew);
    m_divider->setVisible(renew);

    rebuildCateChips(CatalogUi::cateTabs(m.shelf()));
    for (CommerceCateChip *chip : std::as_const(m_cateChips))
        chip->setSelected(chip->text() == m.cate());
    m_cateFlow->invalidate();

    m_presetRow->setVisible(m.showPreset());
    for (CommercePresetChip *chip : std::as_const(m_presetChips))
        chip->setSelected(chip->id() == m.preset());

    // One snapshot serves both the cards and the empty check below, so the two cannot disagree
    // within a refresh.
    const QList<Product> packages = m.packages();
    rebuildCards(packages);
    const std::optional<Product> sel = m.selected();
    // Matched by package id, not by position, so the mark follows a package that moved in the
    // list. With no selection every card is unmarked.
    for (CommercePackageCard *card : m_grid->cards())
        card->setSelected(sel && card->product().proId == sel->proId);
    if (packages.isEmpty()) {
        // Tells an empty shelf from a choice that leaves no package: with products loaded but none
        // in packages, the second message appears.
        m_empty->setFullText(m.products().isEmpty() ? QStringLiteral("货架为空")
                                                    : QStringLiteral("该型号暂无在售套餐"));
        m_packStack->setCurrentWidget(m_empty);
    } else {
        m_packStack->setCurrentWidget(m_scroll);
    }
}

void CommerceBuyBody::rebuildCateChips(const QStringList &tabs)
{
    // Chips are identified by their category: the same tabs keep their widgets.
    if (tabs == m_tabs)
        return;
    m_tabs = tabs;
    // Deleting a chip also removes its item from the flow, because a Qt layout drops the items of
    // child widgets that are destroyed.
    qDeleteAll(m_cateChips);
    m_cateChips.clear();
    for (const QString &tab : tabs) {
        auto *chip = new CommerceCateChip(m_themeStore, tab, [this, tab] {
            if (m_model)
                m_model->tapCate(tab);
        });
        m_cateFlow->addWidget(chip);
        m_cateChips.append(chip);
    }
    m_cateBox->setVisible(!tabs.isEmpty());
}

// Keeps the cards when the list is unchanged and otherwise replaces them all, even if a single
// product differs. The order counts too: ids A, B against B, A rebuild the grid.
void CommerceBuyBody::rebuildCards(const QList<Product> &packages)
{
    QStringList ids;
    for (const Product &p : packages)
        ids.append(p.proId);
    // Cards are identified by their package; prices or labels may have changed too.
    bool same = ids == m_cardIds;
    // Indexing the grid's cards is valid only while same holds: equal id lists mean as many cards
    // as packages. A differing list skips the loop.
    for (qsizetype i = 0; same && i < packages.size(); ++i)
        same = m_grid->cards().at(i)->product() == packages.at(i);
    if (same)
        return;
    // Must change together with the cards, as the next comparison relies on both describing the
    // same list.
    m_cardIds = ids;
    QList<CommercePackageCard *> cards;
    for (qsizetype i = 0; i < packages.size(); ++i) {
        const QString id = packages.at(i).proId;
        // The callback holds a copy of the id and not the product, so the tap is resolved by the
        // model against its current data.
        cards.append(new CommercePackageCard(m_themeStore, packages.at(i), int(i), [this, id] {
            if (m_model)
                m_model->tapPackage(id);
        }));
    }
    // Hands the cards to the grid, which parents them and deletes the previous set.
    m_grid->setCards(cards);
}

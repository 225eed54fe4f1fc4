/*
 * Draws the two rails beside the wall: one lists folders and devices in a list view over
 * RailModel, the other shows staff filters as a column of buttons. Filter and selection state
 * stays in the page model. A click calls that model, its signals come back to refreshActions or
 * refresh, and these read the state again and set titles and highlights. The folder rail's menus
 * are built on demand, and their picks go to the page, the commands or the navigator. In the staff
 * rail, rowPlan decides what the rows show and do, and refresh fits the buttons to that plan.
 */
#include "FolderRail.h"

#include "ChipButton.h"
#include "DevicesPageCommands.h"
#include "DevicesPageModel.h"
#include "DevicesRailMenus.h"
#include "RailDelegate.h"
#include "RailModel.h"
#include "chrome/ChromePaint.h"
#include "chrome/PlainButton.h"
#include "common/QvFont.h"
#include "models/OpsWorkGroup.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QColor strongInk(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(28, 25, 23);
}

// The wall action chips: 26 high, radius 6; green while highlighted.
class RailActionChip : public PlainButton
{
public:
    using PlainButton::PlainButton;
    // The state lives in a dynamic property, which isOn, font and the painting all read. The
    // layout must ask for the size again as well, because the text turns bold, and so usually
    // wider, while on.
    void setOn(bool on)
    {
        setProperty("on", on);
        updateGeometry();
        update();
    }
    bool isOn() const { return property("on").toBool(); }
    // Measured with the font method below, which hides QWidget's and follows the on state.
    // Painting uses it too, so the text fits with 8 pixels on each side.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 16, 26}; }

protected:
    QFont font() const { return QvFont::px(11, isOn() ? QFont::Bold : QFont::DemiBold); }
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = qv().isDark();
        const QColor green = RailDelegate::deviceGreen(dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity((isEnabled() ? 1.0 : 0.4) * (isDown() ? ChromePaint::plainPressedOpacity : 1.0));
        const QColor fill =
            isOn() ? ChromePaint::withAlpha(green, dark ? 0.18 : 0.10)
                   : (dark ? QColor(255, 255, 255, int(0.06 * 255)) : QColor(0, 0, 0, int(0.04 * 255)));
        p.fillPath(ChromePaint::continuousRect(rect(), 6), fill);
        p.setFont(font());
        p.setPen(isOn() ? green : strongInk(dark));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

QColor sortFill(bool dark)
{
    return dark ? QColor(255, 255, 255, int(0.06 * 255)) : QColor::fromRgbF(0.91f, 0.93f, 0.95f);
}

// The sort dimension's pull-down: the dimension in green and "▾".
class SortMenuButton : public PlainButton
{
public:
    using PlainButton::PlainButton;
    QSize sizeHint() const override
    {
        // Padding 8, the title, a gap of 4, the arrow and padding 8. The painting below places
        // both texts with the same numbers and fonts, so a change here needs one there: a title 24
        // wide puts the arrow at 8 + 24 + 4 = 36.
        return {8 + QFontMetrics(QvFont::px(12, QFont::Bold)).horizontalAdvance(text()) + 4 +
                    QFontMetrics(QvFont::px(9, QFont::DemiBold)).horizontalAdvance(u"▾"_s) + 8,
                26};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = qv().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.setOpacity(ChromePaint::plainPressedOpacity);
        p.fillPath(ChromePaint::continuousRect(rect(), 7), sortFill(dark));
        const QFont f = QvFont::px(12, QFont::Bold);
        p.setFont(f);
        p.setPen(RailDelegate::deviceGreen(dark));
        const int w = QFontMetrics(f).horizontalAdvance(text());
        p.drawText(QRect(8, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        p.setFont(QvFont::px(9, QFont::DemiBold));
        p.setPen(qv().textSecondary());
        p.drawText(QRect(8 + w + 4, 0, width() - 8 - w - 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   u"▾"_s);
    }
};

// "↑" / "↓": green on a green tint while descending.
class SortDirButton : public PlainButton
{
public:
    using PlainButton::PlainButton;
    void setDesc(bool desc)
    {
        // The title carries the arrow that is painted and the property decides the colours; both
        // are set together so that they can't disagree.
        setProperty("desc", desc);
        setTitle(desc ? u"↓"_s : u"↑"_s);
        setToolTip(desc ? u"倒序"_s : u"正序"_s);
        update();
    }
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = qv().isDark();
        const bool desc = property("desc").toBool();
        const QColor green = RailDelegate::deviceGreen(dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.setOpacity(ChromePaint::plainPressedOpacity);
        p.fillPath(ChromePaint::continuousRect(rect(), 7),
                   desc ? ChromePaint::withAlpha(green, dark ? 0.22 : 0.12) : sortFill(dark));
        p.setFont(QvFont::px(13, QFont::Bold));
        p.setPen(desc ? green : qv().textSecondary());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The rail card behind both rails: radius 14, the card fill, a hairline in the light theme.
void paintRailCard(QWidget *w, const QvPalette &p)
{
    // Must be called from the paint event of w, since a QPainter may draw on a widget only there.
    QPainter painter(w);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape =
        ChromePaint::continuousRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14);
    painter.fillPath(shape, p.isDark() ? QColor(30, 37, 48) : QColor(Qt::white));
    if (!p.isDark()) {
        painter.setPen(QPen(QColor(232, 227, 218), 1));
        painter.drawPath(shape);
    }
}

} // namespace

// With commands or the navigator null, the menu actions that need them do nothing. page is used
// unchecked, so it must be there for as long as the rail is.
FolderRail::FolderRail(const AppContext &ctx, DevicesPageModel *page, DevicesPageCommands *commands,
                       QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_page(page), m_commands(commands), m_theme(ctx.theme, this)
{
    setObjectName(u"folderRail"_s);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(8);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(8, 0, 8, 0);
    actions->setSpacing(4);
    // The click only calls the page. The chip's title and highlight change when onWallChanged
    // reaches refreshActions, not in the click itself.
    auto *selectAll = new RailActionChip(
        ctx.theme, u"全选"_s, [page] { page->wallSelectAll(); }, this);
    auto *invert = new RailActionChip(
        ctx.theme, u"反选"_s, [page] { page->wallInvert(); }, this);
    m_selectAll = selectAll;
    m_invert = invert;
    actions->addWidget(selectAll);
    actions->addWidget(invert);
    auto *sortCaption = new QLabel(u"排序"_s, this);
    sortCaption->setFont(QvFont::px(10, QFont::Medium));
    actions->addWidget(sortCaption);
    m_sortMenu = new SortMenuButton(ctx.theme, u"名称"_s, {}, this);
    // A new menu is made for each click and deletes itself when closed. menuOpened goes out before
    // popup, so a listener gets the menu before it shows; popup returns at once, and the click
    // handler ends while the menu is still open.
    m_sortMenu->setAction([this] {
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(u"名称"_s, this, [this] { m_page->setSortDim(u"name"_s); });
        menu->addAction(u"到期"_s, this, [this] { m_page->setSortDim(u"remain"_s); });
        emit menuOpened(menu);
        menu->popup(m_sortMenu->mapToGlobal(QPoint(0, m_sortMenu->height())));
    });
    actions->addWidget(m_sortMenu);
    m_sortDir = new SortDirButton(
        ctx.theme, u"↑"_s, [page] { page->toggleSortDir(); }, this);
    actions->addWidget(m_sortDir);
    actions->addStretch(1);
    col->addLayout(actions);

    // The list view shows this model. Without a session it gets no groups here; with one it takes
    // those present now and takes them again at each change.
    m_rail = new RailModel(page, this);
    if (ctx.session) {
        m_rail->setGroups(ctx.session->deviceGroups());
        connect(ctx.session, &SessionStore::deviceGroupsChanged, this,
                [this] { m_rail->setGroups(m_ctx.session->deviceGroups()); });
    }
    m_list = new QListView(this);
    m_list->setObjectName(u"folderRailList"_s);
    m_list->setModel(m_rail);
    // A view doesn't take ownership of its delegate, so the list is made its parent and deletes it
    // along with itself.
    m_list->setItemDelegate(new RailDelegate(m_rail, ctx.theme, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(24);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // For a scroll area this signal's position is in viewport coordinates, so it goes to
        // indexAt as it comes and is mapped to the screen through the viewport, not the list.
        const QModelIndex ix = m_list->indexAt(pos);
        if (!ix.isValid())
            return;
        if (QMenu *menu = menuFor(ix.row(), this)) {
            emit menuOpened(menu);
            menu->popup(m_list->viewport()->mapToGlobal(pos));
        }
    });
    auto *listBox = new QHBoxLayout;
    listBox->setContentsMargins(8, 0, 8, 8);
    listBox->addWidget(m_list);
    col->addLayout(listBox, 1);

    // The rows are drawn by the delegate, so a theme change needs an explicit repaint of the
    // viewport beside the caption's new palette.
    const auto tint = [this, sortCaption] {
        QPalette pal = sortCaption->palette();
        pal.setColor(QPalette::WindowText, m_theme.palette().textSecondary());
        sortCaption->setPalette(pal);
        m_list->viewport()->update();
    };
    tint();
    if (ctx.theme)
        connect(ctx.theme, &ThemeStore::changed, this, tint);
    connect(page, &DevicesPageModel::onWallChanged, this, &FolderRail::refreshActions);
    connect(page, &DevicesPageModel::railsChanged, this, &FolderRail::refreshActions);
    connect(page, &DevicesPageModel::sortChanged, this, &FolderRail::refreshActions);
    refreshActions();
}

void FolderRail::refreshActions()
{
    const QList<DeviceItem> &all = m_page->devices();
    // An empty list counts as not all on, so the chip doesn't offer to deselect when there is no
    // device. The loop stops at the first device missing from the wall: with devices 1, 2 and 3,
    // and only 1 and 3 on it, it ends at 2 and the chip reads "全选".
    bool allOn = !all.isEmpty();
    for (const DeviceItem &d : all) {
        if (!m_page->onWall().contains(d.id)) {
            allOn = false;
            break;
        }
    }
    auto *chip = static_cast<RailActionChip *>(m_selectAll);
    chip->setTitle(allOn ? u"取消全选"_s : u"全选"_s);
    chip->setOn(allOn);
    m_sortMenu->setTitle(m_page->sortByRemain() ? u"到期"_s : u"名称"_s);
    static_cast<SortDirButton *>(m_sortDir)->setDesc(m_page->sortDesc());
}

// Builds the menu for one row without showing it, and returns null for rows that have none. The
// row is looked up now, and the actions keep an id or a copy of the device, not the row number,
// because rows can move while the menu is open.
QMenu *FolderRail::menuFor(int r, QWidget *parent)
{
    using namespace DevicesRailMenus;
    const RailModel::Row row = m_rail->row(r);
    DevicesPageModel *page = m_page;
    DevicesPageCommands *commands = m_commands;
    if (row.kind == RailModel::Kind::header) {
        const std::optional<qint64> id = RailModel::folderOf(row.block);
        return DevicesRailMenus::render(
            folderMenuEntries(id),
            [page, commands, id](Pick pick) {
                // A new group needs no id. The other two check for one before reading it, although
                // folderMenuEntries offers them only for ids from 1 up, because a header without a
                // folder leaves the optional empty.
                if (pick == Pick::newGroup)
                    page->setPrompt(DevicePrompt::newGroup());
                else if (pick == Pick::renameGroup && id)
                    page->setPrompt(DevicePrompt::renameGroup(*id));
                else if (pick == Pick::deleteGroup && id && commands)
                    commands->deleteGroup(*id); // at once, without a confirmation
            },
            parent);
    }
    if (row.kind != RailModel::Kind::device)
        return nullptr;
    const DeviceItem *found = page->core().device(row.id);
    if (!found)
        return nullptr;
    // The actions run after this method has returned, when the device behind the pointer may have
    // been replaced, so they keep a copy.
    const DeviceItem d = *found;
    ShellNav *nav = page->nav();
    const auto entries =
        ownershipMenuEntries(d, page->isPersonal(), page->isOnWall(d.id), page->selected().contains(d.id));
    return DevicesRailMenus::render(
        entries,
        [page, commands, nav, d](Pick pick) {
            // The wall and batch toggles go straight to the page, and auth and move only set a
            // prompt there; the rest goes to the commands or the navigator. The default takes the
            // group picks, which ownershipMenuEntries doesn't produce.
            switch (pick) {
            case Pick::open:
                if (commands)
                    commands->open(d);
                break;
            case Pick::toggleWall:
                page->toggleWall(d.id);
                break;
            case Pick::toggleBatch:
                page->toggleBatch(d.id);
                break;
            case Pick::copyId:
                if (commands)
                    commands->copyId(d.id);
                break;
            case Pick::authBack:
                if (commands)
                    commands->authBack(d);
                break;
            case Pick::auth:
                page->setPrompt(DevicePrompt::auth(d));
                break;
            case Pick::move:
                page->setPrompt(DevicePrompt::move(d));
                break;
            case Pick::buySwitch:
                if (nav)
                    nav->prepareSwitch({d.id});
                break;
            default:
                break;
            }
        },
        parent);
}

void FolderRail::paintEvent(QPaintEvent *)
{
    paintRailCard(this, m_theme.palette());
}

// ---- staff rail

namespace {

// A staff rail row: title left, count right, 32 high, radius 8; accent tint while on.
class RailButtonImpl : public PlainButton
{
public:
    RailButtonImpl(ThemeStore *theme, QWidget *parent) : PlainButton(theme, QString(), {}, parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(32);
        setCursor(Qt::PointingHandCursor);
    }
    // The title also goes to the base button, though painting uses m_look, because
    // StaffRail::button finds rows by title().
    void set(const StaffRail::RowLook &look)
    {
        m_look = look;
        setTitle(look.title);
        setProperty("on", look.on);
        update();
    }
    QSize sizeHint() const override { return {120, 32}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QvPalette &p = qv();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            painter.setOpacity(ChromePaint::plainPressedOpacity);
        if (m_look.on)
            painter.fillPath(ChromePaint::continuousRect(rect(), 8),
                             ChromePaint::withAlpha(p.primary(), 0.12));
        const QFont countFont = QvFont::px(11, QFont::DemiBold);
        const QString count = QString::number(m_look.count);
        const int countW = QFontMetrics(countFont).horizontalAdvance(count);
        const int left = m_look.inset ? 18 : 10;
        const QFont titleFont = QvFont::px(12, m_look.on ? QFont::Bold : QFont::Normal);
        // The count keeps its full width and the title gets what is left: in an inset row 148 wide
        // with a count 12 wide, 148 − 18 − 10 − 12 − 4 = 104 pixels. Longer titles are cut with an
        // ellipsis. In a very narrow row the result is negative, which qMax turns into 0.
        const int room = width() - left - 10 - countW - 4;
        painter.setFont(titleFont);
        painter.setPen(m_look.on ? strongInk(p.isDark()) : p.textSecondary());
        painter.drawText(QRect(left, 0, qMax(0, room), height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(titleFont).elidedText(m_look.title, Qt::ElideRight, qMax(0, room)));
        painter.setFont(countFont);
        painter.setPen(p.textSecondary());
        painter.drawText(QRect(width() - 10 - countW, 0, countW, height()), Qt::AlignRight | Qt::AlignVCenter,
                         count);
    }

private:
    StaffRail::RowLook m_look;
};

} // namespace

StaffRail::StaffRail(const AppContext &ctx, DevicesPageModel *page, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_page(page), m_theme(ctx.theme, this)
{
    setObjectName(u"staffRail"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The rows scroll when they outgrow the rail: with many customers or work groups the lower
    // ones must stay within reach.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(6);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_leased = new ChipButton(
        ctx.theme, u"在租"_s, [page] { page->tapStaffScope(StaffScope::leased); }, content);
    m_idle = new ChipButton(
        ctx.theme, u"空闲"_s, [page] { page->tapStaffScope(StaffScope::idle); }, content);
    chips->addWidget(m_leased);
    chips->addWidget(m_idle);
    chips->addStretch(1);
    col->addLayout(chips);
    // The rows vary in number, so they get a container of their own: adding at the end of its
    // layout keeps them above the new-group button.
    m_rows = new QWidget(content);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(6);
    col->addWidget(m_rows);
    auto *newRow = new QHBoxLayout;
    m_newGroup = new ChipButton(
        ctx.theme, u"新建工作组"_s, [page] { page->tapNewWorkGroup(); }, content);
    newRow->addWidget(m_newGroup);
    newRow->addStretch(1);
    col->addLayout(newRow);
    col->addStretch(1);
    // Comes last because Qt wants the content's layout in place before this call. The scroll area
    // then owns the content, which was made without a parent.
    m_scroll->setWidget(content);

    connect(page, &DevicesPageModel::fieldsChanged, this, &StaffRail::refresh);
    connect(page, &DevicesPageModel::railsChanged, this, &StaffRail::refresh);
    refresh();
}

// Lists the rows in display order, each look paired with what a tap does, and touches no widget.
// refresh calls it afresh each time, so focus and counts are as the page has them at that moment.
QList<std::pair<StaffRail::RowLook, std::function<void()>>> StaffRail::rowPlan() const
{
    QList<std::pair<RowLook, std::function<void()>>> out;
    DevicesPageModel *page = m_page;
    if (page->staffScope() == StaffScope::leased) {
        out.append({RowLook{u"全部在租"_s, int(page->leasedDevices().size()), !page->focusHolder(), false},
                    [page] { page->tapAllLeased(); }});
        for (const HolderCount &h : page->holders()) {
            const bool focused = page->focusHolder() == h.name;
            // Copied because h ends with the loop, while the action is kept for later taps; the
            // folder and group ids below are copied for the same reason.
            const QString key = h.name;
            // A customer is lit only while no folder is in focus, so the highlight moves down to
            // the folder. Take customers A and B, with A in focus, its folders 5 and 6, and 6 in
            // focus: the rows are all leased, A, 5, 6, B, and only 6 is lit.
            out.append({RowLook{h.name, h.count, focused && !page->focusFolderId(), false},
                        [page, key] { page->tapCustomer(key); }});
            if (!focused)
                continue;
            for (const FolderCount &f : page->folders(h.name)) {
                const qint64 id = f.id;
                out.append({RowLook{f.name, f.count, page->focusFolderId() == f.id, true},
                            [page, id] { page->tapCustomerFolder(id); }});
            }
        }
    } else {
        // Any scope but leased comes here, and the counts are then of idle devices in each work
        // group.
        for (const OpsWorkGroup &g : page->opsGroups()) {
            const qint64 id = g.id;
            out.append({RowLook{g.name, page->idleCount(g.id), page->focusOpsGroupId() == g.id, false},
                        [page, id] { page->tapWorkGroup(id); }});
        }
    }
    return out;
}

void StaffRail::refresh()
{
    static_cast<ChipButton *>(m_leased)->setOn(m_page->staffScope() == StaffScope::leased);
    static_cast<ChipButton *>(m_idle)->setOn(m_page->staffScope() == StaffScope::idle);
    m_newGroup->setVisible(m_page->staffScope() == StaffScope::idle);
    const auto rows = rowPlan();
    QList<RowLook> looks;
    looks.reserve(rows.size());
    for (const auto &r : rows)
        looks << r.first;
    if (looks == m_looks)
        return;
    m_looks = looks;
    if (looks.size() == m_buttons.size()) {
        // The same rows with other highlights or counts: the actions stay where they are.
        for (int i = 0; i < rows.size(); ++i)
            static_cast<RailButtonImpl *>(m_buttons.at(i))->set(rows.at(i).first);
        // With the number of rows unchanged, a row may still stand for another customer or group
        // than before, so the actions are replaced along with the looks. Index i must mean the
        // same row in m_buttons and m_actions.
        m_actions.clear();
        for (const auto &r : rows)
            m_actions << r.second;
        return;
    }
    // Buttons are reused in place; only the difference in number is made or dropped.
    while (m_buttons.size() > rows.size()) {
        // Later: the tap that shortened the rail may be this button's own.
        PlainButton *b = m_buttons.takeLast();
        b->hide();
        // Hidden and out of the layout at once, so the remaining rows close up now; the object
        // itself goes when control is back in the event loop.
        m_rowLayout->removeWidget(b);
        b->deleteLater();
    }
    while (m_buttons.size() < rows.size()) {
        auto *b = new RailButtonImpl(m_ctx.theme, m_rows);
        // The button's own action never changes (a tap may refresh the rail while it runs); it
        // runs a copy of what the row at its place does now.
        const int at = int(m_buttons.size());
        // at is the button's place in m_buttons and stays so, since buttons join and leave only at
        // the end: going from 3 rows to 5 makes buttons with at 3 and 4. value(at) gives an empty
        // function past the end of m_actions, and the check then skips the call.
        b->setAction([this, at] {
            const std::function<void()> run = m_actions.value(at);
            if (run)
                run();
        });
        m_rowLayout->addWidget(b);
        m_buttons << b;
    }
    m_actions.clear();
    for (int i = 0; i < rows.size(); ++i) {
        static_cast<RailButtonImpl *>(m_buttons.at(i))->set(rows.at(i).first);
        m_actions << rows.at(i).second;
    }
}

// Searches by title, the three fixed buttons first and then the rows from the top; of rows with
// equal titles the upper one is returned, and null if none matches. The new-group button is found
// even while it is hidden.
PlainButton *StaffRail::button(const QString &title) const
{
    if (title == m_leased->title())
        return m_leased;
    if (title == m_idle->title())
        return m_idle;
    if (title == m_newGroup->title())
        return m_newGroup;
    for (PlainButton *b : m_buttons) {
        if (b->title() == title)
            return b;
    }
    return nullptr;
}

void StaffRail::paintEvent(QPaintEvent *)
{
    paintRailCard(this, m_theme.palette());
}

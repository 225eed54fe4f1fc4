/*
 * Shows the device rows as a card whose cells are painted by hand. The view joins a QTableView to
 * the model, a header and a delegate; the delegate finds the control under a mouse release by
 * recomputing the rectangles it painted from. Check box hits go to the model through setData,
 * button hits go to a callback the view supplies, and double clicks and context menus arrive as
 * table signals. Opening, snapping and menu commands leave through std::function members that may
 * be unset, so they are tested before each call.
 */
#include "DeviceTableView.h"

#include "DeviceTableModel.h"
#include "DevicesPageModel.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"
#include "shell/ShellNav.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRadius = 14;

QColor rowInk(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(28, 25, 23);
}

QColor border(bool dark)
{
    return dark ? QColor(255, 255, 255, int(0.06 * 255)) : QColor(232, 227, 218);
}

// Shared by paint and buttonRect. The hit zones are measured from text widths, so a different font
// in either place would shift them off the drawn words.
QFont buttonFont()
{
    return QvFont::px(12, QFont::DemiBold);
}

// The header row: titles in 11-point bold on surface2, rounded at the card's top corners.
class TableHeader : public QHeaderView
{
public:
    TableHeader(ThemeStore *theme, QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent), m_theme(theme, this)
    {
        setSectionsClickable(false);
        setHighlightSections(false);
        // 10 pixels above and below the text, plus one last row that paintEvent keeps out of both
        // the background clip and the title cells.
        setFixedHeight(10 + QvFont::lineHeight(QvFont::px(11, QFont::Bold)) + 10 + 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QvPalette &p = m_theme.palette();
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = viewport()->rect();
        painter.save();
        // The rounded shape is made 28 pixels taller than the header and then clipped, so its
        // lower corners fall outside and only the top two look round.
        painter.setClipRect(r.adjusted(0, 0, 0, -1));
        painter.fillPath(ChromePaint::continuousRect(r.adjusted(0, 0, 0, kRadius * 2), kRadius),
                         p.surface2());
        painter.restore();
        painter.fillRect(QRectF(r.left(), r.bottom(), r.width(), 1), border(p.isDark()));
        painter.setFont(QvFont::px(11, QFont::Bold));
        painter.setPen(p.textSecondary());
        for (int s = 0; s < count(); ++s) {
            QRect cell(sectionViewportPosition(s), 0, sectionSize(s), height() - 1);
            // Moves the title in by the same inset as checkRect, so it starts above the check
            // boxes.
            if (s == DeviceTableModel::checkCol)
                cell.setLeft(cell.left() + DeviceTableModel::lineInset);
            const QString title = model() ? model()->headerData(s, Qt::Horizontal).toString() : QString();
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, title);
        }
    }

private:
    ThemeBinding m_theme;
};

} // namespace

// ---- delegate

DeviceTableDelegate::DeviceTableDelegate(ThemeStore *theme, ButtonFn onButton, QObject *parent)
    : QStyledItemDelegate(parent), m_theme(theme), m_onButton(std::move(onButton))
{}

// With a cell at top 0 and 40 high, center().y() is 19, so the box starts at 12 and covers rows 12
// to 26.
QRect DeviceTableDelegate::checkRect(const QRect &cell)
{
    return QRect(cell.left() + DeviceTableModel::lineInset, cell.center().y() - 7, 15, 15);
}

// Laid out from the right edge: snap ends at the inset, and open ends 14 pixels before snap. With
// cell.right() = 199 and widths of 36 and 24, right is 185, snap covers 150 to 185 and open covers
// 112 to 135.
QRect DeviceTableDelegate::buttonRect(const QRect &cell, Button button)
{
    const QFontMetrics fm(buttonFont());
    const int snapW = fm.horizontalAdvance(u"截一张"_s), openW = fm.horizontalAdvance(u"打开"_s);
    const int right = cell.right() - DeviceTableModel::lineInset;
    const int h = fm.height();
    const int top = cell.center().y() - h / 2;
    if (button == Button::snap)
        return QRect(right - snapW + 1, top, snapW, h);
    return QRect(right - snapW + 1 - 14 - openW, top, openW, h);
}

QSize DeviceTableDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return {DeviceTableModel::columnWidth(index.column()), rowHeight};
}

// Draws the whole cell without the base class, so the style adds no hover or focus marks. The tint
// goes first because the later steps draw over it, and save/restore keeps pen, font and hints from
// leaking into the next cell.
void DeviceTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const QvPalette &p = palette();
    const bool dark = p.isDark();
    const QRect cell = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(DeviceTableModel::SelectedRole).toBool())
        painter->fillRect(cell, ChromePaint::withAlpha(p.primary(), 0.06));
    painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1),
                      ChromePaint::withAlpha(border(dark), 0.5));

    switch (index.column()) {
    case DeviceTableModel::checkCol: {
        QStyleOptionViewItem box(option);
        box.rect = checkRect(cell);
        // The state is rebuilt rather than extended, so hover or focus flags from the view's
        // option do not reach the style.
        box.state =
            QStyle::State_Enabled |
            (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        const QWidget *w = option.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, w);
        break;
    }
    case DeviceTableModel::actionsCol:
        painter->setFont(buttonFont());
        painter->setPen(p.primary());
        painter->drawText(buttonRect(cell, Button::open), Qt::AlignCenter, u"打开"_s);
        painter->drawText(buttonRect(cell, Button::snap), Qt::AlignCenter, u"截一张"_s);
        break;
    // The stretching column carries only the tint and divider drawn above.
    case DeviceTableModel::fillCol:
        break;
    default: {
        QColor ink = rowInk(dark);
        if (index.column() == DeviceTableModel::probeCol)
            ink = index.data(DeviceTableModel::ProbeFaultRole).toBool() ? p.danger() : p.success();
        const QFont f = QvFont::px(12);
        painter->setFont(f);
        painter->setPen(ink);
        const QString text = index.data().toString();
        // Without eliding, a long text would be cut at the cell's edge with no sign that more
        // follows.
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(f).elidedText(text, Qt::ElideRight, cell.width()));
        break;
    }
    }
    painter->restore();
}

// Receives mouse events even though the table has no edit triggers. Returning true marks the
// release as handled. The base class is not called, as it would hit-test a check box at the
// style's position instead of checkRect.
bool DeviceTableDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() != Qt::LeftButton)
        return false;
    const QPoint at = me->position().toPoint();
    // Four extra pixels on each side turn the 15-pixel box into a 23-pixel target.
    if (index.column() == DeviceTableModel::checkCol &&
        checkRect(option.rect).adjusted(-4, -4, 4, 4).contains(at)) {
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    if (index.column() == DeviceTableModel::actionsCol && m_onButton) {
        // Each zone grows 3 pixels sideways into a 14-pixel gap, so 8 pixels stay dead between
        // them and the zones cannot overlap.
        for (Button b : {Button::open, Button::snap}) {
            if (buttonRect(option.rect, b).adjusted(-3, -4, 3, 4).contains(at)) {
                m_onButton(index.row(), b);
                return true;
            }
        }
    }
    return false;
}

// ---- the table card

DeviceTableView::DeviceTableView(const AppContext &ctx, DevicesPageModel *page, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_page(page), m_theme(ctx.theme, this)
{
    setObjectName(u"devicesTable"_s);
    m_model = new DeviceTableModel(page, this);
    m_table = new QTableView(this);
    m_table->setModel(m_model);
    // Installed after setModel, so the table hands its model to the new header.
    m_table->setHorizontalHeader(new TableHeader(ctx.theme, m_table));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed mode with this size gives each row the delegate's height, whatever its content.
    m_table->verticalHeader()->setDefaultSectionSize(DeviceTableDelegate::rowHeight);
    m_table->setShowGrid(false);
    m_table->setFrameShape(QFrame::NoFrame);
    // Qt's own selection stays off; a line looks selected through SelectedRole alone.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With pixel scrolling the step counts pixels, so one step moves less than a 40-pixel row.
    m_table->verticalScrollBar()->setSingleStep(24);
    m_table->setWordWrap(false);
    // Table and viewport both leave their background unpainted; otherwise they would cover the
    // card that paintEvent draws beneath them.
    m_table->setAutoFillBackground(false);
    m_table->viewport()->setAutoFillBackground(false);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // A view does not own its delegate, so m_table is passed as the parent that deletes it.
    m_table->setItemDelegate(new DeviceTableDelegate(
        ctx.theme,
        [this](int row, DeviceTableDelegate::Button b) {
            if (row < 0 || row >= m_model->rowCount())
                return;
            // A copy, because device() returns a reference into the model's list, which may change
            // while the callback runs.
            const DeviceItem d = m_model->device(row);
            if (b == DeviceTableDelegate::Button::open)
                openRow(row);
            else if (m_onSnap)
                m_onSnap(d);
        },
        m_table));
    // Needs the model and header in place, since the sections being sized come from them.
    fitColumns();
    // A new result shows from its first line, as a new list does; a refresh of the same result
    // keeps the place. After the model's own handler: it was connected first.
    connect(page, &DevicesPageModel::rowsChanged, m_table, [this](const RowsDelta &delta) {
        if (delta.newResult)
            m_table->scrollToTop();
    });

    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex &ix) {
        // Two quick clicks on a check box or button also arrive as a double click; those columns
        // already act on the mouse release.
        if (ix.column() != DeviceTableModel::checkCol && ix.column() != DeviceTableModel::actionsCol)
            openRow(ix.row());
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex ix = m_table->indexAt(pos);
        if (!ix.isValid())
            return;
        QMenu *menu = buildMenu(ix.row(), this);
        // Receivers get the finished menu before it is on screen. popup() then returns at once
        // instead of waiting for a choice.
        emit menuOpened(menu);
        menu->popup(m_table->viewport()->mapToGlobal(pos));
    });
    if (ctx.theme)
        connect(ctx.theme, &ThemeStore::changed, m_table->viewport(), [this] {
            m_table->viewport()->update();
            // The header draws in its own viewport, which an update of the table's viewport does
            // not reach.
            m_table->horizontalHeader()->viewport()->update();
        });

    auto *col = new QVBoxLayout(this);
    // Keeps the table inside the one-pixel outline of the card.
    col->setContentsMargins(1, 1, 1, 1);
    col->addWidget(m_table);
}

void DeviceTableView::fitColumns()
{
    QHeaderView *h = m_table->horizontalHeader();
    // Lowered before the widths are set, so the style's default minimum cannot widen a narrow
    // column.
    h->setMinimumSectionSize(8);
    for (int c = 0; c < DeviceTableModel::columnCount_; ++c) {
        int w = DeviceTableModel::columnWidth(c);
        // columnWidth leaves out the line's insets, so the two outer columns add them back: a
        // design width of 20 becomes 34.
        if (c == DeviceTableModel::checkCol || c == DeviceTableModel::actionsCol)
            w += DeviceTableModel::lineInset;
        h->resizeSection(c, w);
        h->setSectionResizeMode(c,
                                c == DeviceTableModel::fillCol ? QHeaderView::Stretch : QHeaderView::Fixed);
    }
}

void DeviceTableView::openRow(int row)
{
    if (m_onOpen && row >= 0 && row < m_model->rowCount())
        m_onOpen(m_model->device(row));
}

// The row must be valid, as it is not checked here. The actions capture a copy of the device
// because they run later, when the row may hold another phone or be gone.
QMenu *DeviceTableView::buildMenu(int row, QWidget *parent)
{
    const DeviceItem d = m_model->device(row);
    const bool staff = m_page->isStaff();
    const auto entries =
        DeviceContextMenuLayout::wallMenu(staff, d.isShared, d.authPeer, staff && d.leaseIdle);
    QMenu *menu = DeviceContextMenuLayout::renderMenu(
        entries,
        [this, d](DeviceCardAction a) {
            if (m_onAction)
                m_onAction(a, d);
        },
        parent);
    const auto extras = DeviceTableModel::menuExtras(m_page->isPersonal(), d.isShared);
    if (!extras.isEmpty())
        menu->addSeparator();
    const QColor ink = menu->palette().color(QPalette::Text);
    for (const DeviceTableModel::Extra &e : extras) {
        QAction *act = menu->addAction(QvIcons::icon(e.icon, ink), e.title);
        // Extras are told apart by title alone, and whatever is not kMoveGroup becomes a switch. A
        // new entry in menuExtras therefore needs its own branch here.
        if (e.title == DeviceTableModel::kMoveGroup) {
            connect(act, &QAction::triggered, this,
                    [this, d] { m_page->setPrompt(DevicePrompt::moveGroup(d)); });
        } else {
            ShellNav *nav = m_page->nav();
            const qint64 id = d.id;
            connect(act, &QAction::triggered, this, [nav, id] {
                if (nav)
                    nav->prepareSwitch({id});
            });
        }
    }
    return menu;
}

void DeviceTableView::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the pen on whole pixels: a width of 400 gives edges at 0.5 and
    // 399.5, so the stroke fills the first and last pixel columns.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = ChromePaint::continuousRect(r, kRadius);
    painter.fillPath(shape, p.isDark() ? QColor(30, 37, 48) : QColor(Qt::white));
    if (!p.isDark()) {
        painter.setPen(QPen(border(false), 1));
        painter.drawPath(shape);
    }
}

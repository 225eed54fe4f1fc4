/*
 * Lets the user set a grid size in a small popup and then open phone windows in that grid or close
 * them. The numbers live in the page model, not here: a click on a stepper calls a model setter,
 * and the model's signals bring control back to refresh(), which rewrites the labels and the
 * enabled states. The page's multiPop flag and the popup's visibility follow each other: refresh()
 * hides a visible popup once the flag is down, and hiding by whatever route clears the flag. The
 * flag therefore has to be set by the time the popup is on screen, or the next refresh closes it.
 */
#include "MultiWindowPopover.h"

#include "DevicesPageCommands.h"
#include "DevicesPageModel.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Without a focus policy of its own, a step button leaves the keyboard focus where it is when
// clicked.
QToolButton *stepButton(const QString &text, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setAutoRaise(true);
    b->setFixedSize(22, 22);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
} // namespace

MultiWindowPopover::MultiWindowPopover(DevicesPageCommands *commands, ThemeStore *theme, QWidget *parent)
    : QWidget(parent, Qt::Popup), m_commands(commands), m_theme(theme, this, [this] { applyTheme(); })
{
    setObjectName(u"multiWindowPopover"_s);
    // A popup is a window of its own, so the corners outside the rounded shape drawn in
    // paintEvent() would otherwise show as opaque.
    setAttribute(Qt::WA_TranslucentBackground);
    // A click on the chip that dismissed the popover must not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setFixedWidth(width);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(14, 14, 14, 14);
    col->setSpacing(12);

    m_title = new QLabel(u"多窗口开画"_s, this);
    m_title->setFont(QvFont::px(13, QFont::Bold));
    col->addWidget(m_title);

    // Takes the addresses of the member pointers because it creates the widgets and stores them
    // there, once for the columns and once for the rows.
    const auto stepperRow = [&](const QString &caption, QLabel **captionLabel, QLabel **value,
                                QToolButton **minus, QToolButton **plus) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        *captionLabel = new QLabel(caption, this);
        (*captionLabel)->setFont(QvFont::px(12));
        *value = new QLabel(this);
        (*value)->setFont(QvFont::px(12, QFont::DemiBold));
        *minus = stepButton(u"−"_s, this);
        *plus = stepButton(u"+"_s, this);
        row->addWidget(*captionLabel);
        row->addWidget(*value);
        row->addStretch(1);
        row->addWidget(*minus);
        row->addWidget(*plus);
        col->addLayout(row);
    };
    stepperRow(u"每行"_s, &m_colsCaption, &m_colsValue, &m_colsMinus, &m_colsPlus);
    stepperRow(u"共"_s, &m_rowsCaption, &m_rowsValue, &m_rowsMinus, &m_rowsPlus);

    m_note = new QLabel(this);
    m_note->setFont(QvFont::px(11));
    m_note->setWordWrap(true);
    col->addWidget(m_note);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_open = new QPushButton(u"开启"_s, this);
    m_open->setDefault(true);
    m_close = new QPushButton(u"关闭"_s, this);
    buttons->addWidget(m_open);
    buttons->addWidget(m_close);
    buttons->addStretch(1);
    col->addLayout(buttons);

    DevicesPageModel *model = m_commands->model();
    // The steppers read the model at click time and do not clamp. The range is kept by refresh(),
    // which disables a button at its limit.
    connect(m_colsMinus, &QToolButton::clicked, this, [model] { model->setGridCols(model->gridCols() - 1); });
    connect(m_colsPlus, &QToolButton::clicked, this, [model] { model->setGridCols(model->gridCols() + 1); });
    connect(m_rowsMinus, &QToolButton::clicked, this, [model] { model->setGridRows(model->gridRows() - 1); });
    connect(m_rowsPlus, &QToolButton::clicked, this, [model] { model->setGridRows(model->gridRows() + 1); });
    // Clearing the flag is what closes the popup: the next refresh() finds it down and hides the
    // window.
    connect(m_open, &QPushButton::clicked, this, [this, model] {
        m_commands->openGrid();
        model->setMultiPop(false);
    });
    connect(m_close, &QPushButton::clicked, this, [this, model] {
        m_commands->closeAllWindows();
        model->setMultiPop(false);
    });
    connect(model, &DevicesPageModel::fieldsChanged, this, &MultiWindowPopover::refresh);
    connect(model, &DevicesPageModel::selectedChanged, this, &MultiWindowPopover::refresh);
    // Both calls touch the labels and buttons, so they must stay below the creation of those
    // widgets.
    applyTheme();
    refresh();
}

void MultiWindowPopover::refresh()
{
    DevicesPageModel *model = m_commands->model();
    m_colsValue->setText(QString::number(model->gridCols()) + u" 个"_s);
    m_rowsValue->setText(QString::number(model->gridRows()) + u" 行"_s);
    // The limits give 1 to 5 columns and 1 to 4 rows, so at most 5 × 4 = 20 places. At 5 columns
    // only minus works for that row.
    m_colsMinus->setEnabled(model->gridCols() > 1);
    m_colsPlus->setEnabled(model->gridCols() < 5);
    m_rowsMinus->setEnabled(model->gridRows() > 1);
    m_rowsPlus->setEnabled(model->gridRows() < 4);
    m_note->setText(m_commands->gridNote());
    m_open->setEnabled(!model->selected().isEmpty());
    // The visibility test matters because this also runs in the constructor and just before
    // showing, when there is nothing to hide.
    if (!model->multiPop() && isVisible())
        hide();
}

// The order counts: the wrapped note must have its current text before adjustSize() can work out
// the height. The popup sits 4 pixels below the anchor, so under a 28-pixel chip it starts at y =
// 32 in the chip's coordinates.
void MultiWindowPopover::showUnder(QWidget *anchor)
{
    refresh();
    adjustSize();
    move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    show();
}

void MultiWindowPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Dismissed from outside (or closed by a button): the page's flag follows.
    m_commands->model()->setMultiPop(false);
}

void MultiWindowPopover::applyTheme()
{
    // Only the text colours are stored in the widgets. Background and border are read from the
    // theme at paint time, so update() is enough for them.
    const QvPalette &p = m_theme.palette();
    const QColor ink = p.isDark() ? QColor(Qt::white) : QColor(28, 25, 23);
    const auto color = [](QLabel *l, const QColor &c) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, c);
        l->setPalette(pal);
    };
    color(m_title, ink);
    color(m_colsValue, ink);
    color(m_rowsValue, ink);
    color(m_colsCaption, p.textSecondary());
    color(m_rowsCaption, p.textSecondary());
    color(m_note, p.textSecondary());
    update();
}

void MultiWindowPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QvPalette &p = m_theme.palette();
    // The half-pixel inset puts the 1-pixel outline on pixel centres: at the left edge the stroke
    // covers 0 to 1, so it stays sharp and is not cut off by the widget's border.
    const QPainterPath shape = ChromePaint::continuousRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    painter.fillPath(shape, p.isDark() ? QColor(30, 37, 48) : QColor(Qt::white));
    painter.setPen(QPen(p.hairline(), 1));
    painter.drawPath(shape);
}

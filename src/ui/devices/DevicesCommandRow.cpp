/*
 * Keeps a row of chips and a selection counter in step with the description that
 * DevicesPageCommands gives. The constructor makes one chip for each described key, and refresh()
 * then reads the whole description again on each signal instead of tracking single changes. A
 * press only forwards the chip's key to the commands object.
 */
#include "DevicesCommandRow.h"

#include "ChipButton.h"
#include "DevicesPageCommands.h"
#include "DevicesPageModel.h"
#include "DevicesWindowAccess.h"
#include "MultiWindowPopover.h"
#include "common/QvFont.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

DevicesCommandRow::DevicesCommandRow(DevicesPageCommands *commands, ThemeStore *theme, QWidget *parent)
    : QWidget(parent), m_commands(commands), m_theme(theme, this, [this] { applyTheme(); })
{
    setObjectName(u"devicesCommandRow"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_caption = new QLabel(u"群控"_s, this);
    m_caption->setFont(QvFont::px(11, QFont::Bold));
    row->addWidget(m_caption);
    row->addSpacing(4);
    m_counter = new QLabel(this);
    m_counter->setObjectName(u"selectionCounter"_s);
    m_counter->setFont(QvFont::px(12, QFont::Bold));
    row->addWidget(m_counter);
    row->addSpacing(4);

    m_popover = new MultiWindowPopover(commands, theme, this);
    // Hidden chips are created too, since refresh() only updates existing ones and skips a key it
    // has no chip for.
    for (const CommandChip &c : commands->rowChips().chips) {
        auto *b = new ChipButton(theme, c.title, {}, this);
        b->setObjectName(u"chip-"_s + c.key);
        // Copied for the lambda, because c does not outlive the loop.
        const QString key = c.key;
        b->setAction([this, key] { m_commands->press(key); });
        m_chips.insert(c.key, b);
        row->addWidget(b, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);

    DevicesPageModel *model = commands->model();
    connect(model, &DevicesPageModel::selectedChanged, this, &DevicesCommandRow::refresh);
    connect(model, &DevicesPageModel::fieldsChanged, this, &DevicesCommandRow::refresh);
    connect(model, &DevicesPageModel::rowsChanged, this, &DevicesCommandRow::refresh);
    connect(commands, &DevicesPageCommands::runningChanged, this, &DevicesCommandRow::refresh);
    if (commands->windows())
        commands->windows()->watch(this, [this] { refresh(); });
    applyTheme();
    refresh();
}

void DevicesCommandRow::refresh()
{
    const CommandRowChips chipRow = m_commands->rowChips();
    m_counter->setText(chipRow.counter);
    m_counter->setToolTip(chipRow.counterTooltip);
    for (const CommandChip &c : chipRow.chips) {
        ChipButton *b = m_chips.value(c.key);
        if (!b)
            continue;
        b->setTitle(c.title);
        b->setVisible(c.shown);
        b->setEnabled(c.enabled);
        b->setOn(c.on);
        b->setToolTip(c.tooltip);
    }
    ChipButton *multi = m_chips.value(CommandRowKeys::multi);
    // Read after the loop has set the chip's visibility, so hiding the chip also closes its
    // popover. isVisible() is false while the row itself is not on screen, so the constructor's
    // refresh() cannot open the popover.
    const bool wantPop = m_commands->model()->multiPop() && multi && multi->isVisible();
    // Acts only on a difference, so repeated refreshes do not show an open popover again.
    if (wantPop && !m_popover->isVisible())
        m_popover->showUnder(multi);
    else if (!wantPop && m_popover->isVisible())
        m_popover->hide();
}

void DevicesCommandRow::applyTheme()
{
    const QvPalette &p = m_theme.palette();
    // Starts from the label's current palette so that only the text colour changes.
    QPalette caption = m_caption->palette();
    caption.setColor(QPalette::WindowText, p.textSecondary());
    m_caption->setPalette(caption);
    QPalette counter = m_counter->palette();
    counter.setColor(QPalette::WindowText, p.primary());
    m_counter->setPalette(counter);
}

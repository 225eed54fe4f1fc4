/*
 * Builds the top of the devices page: a title line with status pills, and below it a row of chips
 * that choose how the phones are shown. Both widgets hold no page state of their own; they read
 * the model in refresh(), which its signals trigger, and the chips write back to the model, whose
 * fieldsChanged then updates their look. The group text and the open-window count are the
 * exception: they are pushed in through setWindows(). Colours are taken from the theme, at paint
 * time for the pills and the divider and through the palette for labels.
 */
#include "DevicesPageHeader.h"

#include "ChipButton.h"
#include "DevicesPageModel.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "session/SessionStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Changes a copy of the palette and sets it back; WindowText is the role a QLabel draws its plain
// text with.
void tint(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QColor strongInk(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(28, 25, 23);
}

// The view row's divider: 1 × 18.
class Divider : public QWidget
{
public:
    Divider(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this)
    {
        setFixedSize(1, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // On a dark theme this is white at alpha 15 of 255 (0.06 × 255, cut to an integer),
        // otherwise an opaque light tone.
        p.fillRect(rect(), m_theme.palette().isDark() ? QColor(255, 255, 255, int(0.06 * 255))
                                                      : QColor(232, 227, 218));
    }

private:
    ThemeBinding m_theme;
};

} // namespace

QLabel *devicesSectionLabel(ThemeStore *theme, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(QvFont::px(11, QFont::Bold));
    label->setContentsMargins(0, 0, 4, 0);
    QPointer<ThemeStore> store(theme);
    // Reads the palette at each call, so one function serves both the first colouring and later
    // theme changes. With no store, QvPalette::of(true) supplies the colour.
    const auto apply = [label, store] {
        tint(label, (store ? store->palette() : QvPalette::of(true)).textSecondary());
    };
    apply();
    // The label is the context object, so the connection ends with it and apply never touches a
    // deleted label.
    if (theme)
        QObject::connect(theme, &ThemeStore::changed, label, apply);
    return label;
}

// ---- pill

HeaderPill::HeaderPill(ThemeStore *theme, QWidget *parent) : QWidget(parent), m_theme(theme, this) {}

void HeaderPill::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint depends on the text, so the layout has to be told as well; setTinted() changes
    // only colours and needs just a repaint.
    updateGeometry();
    update();
}

void HeaderPill::setTinted(bool on)
{
    if (on == m_tinted)
        return;
    m_tinted = on;
    update();
}

QSize HeaderPill::sizeHint() const
{
    const QFont f = QvFont::px(12, QFont::DemiBold);
    // Leaves 10 pixels on either side of the text and 5 above and below: a text 40 wide gives a
    // pill 60 wide. The font must stay the same as in paintEvent(), or the text no longer fits its
    // capsule.
    return {QFontMetrics(f).horizontalAdvance(m_text) + 20, QvFont::lineHeight(f) + 10};
}

void HeaderPill::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The open-windows pill has no visible fill while nothing is open.
    const QColor fill = m_tinted ? ChromePaint::withAlpha(p.primary(), 0.12) : p.surface2();
    painter.fillPath(ChromePaint::capsule(rect()), fill);
    painter.setFont(QvFont::px(12, QFont::DemiBold));
    painter.setPen(m_tinted ? p.primary() : p.textSecondary());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

// ---- header

DevicesPageHeader::DevicesPageHeader(DevicesPageModel *page, ThemeStore *theme, QWidget *parent)
    : QWidget(parent), m_page(page), m_theme(theme, this, [this] { applyTheme(); })
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_title = new QLabel(u"设备"_s, this);
    m_title->setFont(QvFont::px(22, QFont::Bold));
    m_group = new QLabel(this);
    m_group->setFont(QvFont::px(13));
    m_group->setTextFormat(Qt::PlainText);
    m_cap = new HeaderPill(theme, this);
    m_onWall = new HeaderPill(theme, this);
    m_selected = new HeaderPill(theme, this);
    m_open = new HeaderPill(theme, this);
    // Title and group text differ in size (22 and 13), so both sit at the bottom of the row, while
    // the pills are centred.
    row->addWidget(m_title, 0, Qt::AlignBottom);
    row->addWidget(m_group, 0, Qt::AlignBottom);
    row->addStretch(1);
    row->addWidget(m_cap, 0, Qt::AlignVCenter);
    row->addWidget(m_onWall, 0, Qt::AlignVCenter);
    row->addWidget(m_selected, 0, Qt::AlignVCenter);
    row->addWidget(m_open, 0, Qt::AlignVCenter);
    // Stands until the first setWindows() call; refresh() does not touch this pill or the group
    // text.
    m_open->setText(u"开画 0/30"_s);
    m_group->hide();
    // Both calls need the labels and pills created above.
    applyTheme();
    refresh();
    connect(page, &DevicesPageModel::selectedChanged, this, &DevicesPageHeader::refresh);
    connect(page, &DevicesPageModel::onWallChanged, this, &DevicesPageHeader::refresh);
    connect(page, &DevicesPageModel::fieldsChanged, this, &DevicesPageHeader::refresh);
    // The cap note comes from the session, not the model, so it needs this extra signal. A page
    // without a session simply shows no note.
    if (SessionStore *session = page->session())
        connect(session, &SessionStore::devicesChanged, this, &DevicesPageHeader::refresh);
}

void DevicesPageHeader::applyTheme()
{
    const QvPalette &p = m_theme.palette();
    tint(m_title, strongInk(p.isDark()));
    tint(m_group, p.textSecondary());
}

void DevicesPageHeader::setWindows(const QString &groupInfo, int open)
{
    m_group->setText(u" · "_s + groupInfo);
    // An empty groupInfo hides the label, so the lone separator set above is not seen.
    m_group->setVisible(!groupInfo.isEmpty());
    m_open->setText(u"开画 "_s + QString::number(open) + u"/30"_s);
    // With 3 windows open the pill reads "开画 3/30" and is tinted; at 0 it returns to the neutral
    // look.
    m_open->setTinted(open > 0);
}

void DevicesPageHeader::refresh()
{
    const QString capNote = m_page->session() ? m_page->session()->devicesCapNote() : QString();
    m_cap->setText(capNote);
    m_cap->setVisible(!capNote.isEmpty());
    // Only a personal page shows the wall count; its text is kept current even while hidden.
    m_onWall->setVisible(m_page->isPersonal());
    m_onWall->setText(u"上墙 "_s + QString::number(m_page->onWall().size()));
    m_selected->setText(u"已选 "_s + QString::number(m_page->selected().size()));
}

// ---- view row

DevicesViewRow::DevicesViewRow(DevicesPageModel *page, ThemeStore *theme, std::function<void()> onRefresh,
                               QWidget *parent)
    : QWidget(parent), m_page(page)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_caption = devicesSectionLabel(theme, u"视图"_s, this);
    row->addWidget(m_caption);
    // Adds chips to the layout and to m_chips in the order of the calls. The page actions hold a
    // plain pointer, so the model must live as long as the chips can be clicked.
    const auto add = [&](const QString &title, std::function<void()> action) {
        auto *c = new ChipButton(theme, title, std::move(action), this);
        m_chips << c;
        row->addWidget(c);
        return c;
    };
    add(u"画面"_s, [page] { page->setShowTable(false); });
    add(u"明细"_s, [page] { page->setShowTable(true); });
    m_divider = new Divider(theme, this);
    row->addWidget(m_divider);
    add(u"竖"_s, [page] { page->setLandscape(false); });
    add(u"横"_s, [page] { page->setLandscape(true); });
    add(u"小"_s, [page] { page->setCellSize(CellSize::sm); });
    add(u"中"_s, [page] { page->setCellSize(CellSize::mid); });
    add(u"大"_s, [page] { page->setCellSize(CellSize::lg); });
    // The stretch pushes the refresh chip, added last, to the far right.
    row->addStretch(1);
    add(u"刷新"_s, std::move(onRefresh));
    // Must follow the last add() and the divider, since it looks up the chips by title and uses
    // the divider.
    refresh();
    connect(page, &DevicesPageModel::fieldsChanged, this, &DevicesViewRow::refresh);
}

// The title doubles as the key, so titles must be unique within the row. refresh() uses the result
// without a null test: a title changed in the constructor must be changed there too.
ChipButton *DevicesViewRow::chip(const QString &title) const
{
    for (ChipButton *c : m_chips) {
        if (c->title() == title)
            return c;
    }
    return nullptr;
}

void DevicesViewRow::refresh()
{
    const bool table = m_page->showTable();
    chip(u"画面"_s)->setOn(!table);
    chip(u"明细"_s)->setOn(table);
    m_divider->setVisible(!table);
    // These chips matter only for the picture wall. In portrait at middle size, 竖 and 中 are on;
    // switching to the table hides all five and the divider, but their on state is still updated,
    // so they are right when the wall returns.
    const QList<std::pair<QString, bool>> wallOnly = {
        {u"竖"_s, !m_page->landscape()},
        {u"横"_s, m_page->landscape()},
        {u"小"_s, m_page->cellSize() == CellSize::sm},
        {u"中"_s, m_page->cellSize() == CellSize::mid},
        {u"大"_s, m_page->cellSize() == CellSize::lg},
    };
    for (const auto &[title, on] : wallOnly) {
        ChipButton *c = chip(title);
        c->setVisible(!table);
        c->setOn(on);
    }
}

/*
 * Lays out a gallery sheet: a heading over a two-column grid, with captions in the secondary text
 * colour on the left and controls on the right. The constructor builds the heading and the grid;
 * addRow() and addWideRow() then append below what is there, so call order is the order on the
 * sheet. Caption colours come from the palette given at construction, so another theme needs a new
 * sheet. showHovered() works on a widget by itself, on a sheet or not.
 */
#include "Specimen.h"

#include "chrome/PageTitleRow.h"
#include "common/QvFont.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QLabel *caption(const QString &text, const QvPalette &p)
{
    auto *l = new QLabel(text);
    l->setFont(QvFont::px(QvPalette::fontCaption));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, p.textSecondary());
    l->setPalette(pal);
    return l;
}
} // namespace

Specimen::Specimen(ThemeStore *theme, const QvPalette &palette, const QString &title, const QString &subtitle)
    : DuneBackdrop(theme), m_palette(palette), m_grid(new QGridLayout)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad);
    col->setSpacing(QvPalette::pageGap);
    col->addWidget(new PageTitleRow(theme, title, subtitle));
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(14);
    m_grid->setColumnStretch(1, 1);
    col->addLayout(m_grid);
    col->addStretch(1);
}

void Specimen::addRow(const QString &text, const QList<QWidget *> &widgets)
{
    // rowCount() is 1 even for an empty grid, so the first row lands at index 1 and row 0 stays
    // empty.
    const int row = m_grid->rowCount();
    m_grid->addWidget(caption(text, m_palette), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    for (QWidget *w : widgets)
        line->addWidget(w, 0, Qt::AlignVCenter);
    line->addStretch(1);
    // The widgets get the specimen as their parent only here, when line joins a grid that is
    // already installed on it.
    m_grid->addLayout(line, row, 1);
}

void Specimen::addWideRow(const QString &text, QWidget *widget)
{
    const int row = m_grid->rowCount();
    m_grid->addWidget(caption(text, m_palette), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->addWidget(widget, row, 1);
}

void showHovered(QWidget *w)
{
    const QPointF inside(2, 2);
    // Sent directly, so the widget has handled it by the time this returns; no leave event
    // follows.
    QEnterEvent enter(inside, inside, inside);
    QApplication::sendEvent(w, &enter);
}

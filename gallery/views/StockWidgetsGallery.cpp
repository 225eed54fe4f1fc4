// The stock widgets the program leaves to the widget style (check boxes, a scroll bar, the menu
// bar with an open menu) as the application-wide theme dresses them.

#include "GalleryRegistry.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QWidget *stockWidgets(AppContext &, const QvPalette &)
{
    auto *page = new QWidget;
    // A plain QWidget used as a child does not paint its own background, so without this the
    // parent would show through instead of the theme's window colour.
    page->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 16);

    auto *bar = new QMenuBar;
    QMenu *window = bar->addMenu(QStringLiteral("窗口"));
    window->addAction(QStringLiteral("平铺控机窗口"))->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    bar->addMenu(QStringLiteral("帮助"));
    // The layout puts the menu bar along the top edge, outside its contents margins, and makes it
    // a child of the page.
    column->setMenuBar(bar);

    auto *row = new QHBoxLayout;
    // The column has no side margins, so the row brings its own 16 pixels; the column's bottom
    // margin closes the page.
    row->setContentsMargins(16, 16, 16, 0);
    auto *boxes = new QVBoxLayout;
    auto *on = new QCheckBox(QStringLiteral("记住密码"));
    on->setChecked(true);
    boxes->addWidget(on);
    boxes->addWidget(new QCheckBox(QStringLiteral("同意")));
    auto *off = new QCheckBox(QStringLiteral("不可用"));
    off->setEnabled(false);
    boxes->addWidget(off);
    boxes->addStretch(1);
    row->addLayout(boxes, 1);

    auto *text = new QLabel;
    text->setWordWrap(true);
    QString lines;
    // Forty lines are far taller than the 300 pixel page, which gives the scroll bar a distance to
    // cover.
    for (int i = 1; i <= 40; ++i)
        lines += QStringLiteral("第 %1 行：滚动条随主题变化。\n").arg(i);
    text->setText(lines);
    auto *scroll = new QScrollArea;
    scroll->setWidget(text);
    // Lets the label follow the viewport's width, so its word wrap fits the visible area.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->verticalScrollBar()->setValue(120);
    row->addWidget(scroll, 1);
    column->addLayout(row, 1);
    return page;
}

[[maybe_unused]] const bool registered =
    GalleryRegistry::add(QStringLiteral("stock-widgets"), stockWidgets, {520, 300});

} // namespace

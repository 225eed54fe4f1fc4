// Every symbol of the bundled icon set with its name, plus the placeholder for an unknown one.

#include "GalleryRegistry.h"

#include "chrome/DuneBackdrop.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QGridLayout>
#include <QLabel>

namespace {

// Counts pairs of symbol and name. Each pair takes two grid columns, so the grid is ten columns
// wide.
constexpr int columns = 5;

QWidget *icons(AppContext &ctx, const QvPalette &p)
{
    auto *page = new DuneBackdrop(ctx.theme);
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad, QvPalette::pagePad);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    QStringList names = QvIcons::names();
    names.append(QStringLiteral("unknown.symbol"));
    for (int i = 0; i < names.size(); ++i) {
        auto *pic = new QLabel;
        // Every third symbol (0, 3, 6 and so on) is drawn in the primary colour, so tinting shows
        // beside the plain text colour.
        pic->setPixmap(QvIcons::pixmap(names[i], 20, i % 3 == 0 ? p.primary() : p.textPrimary()));
        auto *name = new QLabel(names[i]);
        name->setFont(QvFont::px(11));
        QPalette pal = name->palette();
        pal.setColor(QPalette::WindowText, p.textSecondary());
        name->setPalette(pal);
        // Entry 7 lands in row 1: 7 % 5 = 2 puts its symbol in grid column 4 and its name in
        // column 5.
        const int row = i / columns;
        const int col = (i % columns) * 2;
        grid->addWidget(pic, row, col);
        grid->addWidget(name, row, col + 1);
    }
    // Gives the spare height to an empty row below the last one, which keeps the symbol rows
    // together. With 11 names the rows are 0 to 2 and row 3 stretches.
    grid->setRowStretch(int(names.size() / columns) + 1, 1);
    return page;
}

[[maybe_unused]] const bool registered = GalleryRegistry::add(QStringLiteral("icons"), icons, {1040, 420});

} // namespace

/*
 * Builds the page column and paints it by hand. A table pairs pages with titles and symbols, and
 * the rows look theirs up through the static functions here. A click only calls ShellNav::navigate
 * and marks no row; the highlight comes back through the nav's signals to refreshActive, which
 * works out each row's state from the nav again. The bar keeps a bare pointer to the nav, so the
 * nav must outlive it.
 */
#include "ShellSideBar.h"

#include "ShellNav.h"
#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"
#include "theme/QvPalette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
struct RowLook
{
    ShellPage page;
    const char *title;
    const char *symbol;
};
// This order does not set the order on screen, which follows allShellPages(). A page without an
// entry gets an empty title and symbol.
const RowLook kRows[] = {
    {ShellPage::home, "工作台", "square.grid.2x2"},
    {ShellPage::devices, "设备", "iphone"},
    {ShellPage::buy, "购买", "cart"},
    {ShellPage::renew, "续费", "arrow.triangle.2.circlepath"},
    {ShellPage::redeem, "激活码", "key"},
    {ShellPage::settings, "设置", "gearshape"},
    {ShellPage::support, "客服", "headphones"},
};
constexpr int kSymbolPx = 13;
// Symbols are centred in this fixed width, so titles line up at x = 18 + 16 + 8 = 42 however wide
// a symbol is.
constexpr int kSymbolBox = 16;
} // namespace

QString ShellSideBar::title(ShellPage page)
{
    for (const RowLook &r : kRows) {
        if (r.page == page)
            return QString::fromUtf8(r.title);
    }
    return {};
}

QString ShellSideBar::systemImage(ShellPage page)
{
    for (const RowLook &r : kRows) {
        if (r.page == page)
            return QString::fromLatin1(r.symbol);
    }
    return {};
}

// With devices shown and the drawer open, support is active and devices is not; closing the drawer
// gives devices the mark back.
bool ShellSideBar::isActive(ShellPage page, ShellPage shown, bool supportOpen)
{
    if (page == ShellPage::support)
        return supportOpen;
    return !supportOpen && shown == page;
}

SideBarRow::SideBarRow(ThemeStore *theme, ShellPage page, std::function<void()> action, QWidget *parent)
    : PlainButton(theme, ShellSideBar::title(page), std::move(action), parent), m_page(page)
{
    setObjectName(QStringLiteral("sideBarRow-") + shellPageRaw(page));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SideBarRow::setActive(bool active)
{
    // refreshActive calls this on each row, so the check limits repainting to rows that change:
    // two when going from home to buy.
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void SideBarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QvPalette &p = qv();
    if (m_active) {
        painter.fillPath(ChromePaint::continuousRect(rect(), QvPalette::radiusControl),
                         ChromePaint::withAlpha(p.primary(), 0.08));
        // With a row height of 40 the marker starts at y = (40 - 18) / 2 = 11.
        painter.fillPath(ChromePaint::capsule(QRectF(4, (height - 18) / 2.0, 3, 18)),
                         ChromePaint::withAlpha(p.primary(), 0.85));
    }
    qreal x = 18;
    const QPixmap symbol = QvIcons::pixmap(ShellSideBar::systemImage(m_page), QvIcons::boxFor(kSymbolPx),
                                           m_active ? p.primary() : p.textSecondary(), devicePixelRatioF());
    // The pixmap is measured in device pixels, so 32 at a ratio of 2 becomes 16 here. This width
    // also centres it vertically, which relies on a square pixmap.
    const qreal sw = symbol.width() / symbol.devicePixelRatioF();
    painter.drawPixmap(QPointF(x + (kSymbolBox - sw) / 2.0, (height - sw) / 2.0), symbol);
    x += kSymbolBox + 8;
    const QFont font = QvFont::px(QvPalette::fontBody, m_active ? QFont::Bold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(m_active ? p.textHighlight() : p.textSecondary());
    painter.drawText(QRectF(x, 0, width() - x, height), Qt::AlignLeft | Qt::AlignVCenter, text());
}

ShellSideBar::ShellSideBar(ThemeStore *theme, ShellNav *nav, QWidget *parent)
    : QWidget(parent), m_theme(theme, this), m_nav(nav)
{
    setObjectName(QStringLiteral("shellSideBar"));
    setFixedWidth(QvPalette::sidebarWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    for (const ShellPage page : allShellPages()) {
        auto *row = new SideBarRow(
            theme, page, [nav, page] { nav->navigate(page); }, this);
        layout->addWidget(row);
        m_rows.append(row);
    }
    // Takes the spare height, so the rows stay together at the top.
    layout->addStretch(1);
    connect(nav, &ShellNav::pageChanged, this, &ShellSideBar::refreshActive);
    connect(nav, &ShellNav::supportOpenChanged, this, &ShellSideBar::refreshActive);
    // The signals report later changes only; the starting page needs this call.
    refreshActive();
}

SideBarRow *ShellSideBar::row(ShellPage page) const
{
    for (SideBarRow *r : m_rows) {
        if (r->page() == page)
            return r;
    }
    return nullptr;
}

void ShellSideBar::refreshActive()
{
    for (SideBarRow *r : std::as_const(m_rows))
        r->setActive(isActive(r->page(), m_nav->page(), m_nav->supportOpen()));
}

void ShellSideBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = m_theme.palette().isDark();
    painter.fillRect(rect(), dark ? QColor::fromRgbF(0.08f, 0.11f, 0.16f, 0.96f) : QColor(Qt::white));
    painter.fillRect(QRect(width() - 1, 0, 1, height()),
                     dark ? ChromePaint::withAlpha(Qt::white, 0.04) : QColor(232, 227, 218));
}

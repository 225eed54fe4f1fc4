/*
 * Builds a heading over a row of equally stretched tiles, one for each entry of a fixed table.
 * Clicking a tile runs a callback that passes the entry's page to the navigate function given at
 * construction. The tile is a button that paints nothing itself: a card inside it holds a face
 * that draws the badge, title and hint, and both let the mouse through to the button. The face
 * reads its texts from the tile at each paint and keeps no copies.
 */
#include "HomeShortcuts.h"

#include "HomeControls.h"
#include "chrome/ChromePaint.h"
#include "chrome/ElevatedCard.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kPad = 14;
constexpr int kBadge = 40;
constexpr int kGap = 12;

// The inside of a tile: badge, title over hint. Draws on the tile's card, takes no clicks.
class TileFace : public QWidget
{
public:
    TileFace(ThemeStore *theme, HomeShortcutTile *tile) : m_theme(theme, this), m_tile(tile)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QvPalette &pal = m_theme.palette();
        const bool dark = pal.isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF badge(0, (height() - kBadge) / 2.0, kBadge, kBadge);
        const QPainterPath shape = ChromePaint::continuousRect(badge, 10);
        p.fillPath(shape, ChromePaint::withAlpha(pal.primary(), dark ? 0.16 : 0.10));
        // A pen is centred on its path, so the outline is moved in by half its 1 px width.
        // Otherwise half of the stroke would fall outside the badge.
        p.strokePath(ChromePaint::continuousRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 10),
                     QPen(ChromePaint::withAlpha(pal.primary(), 0.25), 1));
        const int icon = QvIcons::boxFor(16);
        p.drawPixmap(QPointF(badge.center().x() - icon / 2.0, badge.center().y() - icon / 2.0),
                     QvIcons::pixmap(m_tile->icon(), icon, pal.primary(), devicePixelRatioF()));

        const QFont titleFont = QvFont::px(QvPalette::fontBody, QFont::Bold);
        const QFont hintFont = QvFont::px(QvPalette::fontCaption);
        const int titleH = QvFont::lineHeight(titleFont);
        const int hintH = QvFont::lineHeight(hintFont);
        // QRectF::right() is x plus width, here 40, so the text starts at 52. In a very narrow
        // face the width below stops at 0 instead of going negative.
        const qreal left = badge.right() + kGap;
        const qreal w = qMax<qreal>(0, width() - left);
        // Title, 2 px gap and hint are centred as one block. With line heights 20 and 16 in a face
        // 60 high, the title starts at 11 and the hint at 33.
        const qreal top = (height() - (titleH + 2 + hintH)) / 2.0;
        p.setFont(titleFont);
        p.setPen(pal.textPrimary());
        p.drawText(QRectF(left, top, w, titleH), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(titleFont).elidedText(m_tile->title(), Qt::ElideRight, int(w)));
        p.setFont(hintFont);
        p.setPen(pal.textSecondary());
        p.drawText(QRectF(left, top + titleH + 2, w, hintH), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(hintFont).elidedText(m_tile->hint(), Qt::ElideRight, int(w)));
    }

private:
    ThemeBinding m_theme;
    HomeShortcutTile *m_tile;
};
} // namespace

HomeShortcutTile::HomeShortcutTile(ThemeStore *theme, const QString &title, const QString &hint,
                                   const QString &icon, ShellPage page, std::function<void()> action,
                                   QWidget *parent)
    : PlainButton(theme, title, std::move(action), parent), m_page(page), m_hint(hint), m_icon(icon)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(tileHeight);
    // 14 * 2 + 40 + 12 + 40 = 120, which leaves 40 px for the texts; longer ones are elided.
    setMinimumWidth(kPad * 2 + kBadge + kGap + 40);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *card = new ElevatedCard(theme, kPad, std::nullopt, new TileFace(theme, this), this);
    // The card covers the whole tile, so without this it would receive the presses meant for the
    // button.
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(card);
}

void HomeShortcutTile::paintEvent(QPaintEvent *)
{
    // The card and its face draw the whole tile.
}

QList<HomeShortcuts::Shortcut> HomeShortcuts::shortcuts()
{
    return {
        {QStringLiteral("购买云机"), QStringLiteral("选套餐下单"), QStringLiteral("cart"), ShellPage::buy},
        {QStringLiteral("激活码开卡"), QStringLiteral("兑换到名下"), QStringLiteral("key"),
         ShellPage::redeem},
        {QStringLiteral("批量群控"), QStringLiteral("多选同步操作"), QStringLiteral("square.stack.3d.up"),
         ShellPage::devices},
        {QStringLiteral("联系客服"), QStringLiteral("租户值班支持"),
         QStringLiteral("bubble.left.and.bubble.right"), ShellPage::support},
    };
}

HomeShortcuts::HomeShortcuts(ThemeStore *theme, std::function<void(ShellPage)> navigate, QWidget *parent)
    : QWidget(parent), m_theme(theme, this, [this] { applyTheme(); })
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    m_heading = HomeControls::label(QStringLiteral("快捷办理"), QvPalette::fontSection, QFont::Bold);
    col->addWidget(m_heading);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    for (const Shortcut &s : shortcuts()) {
        // The page is copied because s refers into a temporary list that is gone after the loop,
        // while the callback lives on with the tile. An empty navigate makes a click do nothing.
        const ShellPage page = s.page;
        auto *tile = new HomeShortcutTile(theme, s.title, s.hint, s.icon, page, [navigate, page] {
            if (navigate)
                navigate(page);
        });
        m_tiles.append(tile);
        row->addWidget(tile, 1);
    }
    col->addLayout(row);
    // Sets the first colour, which needs m_heading to exist already.
    applyTheme();
}

void HomeShortcuts::applyTheme()
{
    HomeControls::setInk(m_heading, m_theme.palette().textPrimary());
}

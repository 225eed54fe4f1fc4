/*
 * Decides what the devices page says when there is nothing to list, and paints it.
 * DevicesEmptyState turns the page's state into a title and an optional hint; a missing hint means
 * the buy button takes the third line. DevicesEmptyView keeps both texts from the last refresh(),
 * so a change in the page shows only after another call. The button is placed and the rest painted
 * from the same blockTop, which keeps them aligned.
 */
#include "DevicesEmptyState.h"

#include "DevicesPageModel.h"
#include "chrome/ChromePaint.h"
#include "chrome/PlainButton.h"
#include "common/QvFont.h"
#include "common/QvIcons.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSymbol = 40;
constexpr int kSpacing = 12;

// "去购买云机": bold on the accent, 34 high.
class BuyButton : public PlainButton
{
public:
    BuyButton(ThemeStore *theme, std::function<void()> action, QWidget *parent)
        : PlainButton(theme, DevicesEmptyState::kBuyText, std::move(action), parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        // 16 pixels on each side of the text: a 65-pixel text gives a 97-pixel button.
        return {QFontMetrics(QvFont::px(13, QFont::Bold)).horizontalAdvance(text()) + 32, 34};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            p.setOpacity(ChromePaint::plainPressedOpacity);
        p.fillPath(ChromePaint::continuousRect(rect(), QvPalette::radiusControl), qv().primary());
        p.setFont(QvFont::px(13, QFont::Bold));
        p.setPen(qv().isDark() ? QColor(26, 18, 11) : QColor(Qt::white));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

// Staff are judged by scope and focused holder, other accounts by folder and lens; a staff page's
// lens is not looked at here.
bool DevicesEmptyState::viewingAll(const DevicesPageModel &page)
{
    if (page.isStaff())
        return page.staffScope() == StaffScope::leased && !page.focusHolder();
    return !page.focusFolderId() && page.authLens() == AuthLens::none;
}

QString DevicesEmptyState::title(const DevicesPageModel &page)
{
    if (page.devices().isEmpty())
        return u"暂无设备"_s;
    if (page.isPersonal() && page.onWall().isEmpty())
        return u"在左侧勾选设备以上墙"_s;
    // The lens is tested before viewingAll, which is false under a lens for non-staff accounts, so
    // they would otherwise get the text about an empty group.
    if (page.authLens() == AuthLens::granted)
        return u"还没有授权给别人"_s;
    if (page.authLens() == AuthLens::received)
        return u"还没有别人授权给你"_s;
    if (viewingAll(page))
        return u"无匹配设备"_s;
    return u"这一组还没有设备"_s;
}

std::optional<QString> DevicesEmptyState::hint(const DevicesPageModel &page)
{
    // Having no hint is a signal, not a gap: refresh() shows the buy button exactly in this case.
    if (page.devices().isEmpty())
        return std::nullopt;
    if (page.isPersonal() && page.onWall().isEmpty())
        return u"左侧勾选 = 右侧出图；卡片勾选 = 批量主页 / 安装等命令"_s;
    if (page.authLens() != AuthLens::none)
        return u"回到全部设备，仍可按分组查看"_s;
    if (viewingAll(page))
        return u"可在左侧购买 / 激活码办理"_s;
    return u"换一组，或回到全部设备"_s;
}

DevicesEmptyView::DevicesEmptyView(DevicesPageModel *page, ThemeStore *theme, std::function<void()> onBuy,
                                   QWidget *parent)
    : QWidget(parent), m_page(page), m_theme(theme, this)
{
    setObjectName(u"devicesEmpty"_s);
    setMinimumHeight(280);
    m_buy = new BuyButton(theme, std::move(onBuy), this);
    refresh();
}

void DevicesEmptyView::refresh()
{
    m_title = DevicesEmptyState::title(*m_page);
    m_hint = DevicesEmptyState::hint(*m_page);
    m_buy->setVisible(!m_hint);
    // Comes after m_hint is set, since place() returns early when there is a hint.
    place();
    update();
}

// The stack's top, so that symbol, title and the third line sit centred as one block.
static int blockTop(int height, int third)
{
    // With height 280, a title line of 18 and a button of 34, the block is 40 + 12 + 18 + 12 + 34
    // = 116, so it starts at 82. The button then starts at 164 and ends at 198, leaving 82 below.
    const int titleH = QvFont::lineHeight(QvFont::px(QvFont::defaultPx));
    const int blockH = kSymbol + kSpacing + titleH + kSpacing + third;
    return (height - blockH) / 2;
}

void DevicesEmptyView::place()
{
    if (m_hint)
        return;
    const QSize s = m_buy->sizeHint();
    const int top = blockTop(height(), s.height());
    const int titleH = QvFont::lineHeight(QvFont::px(QvFont::defaultPx));
    m_buy->setGeometry((width() - s.width()) / 2, top + kSymbol + kSpacing + titleH + kSpacing, s.width(),
                       s.height());
}

void DevicesEmptyView::resizeEvent(QResizeEvent *)
{
    // The button sits in no layout, so each resize must move it; the painted parts work out their
    // position when drawn.
    place();
}

void DevicesEmptyView::paintEvent(QPaintEvent *)
{
    const QvPalette &p = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont hintFont = QvFont::px(12);
    // Without a hint the button's height stands in, so blockTop gives the same top as in place().
    // A different value would pull the title and button apart.
    const int hintH = m_hint ? QvFont::lineHeight(hintFont) : m_buy->sizeHint().height();
    int y = blockTop(height(), hintH);
    const qreal dpr = devicePixelRatioF();
    // The pixmap is made for the screen's pixel ratio, so it stays sharp when drawn into 40
    // logical pixels.
    const QPixmap symbol =
        QvIcons::pixmap(u"iphone.slash"_s, kSymbol, ChromePaint::withAlpha(p.textSecondary(), 0.4), dpr);
    painter.drawPixmap(QRect((width() - kSymbol) / 2, y, kSymbol, kSymbol), symbol);
    y += kSymbol + kSpacing;
    const QFont titleFont = QvFont::px(QvFont::defaultPx);
    const int titleH = QvFont::lineHeight(titleFont);
    painter.setFont(titleFont);
    painter.setPen(p.textSecondary());
    painter.drawText(QRect(0, y, width(), titleH), Qt::AlignHCenter | Qt::AlignVCenter, m_title);
    y += titleH + kSpacing;
    if (m_hint) {
        painter.setFont(hintFont);
        painter.setPen(ChromePaint::withAlpha(p.textSecondary(), 0.8));
        painter.drawText(QRect(0, y, width(), hintH), Qt::AlignHCenter | Qt::AlignVCenter, *m_hint);
    }
}

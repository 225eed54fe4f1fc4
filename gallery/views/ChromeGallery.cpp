// The shared chrome controls in their representative states.

#include "GalleryRegistry.h"
#include "Specimen.h"

#include "chrome/DuneBackdrop.h"
#include "chrome/ElevatedCard.h"
#include "chrome/GoldNumber.h"
#include "chrome/GoldPrimaryButton.h"
#include "chrome/HeaderChip.h"
#include "chrome/PageTitleRow.h"
#include "chrome/QuietButton.h"
#include "chrome/StatusPill.h"
#include "common/QvFont.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// A label in a fixed colour. It does not follow the theme store, which is enough here because
// main() builds every view again for each theme.
QLabel *text(const QString &s, int px, QFont::Weight w, const QColor &color)
{
    auto *l = new QLabel(s);
    l->setFont(QvFont::px(px, w));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

QWidget *buttons(AppContext &ctx, const QvPalette &)
{
    auto *s = new Specimen(ctx.theme, ctx.palette(), QStringLiteral("按钮"),
                           QStringLiteral("GoldPrimaryButton · QuietButton"));
    // Kept in a variable because the pressed look is set after construction. The empty callbacks
    // let the buttons be built without any action behind them.
    auto *pressedGold = new GoldPrimaryButton(ctx.theme, QStringLiteral("立即支付"), true, [] {});
    // setDown() changes only the look; it does not emit pressed or clicked, so the callback does
    // not run.
    pressedGold->setDown(true);
    // Four states from left to right: normal, pressed, disabled, long title. The disabled one is
    // made by the false passed to the constructor.
    s->addRow(QStringLiteral("主按钮"),
              {new GoldPrimaryButton(ctx.theme, QStringLiteral("立即支付"), true, [] {}), pressedGold,
               new GoldPrimaryButton(ctx.theme, QStringLiteral("立即支付"), false, [] {}),
               new GoldPrimaryButton(ctx.theme, QStringLiteral("安装到 3 台"), true, [] {})});
    auto *pressedQuiet = new QuietButton(ctx.theme, QStringLiteral("取消"), [] {});
    pressedQuiet->setDown(true);
    // The quiet button is built without an enabled flag, so it is switched off by setEnabled()
    // instead.
    auto *disabledQuiet = new QuietButton(ctx.theme, QStringLiteral("取消"), [] {});
    disabledQuiet->setEnabled(false);
    s->addRow(QStringLiteral("次按钮"),
              {new QuietButton(ctx.theme, QStringLiteral("取消"), [] {}), pressedQuiet, disabledQuiet,
               new QuietButton(ctx.theme, QStringLiteral("稍后再说"), [] {})});
    // Names the states in the order of the columns above, so both rows must keep that order.
    s->addRow(QStringLiteral("说明"), {text(QStringLiteral("正常 · 按下 · 停用 · 长标题"), 12, QFont::Normal,
                                            ctx.palette().textSecondary())});
    return s;
}

QWidget *chips(AppContext &ctx, const QvPalette &p)
{
    auto *s =
        new Specimen(ctx.theme, ctx.palette(), QStringLiteral("顶栏标签"), QStringLiteral("HeaderChip"));
    auto *hovered = new HeaderChip(ctx.theme, QStringLiteral("主题"), QStringLiteral("paintpalette"),
                                   std::nullopt, [] {});
    // The enter event reaches the chip before it is on the sheet. Nothing in this view sends a
    // leave event, so the chip keeps its hover look for the picture.
    showHovered(hovered);
    auto *pressed = new HeaderChip(ctx.theme, QStringLiteral("刷新"), QStringLiteral("arrow.clockwise"),
                                   std::nullopt, [] {});
    pressed->setDown(true);
    // The same kind of chip three times, at rest, hovered and pressed; only the label and icon of
    // the last differ.
    s->addRow(QStringLiteral("静止 · 悬停 · 按下"),
              {new HeaderChip(ctx.theme, QStringLiteral("主题"), QStringLiteral("paintpalette"), std::nullopt,
                              [] {}),
               hovered, pressed});
    // No callback is passed here, which makes these chips plain labels; the fourth argument is
    // their accent colour.
    s->addRow(QStringLiteral("强调色 · 无操作"),
              {new HeaderChip(ctx.theme, QStringLiteral("设备 12"), {}, p.success()),
               new HeaderChip(ctx.theme, QStringLiteral("设备 0"), {}, p.danger())});
    // The opposite mix: a callback, but neither an icon nor an accent.
    s->addRow(QStringLiteral("仅文字"),
              {new HeaderChip(ctx.theme, QStringLiteral("刷新"), {}, std::nullopt, [] {})});
    return s;
}

QWidget *pills(AppContext &ctx, const QvPalette &p)
{
    auto *s =
        new Specimen(ctx.theme, ctx.palette(), QStringLiteral("状态标签"), QStringLiteral("StatusPill"));
    // Without a colour argument the pill falls back on its default.
    s->addRow(QStringLiteral("默认色"), {new StatusPill(ctx.theme, QStringLiteral("投屏中")),
                                         new StatusPill(ctx.theme, QStringLiteral("已选 3 台"))});
    // The colours are taken from the palette of this run, so the dark and the light picture each
    // show their own.
    s->addRow(QStringLiteral("指定色"),
              {new StatusPill(ctx.theme, QStringLiteral("在线"), p.success()),
               new StatusPill(ctx.theme, QStringLiteral("维护"), p.danger()),
               new StatusPill(ctx.theme, QStringLiteral("待续费"), p.textSecondary())});
    return s;
}

QWidget *numbers(AppContext &ctx, const QvPalette &p)
{
    auto *s =
        new Specimen(ctx.theme, ctx.palette(), QStringLiteral("大号数字"), QStringLiteral("GoldNumber"));
    // The three rows step through the optional colours: none given, then only the top one, then
    // both ends of the gradient.
    s->addRow(QStringLiteral("默认渐变"), {new GoldNumber(ctx.theme, QStringLiteral("128")),
                                           new GoldNumber(ctx.theme, QStringLiteral("7"))});
    s->addRow(QStringLiteral("只给顶色"), {new GoldNumber(ctx.theme, QStringLiteral("3"), p.success())});
    s->addRow(QStringLiteral("两端指定"),
              {new GoldNumber(ctx.theme, QStringLiteral("42"), p.danger(), p.textSecondary())});
    return s;
}

QWidget *titles(AppContext &ctx, const QvPalette &)
{
    auto *s =
        new Specimen(ctx.theme, ctx.palette(), QStringLiteral("标题行"), QStringLiteral("PageTitleRow"));
    // Wide rows are used on this sheet because addRow() ends in a stretch, which would leave the
    // title row only the width it asks for.
    s->addWideRow(
        QStringLiteral("标题与副标题"),
        new PageTitleRow(ctx.theme, QStringLiteral("工作台"), QStringLiteral("欢迎回来 · 共 12 台云机")));
    s->addWideRow(QStringLiteral("空副标题"), new PageTitleRow(ctx.theme, QStringLiteral("设置"), QString()));
    auto *narrow = new PageTitleRow(ctx.theme, QStringLiteral("设备管理"),
                                    QStringLiteral("这是一段很长很长的副标题，窄的时候会在末尾省略"));
    // The fixed width wins over the stretching grid column. At 260 pixels the long subtitle has to
    // be cut short, which is the case this row is for.
    narrow->setFixedWidth(260);
    s->addWideRow(QStringLiteral("窄行省略"), narrow);
    return s;
}

QWidget *cards(AppContext &ctx, const QvPalette &p)
{
    auto *s = new Specimen(ctx.theme, ctx.palette(), QStringLiteral("卡片"), QStringLiteral("ElevatedCard"));
    auto *inner = new QWidget;
    auto *col = new QVBoxLayout(inner);
    // The card is given cardPad for its padding; the layout's own default margins would come on
    // top of that.
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(
        text(QStringLiteral("在线设备"), QvPalette::fontCaption, QFont::Normal, p.textSecondary()));
    col->addWidget(new GoldNumber(ctx.theme, QStringLiteral("12")));
    // std::nullopt leaves the fill to the card, while the row below passes surface2 to override
    // it.
    s->addWideRow(QStringLiteral("默认填充"),
                  new ElevatedCard(ctx.theme, QvPalette::cardPad, std::nullopt, inner));
    s->addWideRow(QStringLiteral("指定填充"),
                  new ElevatedCard(ctx.theme, QvPalette::cardPad, p.surface2(),
                                   text(QStringLiteral("结算 · 应付 ¥ 99"), QvPalette::fontBody, QFont::Bold,
                                        p.textPrimary())));
    return s;
}

QWidget *backdrop(AppContext &ctx, const QvPalette &)
{
    // The bare backdrop fills the whole picture; this is the one view here that does not use a
    // Specimen.
    return new DuneBackdrop(ctx.theme);
}

// Each add is its own array element, so all of them run in this order even if one returns false,
// and one start can report several mistakes.
[[maybe_unused]] const bool registered[] = {
    GalleryRegistry::add(QStringLiteral("chrome-buttons"), buttons, {620, 230}),
    GalleryRegistry::add(QStringLiteral("chrome-header-chips"), chips, {520, 210}),
    GalleryRegistry::add(QStringLiteral("chrome-status-pills"), pills, {460, 160}),
    GalleryRegistry::add(QStringLiteral("chrome-gold-number"), numbers, {420, 230}),
    GalleryRegistry::add(QStringLiteral("chrome-page-title-row"), titles, {560, 220}),
    GalleryRegistry::add(QStringLiteral("chrome-elevated-card"), cards, {560, 280}),
    GalleryRegistry::add(QStringLiteral("chrome-dune-backdrop"), backdrop, {640, 400}),
};

} // namespace

// The signed-out screen's button looks and agreement row, night look in the dark picture and
// day look in the light one.

#include "GalleryRegistry.h"
#include "Specimen.h"

#include "chrome/LegalAgreeRow.h"
#include "chrome/LoginButton.h"

#include <QHBoxLayout>

namespace {

// The signed-out screen's own link colours.
QColor linkGray(bool night)
{
    return night ? QColor(154, 148, 138) : QColor(139, 126, 106);
}

QColor goldHi(bool night)
{
    return night ? QColor(232, 163, 61) : QColor(232, 135, 30);
}

// Puts widgets side by side within one fixed width, gaps included: two buttons in a 300 wide row
// share 300 - 12 = 288 pixels. The layout makes the new row their parent, so the row deletes them.
QWidget *sharedRow(QList<QWidget *> widgets, int width)
{
    auto *row = new QWidget;
    auto *lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(12);
    for (QWidget *w : widgets)
        lay->addWidget(w);
    row->setFixedWidth(width);
    return row;
}

// The night flag comes from the palette of the picture and is passed into every button style, so
// one function serves both the dark and the light picture.
QWidget *buttons(AppContext &ctx, const QvPalette &p)
{
    const bool night = p.isDark();
    auto *s = new Specimen(ctx.theme, p, QStringLiteral("登录页按钮"),
                           night ? QStringLiteral("夜间") : QStringLiteral("日间"));
    auto *login = new LoginButton(QStringLiteral("登录"), GoldGradientButtonStyle{night, 48});
    login->setFixedWidth(240);
    auto *loginDown = new LoginButton(QStringLiteral("登录"), GoldGradientButtonStyle{night, 48});
    loginDown->setFixedWidth(120);
    // setDown() only gives the button its pressed look; it sends no click, and the look stays for
    // the picture without a mouse. The other pressed samples use it too.
    loginDown->setDown(true);
    s->addRow(QStringLiteral("主操作 48 · 按下"), {login, loginDown});

    // Two buttons of different styles go through sharedRow() so that they divide one width between
    // them, where the login buttons above have fixed widths of their own.
    auto *cancel = new LoginButton(QStringLiteral("取消"), GhostButtonStyle{night, linkGray(night)});
    auto *submit = new LoginButton(QStringLiteral("提交注册"), GoldGradientButtonStyle{night, 40});
    s->addRow(QStringLiteral("取消 · 提交 40"), {sharedRow({cancel, submit}, 300)});

    // New buttons are needed for the pressed pair, since the first two already belong to their row
    // and a widget can have only one parent.
    auto *cancelDown = new LoginButton(QStringLiteral("取消"), GhostButtonStyle{night, linkGray(night)});
    cancelDown->setDown(true);
    auto *resetDown = new LoginButton(QStringLiteral("重置密码"), GoldGradientButtonStyle{night, 40});
    resetDown->setDown(true);
    s->addRow(QStringLiteral("按下"), {sharedRow({cancelDown, resetDown}, 300)});

    auto *codeDown = new LoginButton(QStringLiteral("获取验证码"), GoldFillButtonStyle{night, 46, 108});
    codeDown->setDown(true);
    // The third sample differs in two ways: it is disabled, and its style has 42 where the other
    // two have 46.
    auto *codeOff = new LoginButton(QStringLiteral("获取验证码"), GoldFillButtonStyle{night, 42, 108});
    codeOff->setEnabled(false);
    s->addRow(QStringLiteral("验证码 46 · 按下 · 42"),
              {new LoginButton(QStringLiteral("获取验证码"), GoldFillButtonStyle{night, 46, 108}), codeDown,
               codeOff});
    return s;
}

// Both rows get the same two colours, so the agreed state set on the second is the one difference
// between them.
QWidget *agreeRows(AppContext &ctx, const QvPalette &p)
{
    const bool night = p.isDark();
    auto *s = new Specimen(ctx.theme, p, QStringLiteral("协议勾选"), QStringLiteral("LegalAgreeRow"));
    auto *off = new LegalAgreeRow(linkGray(night), goldHi(night));
    auto *on = new LegalAgreeRow(linkGray(night), goldHi(night));
    on->setAgree(true);
    s->addWideRow(QStringLiteral("未勾选"), off);
    s->addWideRow(QStringLiteral("已勾选"), on);
    return s;
}

// Each view is registered once, without a night or day version: the palette handed to the function
// decides which look it draws.
[[maybe_unused]] const bool registered[] = {
    GalleryRegistry::add(QStringLiteral("login-buttons"), buttons, {560, 300}),
    GalleryRegistry::add(QStringLiteral("login-agree-row"), agreeRows, {420, 150}),
};

} // namespace

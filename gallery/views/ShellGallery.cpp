// The signed-in shell: the home page, the open account menu, the profile sheets, the settings
// page and the devices page landed on after a payment, with a canned account and no server.

#include "GalleryRegistry.h"
#include "ShellFixture.h"

#include "Specimen.h"
#include "chrome/DuneBackdrop.h"
#include "shell/AccountDropdown.h"
#include "shell/AccountMenuRow.h"
#include "shell/ProfileEditSheet.h"
#include "shell/ShellNav.h"
#include "shell/ShellView.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QSize windowSize{1180, 740};

QWidget *home(AppContext &ctx, const QvPalette &)
{
    return new ShellFixture(ctx);
}

QWidget *accountMenu(AppContext &ctx, const QvPalette &)
{
    auto *fixture = new ShellFixture(ctx);
    fixture->shell()->setAccountOpen(true);
    if (AccountDropdown *dropdown = fixture->shell()->accountDropdown())
        showHovered(dropdown->row(QStringLiteral("nickname")));
    return fixture;
}

QWidget *settings(AppContext &ctx, const QvPalette &)
{
    auto *fixture = new ShellFixture(ctx);
    fixture->shell()->nav()->navigate(ShellPage::settings);
    return fixture;
}

// Where a paid order lands: the devices page, with the payment's confirmation in its line.
QWidget *devicesAfterPayment(AppContext &ctx, const QvPalette &)
{
    auto *fixture = new ShellFixture(ctx);
    fixture->shell()->nav()->navigate(ShellPage::devices, QStringLiteral("订单 QV2026010100007 已支付"));
    return fixture;
}

// A sheet as it opens (empty fields show their titles), drawn in place on the window's
// backdrop.
QWidget *sheet(AppContext &ctx, ProfilePrompt kind)
{
    auto *backdrop = new DuneBackdrop(ctx.theme);
    auto *layout = new QVBoxLayout(backdrop);
    auto *sheet = new ProfileEditSheet(ctx.theme, kind, {}, {});
    sheet->setWindowFlags(Qt::Widget);
    sheet->valueField()->clearFocus();
    if (sheet->oldPassField())
        sheet->oldPassField()->clearFocus();
    layout->addWidget(sheet, 0, Qt::AlignCenter);
    return backdrop;
}

QWidget *nickSheet(AppContext &ctx, const QvPalette &)
{
    return sheet(ctx, ProfilePrompt::nick);
}

QWidget *passwordSheet(AppContext &ctx, const QvPalette &)
{
    return sheet(ctx, ProfilePrompt::password);
}

// A refusal shown in the sheet, with what was typed left in place.
QWidget *refusedSheet(AppContext &ctx, const QvPalette &)
{
    auto *backdrop = new DuneBackdrop(ctx.theme);
    auto *layout = new QVBoxLayout(backdrop);
    auto *sheet = new ProfileEditSheet(ctx.theme, ProfilePrompt::password, {}, {});
    sheet->setWindowFlags(Qt::Widget);
    sheet->oldPassField()->setText(QStringLiteral("demo123"));
    sheet->valueField()->setText(QStringLiteral("abcde"));
    sheet->setMessage(QStringLiteral("新密码至少 6 位"));
    sheet->valueField()->clearFocus();
    sheet->oldPassField()->clearFocus();
    layout->addWidget(sheet, 0, Qt::AlignCenter);
    return backdrop;
}

[[maybe_unused]] const bool registered[] = {
    GalleryRegistry::add(QStringLiteral("shell-home"), home, windowSize),
    GalleryRegistry::add(QStringLiteral("shell-account-menu"), accountMenu, windowSize),
    GalleryRegistry::add(QStringLiteral("shell-settings"), settings, windowSize),
    GalleryRegistry::add(QStringLiteral("shell-devices-paid"), devicesAfterPayment, windowSize),
    GalleryRegistry::add(QStringLiteral("shell-profile-nick"), nickSheet, {480, 240}),
    GalleryRegistry::add(QStringLiteral("shell-profile-password"), passwordSheet, {480, 280}),
    GalleryRegistry::add(QStringLiteral("shell-profile-refused"), refusedSheet, {480, 300}),
};

} // namespace

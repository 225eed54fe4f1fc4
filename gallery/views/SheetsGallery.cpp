// The command sheets that only collect a value, in representative states.

#include "GalleryRegistry.h"
#include "views/SheetFrame.h"

#include "sheets/DevicePromptSheet.h"
#include "sheets/GroupPickSheet.h"
#include "sheets/OpsMoveSheet.h"
#include "sheets/OwnershipConsentSheet.h"
#include "sheets/StaffSwitchSheet.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace {

// Sets only the id, name and folder; the other fields keep the defaults of DeviceItem. The callers
// here leave the folder at 0.
DeviceItem phone(qint64 id, const QString &name, qint64 folder = 0)
{
    DeviceItem d;
    d.id = id;
    d.name = name;
    d.folderId = folder;
    return d;
}

QWidget *prompts(AppContext &ctx, const QvPalette &)
{
    // The name has two blanks before it and one after, so the picture shows what the prompt makes
    // of outer blanks.
    auto *remark = new DevicePromptSheet(
        ctx.theme, DevicePrompt::remark(phone(57, QStringLiteral("  Lab phone "))), [](const QString &) {},
        [] {});
    auto *group = new DevicePromptSheet(
        ctx.theme, DevicePrompt::newGroup(), [](const QString &) {}, [] {});
    // With an empty name, the id 57 is all that phone() supplies to tell this device from another.
    auto *bundle = new DevicePromptSheet(
        ctx.theme, DevicePrompt::bundle(phone(57, QString()), DevicePrompt::BundleKind::uninstall),
        [](const QString &) {}, [] {});
    return sheetsOnWindow(ctx, {remark, group, bundle});
}

QWidget *groupPick(AppContext &ctx, const QvPalette &)
{
    // Row 0 is labelled as the ungrouped one, which agrees with the default folder of 0 in
    // phone(). The 备用 row ends in 0, so a zero is pictured next to ordinary numbers.
    const QList<DeviceGroup> groups{
        {0, QStringLiteral("常用（未分组）"), 7}, {1, QStringLiteral("游戏挂机"), 4},
        {2, QStringLiteral("测试机"), 3},         {3, QStringLiteral("未命名"), 2},
        {4, QStringLiteral("备用"), 0},           {5, QStringLiteral("直播间"), 1}};
    auto *sheet = new GroupPickSheet(
        ctx.theme, groups, 2, [](qint64) {}, [] {});
    // The second sheet gets no groups at all, which pictures the empty list beside the filled one.
    auto *empty = new GroupPickSheet(
        ctx.theme, {}, 0, [](qint64) {}, [] {});
    return sheetsOnWindow(ctx, {sheet, empty});
}

QWidget *consent(AppContext &ctx, const QvPalette &)
{
    // The number after the prompt is 3 for the batch prompts and 1 for those built from a single
    // phone; keep the two in step when adding a state.
    auto *grant = new OwnershipConsentSheet(
        ctx.theme, DevicePrompt::authBatch(), 3, [](const QString &, qint64) {}, [] {});
    grant->userField()->setText(QStringLiteral("alice"));
    grant->setAgree(true);
    auto *move = new OwnershipConsentSheet(
        ctx.theme, DevicePrompt::move(phone(57, QString())), 1, [](const QString &, qint64) {}, [] {});
    // Nothing was filled in or agreed to on this sheet, so confirming it brings up the complaint.
    // The callbacks are empty lambdas, so no confirmation can have an effect outside the sheet.
    move->confirm(); // shows the first missing item
    return sheetsOnWindow(ctx, {grant, move});
}

QWidget *consentTerms(AppContext &ctx, const QvPalette &)
{
    auto *grant = new OwnershipConsentSheet(
        ctx.theme, DevicePrompt::auth(phone(57, QString())), 1, [](const QString &, qint64) {}, [] {});
    grant->userField()->setText(QStringLiteral("bob"));
    grant->setShowTerms(true);
    return sheetsOnWindow(ctx, {grant});
}

// Grants whose hours are refused: the field says why while "确认" is off; on the right the
// account field was left blank after the user dealt with it.
QWidget *consentRefused(AppContext &ctx, const QvPalette &)
{
    // Account and consent are both in order here, which leaves the hours of 0 as the only thing to
    // refuse.
    auto *zero = new OwnershipConsentSheet(
        ctx.theme, DevicePrompt::auth(phone(57, QString())), 1, [](const QString &, qint64) {}, [] {});
    zero->userField()->setText(QStringLiteral("alice"));
    zero->hoursField()->setText(QStringLiteral("0"));
    zero->setAgree(true);
    auto *text = new OwnershipConsentSheet(
        ctx.theme, DevicePrompt::authBatch(), 3, [](const QString &, qint64) {}, [] {});
    // Qt signals are public member functions, so the signal can be emitted from outside the line
    // edit. This runs the handlers connected to Return without a key event or keyboard focus,
    // which an undisplayed sheet could not count on.
    emit text->userField()->returnPressed(); // as when the user presses Return in it, blank
    text->hoursField()->setText(QStringLiteral("abc"));
    return sheetsOnWindow(ctx, {zero, text});
}

QWidget *staffSwitch(AppContext &ctx, const QvPalette &)
{
    // The two states mirror each other: the flag is true with an empty id and 12, then false with
    // the id 100031 and 1.
    auto *random = new StaffSwitchSheet(
        ctx.theme, true, QString(), 12, [] {}, [] {});
    auto *named = new StaffSwitchSheet(
        ctx.theme, false, QStringLiteral("100031"), 1, [] {}, [] {});
    return sheetsOnWindow(ctx, {random, named});
}

QWidget *opsMove(AppContext &ctx, const QvPalette &)
{
    // The last group has an empty name and ends in 0, so the sheet has to show a row that brings
    // no label of its own.
    const QList<OpsWorkGroup> groups{{1, QStringLiteral("收件箱"), 0, 8},
                                     {2, QStringLiteral("待翻新"), 1, 5},
                                     {3, QStringLiteral("维修中"), 1, 2},
                                     {4, QString(), 2, 0}};
    auto *sheet = new OpsMoveSheet(
        ctx.theme, groups, [](qint64) {}, [] {});
    auto *empty = new OpsMoveSheet(
        ctx.theme, {}, [](qint64) {}, [] {});
    return sheetsOnWindow(ctx, {sheet, empty});
}

// A width has to cover the sheets plus the spacing from sheetsOnWindow(): 24 pixels at either edge
// and 24 between neighbours. For the three prompts, 1240 - 48 - 48 leaves 1144 pixels for the
// sheets themselves.
[[maybe_unused]] const bool registered[] = {
    GalleryRegistry::add(QStringLiteral("sheet-device-prompt"), prompts, {1240, 220}),
    GalleryRegistry::add(QStringLiteral("sheet-group-pick"), groupPick, {760, 380}),
    GalleryRegistry::add(QStringLiteral("sheet-consent"), consent, {1000, 640}),
    GalleryRegistry::add(QStringLiteral("sheet-consent-terms"), consentTerms, {700, 620}),
    GalleryRegistry::add(QStringLiteral("sheet-consent-refused"), consentRefused, {1000, 560}),
    GalleryRegistry::add(QStringLiteral("sheet-staff-switch"), staffSwitch, {880, 300}),
    GalleryRegistry::add(QStringLiteral("sheet-ops-move"), opsMove, {760, 340}),
};

} // namespace

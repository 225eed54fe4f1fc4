// The two sheets that talk to the server, filled with fixture listings (no server).

#include "GalleryRegistry.h"
#include "views/SheetFrame.h"

#include "chrome/ChromePaint.h"
#include "common/QvFont.h"
#include "sheets/AppIconLoader.h"
#include "sheets/AppPickSheet.h"
#include "sheets/PkgShelfSheet.h"

#include <QPainter>

namespace {

// The host lies under .invalid, a top-level domain reserved never to resolve, so a request made
// with this ticket cannot reach a real server. Callers vary only the role.
Ticket fixtureTicket(Role role)
{
    return Ticket{role, QStringLiteral("https://api.invalid/backend"), QStringLiteral("gallery"),
                  QStringLiteral("demo")};
}

// A made-up app icon: a coloured tile with a white mark.
QImage iconPicture(int hue, const QString &mark)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shading runs straight down the 64 pixel tile, from a lighter tone to a deeper one of the
    // same hue. QColor::fromHsv takes hues from 0 to 359, so a new entry in fixtureIcons() has to
    // stay in that range.
    QLinearGradient g(0, 0, 0, 64);
    g.setColorAt(0, QColor::fromHsv(hue, 150, 250));
    g.setColorAt(1, QColor::fromHsv(hue, 220, 200));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    p.setFont(QvFont::px(30, QFont::Bold));
    p.drawText(image.rect(), Qt::AlignCenter, mark);
    return image;
}

// The bundle ids tie the fixtures together: fixtureIcons() uses them as keys and appPick() picks
// com.example.video by its id, so a renamed id has to change there as well. The very long id and
// name show how a row copes with text that does not fit.
QList<DeviceAppItem> fixtureApps()
{
    return {{QStringLiteral("com.zelqora.settings"), QStringLiteral("设置"), true, false},
            {QStringLiteral("com.example.chat"), QStringLiteral("聊天"), true, true},
            {QStringLiteral("com.example.video"), QStringLiteral("短视频"), true, true},
            {QStringLiteral("com.example.mail"), QStringLiteral("Mail"), true, true},
            {QStringLiteral("com.example.maps"), QStringLiteral("地图导航"), true, true},
            {QStringLiteral("com.example.longname.with.a.very.long.bundle.identifier"),
             QStringLiteral("一个名字非常非常长的应用程序示例"), true, true},
            {QStringLiteral("com.example.notes"), QStringLiteral("笔记"), true, true}};
}

QMap<QString, QUrl> fixtureIcons()
{
    // Not every app has an icon: the rows without one show their first letter.
    const QList<std::pair<QString, int>> hues{{QStringLiteral("com.zelqora.settings"), 210},
                                              {QStringLiteral("com.example.chat"), 130},
                                              {QStringLiteral("com.example.video"), 340},
                                              {QStringLiteral("com.example.maps"), 30}};
    QMap<QString, QUrl> icons;
    for (const auto &[bundle, hue] : hues) {
        const QUrl url(QStringLiteral("https://icons.invalid/") + bundle + QStringLiteral(".png"));
        // The mark is the first letter of the id's last part: com.example.video gives "video",
        // then "V". The picture goes to the shared loader under the same URL that is put in the
        // map, before a sheet sees that URL, because nothing could be fetched from the .invalid
        // host.
        AppIconLoader::shared()->preload(url, iconPicture(hue, bundle.section(u'.', -1).left(1).toUpper()));
        icons.insert(bundle, url);
    }
    return icons;
}

QWidget *appPick(AppContext &ctx, const QvPalette &)
{
    auto *run = new AppPickSheet(
        ctx.api, ctx.theme, fixtureTicket(Role::personal), {100001, 100002, 100003},
        AppPickSheet::Purpose::run, [](const QString &) {}, [] {});
    // The listing goes in before the pick, since pick() names an app by a bundle id from that
    // listing.
    run->applyListing(fixtureApps(), fixtureIcons());
    run->pick(QStringLiteral("com.example.video"));
    auto *failed = new AppPickSheet(
        ctx.api, ctx.theme, fixtureTicket(Role::personal), {100001}, AppPickSheet::Purpose::uninstall,
        [](const QString &) {}, [] {});
    // An empty listing stands for a device with no apps to offer, which leaves the bundle id typed
    // by hand as the sheet's only content.
    failed->applyListing({}, {});
    failed->setManual(QStringLiteral("com.example.app"));
    return sheetsOnWindow(ctx, {run, failed});
}

QWidget *appPickSearch(AppContext &ctx, const QvPalette &)
{
    auto *sheet = new AppPickSheet(
        ctx.api, ctx.theme, fixtureTicket(Role::personal), {100001}, AppPickSheet::Purpose::uninstall,
        [](const QString &) {}, [] {});
    sheet->applyListing(fixtureApps(), fixtureIcons());
    // The query has outer blanks and capitals on purpose. Trimmed and compared without regard to
    // case, it is "ma", which occurs only in the com.example.mail and com.example.maps rows.
    sheet->setQuery(QStringLiteral(" MA "));
    return sheetsOnWindow(ctx, {sheet});
}

QWidget *pkgShelf(AppContext &ctx, const QvPalette &)
{
    // The rows cover the awkward cases: an extension in capitals, a .deb among the .ipa files, an
    // empty last field, and a name and a path too long for a narrow row.
    const QList<ShelfPkg> rows{
        {QStringLiteral("商城"), QStringLiteral("pkgs/public/Shop-5.0.IPA"), QStringLiteral("public")},
        {QStringLiteral("网络插件"), QStringLiteral("pkgs/public/proxy.deb"), QString()},
        {QStringLiteral("一个名字很长很长很长很长很长很长的安装包"),
         QStringLiteral("pkgs/public/some/deeply/nested/folder/archive-2024-11-30.ipa"),
         QStringLiteral("enterprise")},
        {QStringLiteral("运维工具"), QStringLiteral("pkgs/mine/ops-tool.ipa"), QStringLiteral("internal")}};
    auto *staff = new PkgShelfSheet(
        ctx.api, ctx.theme, fixtureTicket(Role::staff), {100001, 100002, 100003}, true,
        [](const QString &) {}, [] {});
    staff->applyListing(QStringLiteral("public"), rows);
    // The row is picked by its path, not by its shown name, so this string has to equal the path
    // in the second row exactly.
    staff->pick(QStringLiteral("pkgs/public/proxy.deb"));
    auto *empty = new PkgShelfSheet(
        ctx.api, ctx.theme, fixtureTicket(Role::personal), {100001}, false, [](const QString &) {}, [] {});
    empty->applyListing(QStringLiteral("base"), {});
    return sheetsOnWindow(ctx, {staff, empty});
}

// The array exists for its initialisers: they run at program start and enter each view in the
// registry. The order of such initialisers across source files is not fixed, so add() has to work
// whichever file comes first.
[[maybe_unused]] const bool registered[] = {
    GalleryRegistry::add(QStringLiteral("sheet-app-pick"), appPick, {1160, 620}),
    GalleryRegistry::add(QStringLiteral("sheet-app-pick-search"), appPickSearch, {600, 620}),
    GalleryRegistry::add(QStringLiteral("sheet-pkg-shelf"), pkgShelf, {1160, 520}),
};

} // namespace

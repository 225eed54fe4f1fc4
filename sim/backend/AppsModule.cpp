// Installed apps of each phone (list, icons, run, uninstall) and the package shelves (list,
// install as app or plug-in), for both families.
#include "backend/Backend.h"
#include "backend/DeviceAccess.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QUrl>

namespace {
using Backend::fail;

// One installed app on one phone. The fields are filled by position in defaultApps and install, so
// a change of their order must be carried through there.
struct App
{
    // Identifies the app on its phone: run, uninstall and repeated installs all match on it.
    QString bundle;
    QString name;
    bool visible = true;
    bool canUninstall = true;
};

// One entry of the fixed catalogue below. Plug-ins leave the profile and bundle empty, because
// installing one records its key and nothing else.
struct Package
{
    // "base", "public" or "mine"; the last is offered to staff only.
    QString shelf;
    QString key;     // object key; ".ipa" = an app, anything else a plug-in
    QString name;
    QString profile;
    QString bundle;  // the app an ".ipa" installs
};

// Each phone starts with these. The first two can't be uninstalled, and the second is also marked
// as not visible.
QList<App> defaultApps()
{
    return {{QStringLiteral("com.zelqora.settings"), QStringLiteral("设置"), true, false},
            {QStringLiteral("com.zelqora.agent"), QStringLiteral("助手服务"), false, false},
            {QStringLiteral("com.example.chat"), QStringLiteral("聊天"), true, true},
            {QStringLiteral("com.example.video"), QStringLiteral("短视频"), true, true}};
}

// The list is built on the first call and then kept for the life of the program, which is why
// packageFor can hand out pointers into it.
const QList<Package> &packages()
{
    static const QList<Package> list{
        {QStringLiteral("base"), QStringLiteral("pkgs/base/notes-2.1.ipa"), QStringLiteral("笔记"), QStringLiteral("default"),
         QStringLiteral("com.example.notes")},
        {QStringLiteral("base"), QStringLiteral("pkgs/base/input-helper.zip"), QStringLiteral("输入法插件"), QString(), QString()},
        {QStringLiteral("public"), QStringLiteral("pkgs/public/Shop-5.0.IPA"), QStringLiteral("商城"), QStringLiteral("public"),
         QStringLiteral("com.example.shop")},
        {QStringLiteral("public"), QStringLiteral("pkgs/public/proxy.deb"), QStringLiteral("网络插件"), QString(), QString()},
        {QStringLiteral("mine"), QStringLiteral("pkgs/mine/ops-tool.ipa"), QStringLiteral("运维工具"), QStringLiteral("internal"),
         QStringLiteral("com.zelqora.opstool")},
    };
    return list;
}

// The match is exact, including case: "pkgs/public/shop-5.0.ipa" isn't found, because the
// catalogue spells it "Shop-5.0.IPA".
const Package *packageFor(const QString &key)
{
    for (const Package &p : packages()) {
        if (p.key == key)
            return &p;
    }
    return nullptr;
}

// Lower-casing first makes "Shop-5.0.IPA" count as an app just like "notes-2.1.ipa".
bool isAppKey(const QString &key)
{
    return key.toLower().endsWith(QLatin1String(".ipa"));
}

QByteArray iconPng(const QString &bundle)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared first. The corners outside the rounded
    // square stay transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The bundle name picks the hue, so an app keeps its colour between requests. The remainder is
    // taken before the cast to int, which keeps the hue within 0 to 359 and never negative.
    p.setBrush(QColor::fromHsv(int(qHash(bundle) % 360), 160, 220));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(0, 0, 64, 64), 14, 14);
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Keeps apps, plug-ins and runs per phone id, while the package catalogue is shared and fixed. The
// handlers that act on a phone pass DeviceAccess::refuseUnusable before they read or change its
// lists.
class AppsModule : public SimModule
{
public:
    void install(SimContext &ctx) override
    {
        World &world = ctx.world;
        using Backend::Family;

        // Registers one handler under both families' paths, so their behaviour can't drift apart.
        // The helper is used only while install runs; the handlers it registers live on and must
        // not capture its locals by reference.
        auto both = [&](const QString &customerPath, const QString &staffPath, Backend::SignedInHandler handler) {
            ctx.api.post(customerPath, Backend::signedIn(world, Family::Customer, handler));
            ctx.api.post(staffPath, DeviceAccess::staffOnly(world, handler));
        };

        both(QStringLiteral("client/get_apps"), QStringLiteral("device.get_apps.json"), [this, &world](const HttpRequest &req, Account &a) {
            // Anything but exactly one id arrives as 0, and refuseUnusable decides the answer.
            const qint64 id = oneDevice(req);
            if (auto refusal = DeviceAccess::refuseUnusable(world, a, {id}))
                return *refusal;
            QJsonArray rows;
            for (const App &app : apps(id))
                rows.append(QJsonObject{{QStringLiteral("id"), app.bundle},
                                        {QStringLiteral("name"), app.name},
                                        {QStringLiteral("visible"), app.visible ? 1 : 0},
                                        {QStringLiteral("can_uninstall"), app.canUninstall ? 1 : 0}});
            return Backend::ok(QJsonObject{{QStringLiteral("apps"), rows}});
        });
        both(QStringLiteral("client/app_icon.sign"), QStringLiteral("device.app_icon.sign.json"),
             [&world](const HttpRequest &req, Account &a) {
                 // This route reads its phone from "sbid" directly instead of through oneDevice.
                 // Text that isn't a number becomes 0.
                 const qint64 id = req.field(QStringLiteral("sbid")).toLongLong();
                 if (auto refusal = DeviceAccess::refuseUnusable(world, a, {id}))
                     return *refusal;
                 // Ten minutes ahead in Unix seconds: at 1000 the addresses carry 1600. One value
                 // serves the whole reply.
                 const qint64 exp = QDateTime::currentSecsSinceEpoch() + 600;
                 QJsonObject urls;
                 // Empty parts are skipped, so "a,,b" gives two addresses. The names aren't
                 // compared with the phone's list, so a bundle that isn't installed gets an
                 // address as well.
                 for (const QString &bundle : req.field(QStringLiteral("bundles")).split(u',', Qt::SkipEmptyParts))
                     urls.insert(bundle, QStringLiteral("app_icon.png?bundle=%1&exp=%2")
                                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(bundle)))
                                             .arg(exp));
                 return Backend::ok(QJsonObject{{QStringLiteral("urls"), urls}});
             });
        both(QStringLiteral("client/run_app"), QStringLiteral("device.run_app.json"), [this, &world](const HttpRequest &req, Account &a) {
            const qint64 id = oneDevice(req);
            if (auto refusal = DeviceAccess::refuseUnusable(world, a, {id}))
                return *refusal;
            const QString bundle = req.field(QStringLiteral("bundle"));
            // Only an installed app can be run, but visibility isn't looked at, so a hidden one
            // can be run too.
            for (const App &app : apps(id)) {
                if (app.bundle == bundle) {
                    // Every run is added, so starting the same app twice leaves two entries for
                    // the inspection route.
                    m_runs[id].append(bundle);
                    return Backend::ok();
                }
            }
            return fail(QStringLiteral("应用未安装"));
        });
        both(QStringLiteral("client/uninstall_app"), QStringLiteral("device.uninstall_app.json"),
             [this, &world](const HttpRequest &req, Account &a) {
                 const qint64 id = oneDevice(req);
                 if (auto refusal = DeviceAccess::refuseUnusable(world, a, {id}))
                     return *refusal;
                 // This must stay a reference: removing from a copy would leave the app installed.
                 QList<App> &list = apps(id);
                 const QString bundle = req.field(QStringLiteral("bundle"));
                 for (qsizetype i = 0; i < list.size(); ++i) {
                     if (list.at(i).bundle != bundle)
                         continue;
                     if (!list.at(i).canUninstall)
                         return fail(QStringLiteral("系统应用不可卸载"));
                     // The return that follows ends the loop, so the index is never used on the
                     // shortened list.
                     list.removeAt(i);
                     return Backend::ok();
                 }
                 return fail(QStringLiteral("应用未安装"));
             });
        both(QStringLiteral("client/pkgs"), QStringLiteral("pkgs/list.json"), [](const HttpRequest &req, Account &a) {
            const QString shelf = req.field(QStringLiteral("shelf"));
            // A customer asking for "mine" gets the same answer as for a shelf that doesn't exist.
            const bool known = shelf == QLatin1String("base") || shelf == QLatin1String("public")
                               || (shelf == QLatin1String("mine") && a.role == AccountRole::Staff);
            if (!known)
                return fail(QStringLiteral("货架不存在"));
            QJsonArray rows;
            for (const Package &p : packages()) {
                if (p.shelf == shelf)
                    rows.append(QJsonObject{{QStringLiteral("Key"), p.key},
                                            {QStringLiteral("Name"), p.name},
                                            {QStringLiteral("InstallProfile"), p.profile}});
            }
            return Backend::ok(rows);
        });
        // The round with true registers "client/install_app" and "device.install_app.json", the
        // round with false the two "install_plugin" paths. The flag is captured by value because
        // the loop variable is gone by the time a request arrives.
        for (const bool app : {true, false}) {
            const QString kind = app ? QStringLiteral("install_app") : QStringLiteral("install_plugin");
            both(QStringLiteral("client/") + kind, QStringLiteral("device.") + kind + QStringLiteral(".json"),
                 [this, &world, app](const HttpRequest &req, Account &a) { return install(world, req, a, app); });
        }

        // The icons the signed addresses point at.
        ctx.api.handle(QStringLiteral("GET"), QStringLiteral("app_icon.png"), [](const HttpRequest &req, const ResponderPtr &r) {
            // The picture is drawn from the name alone, so a bundle that no phone has still gets
            // an icon.
            r->send(HttpReply::text(iconPng(req.queryValue(QStringLiteral("bundle"))), 200, "image/png"));
        });

        // Inspection: the apps, plug-ins and runs of one phone.
        ctx.control.get(QStringLiteral("/_sim/apps/device"), [this](const HttpRequest &req) {
            const qint64 id = req.queryValue(QStringLiteral("id")).toLongLong();
            QJsonArray list;
            // apps(id) creates the default list for an id it hasn't seen, so an untouched phone
            // already shows its default apps. The two value() calls below add nothing and give
            // empty lists.
            for (const App &app : apps(id))
                list.append(app.bundle);
            return QJsonObject{{QStringLiteral("apps"), list},
                               {QStringLiteral("plugins"), QJsonArray::fromStringList(m_plugins.value(id))},
                               {QStringLiteral("runs"), QJsonArray::fromStringList(m_runs.value(id))}};
        });
    }

    void reset() override
    {
        // Without an entry here, the next access fills a phone with the default apps again, which
        // undoes earlier installs and uninstalls.
        m_apps.clear();
        m_plugins.clear();
        m_runs.clear();
    }

private:
    static qint64 oneDevice(const HttpRequest &req)
    {
        // Returns 0 both when the request names no phone and when it names several, since these
        // endpoints act on a single one.
        const QList<qint64> ids = DeviceAccess::requestIds(req);
        return ids.size() == 1 ? ids.first() : 0;
    }

    // Returns the stored list itself, so callers change the phone's state through it. Don't hold
    // the reference across a call for another id: that call may insert into m_apps and move the
    // entries.
    QList<App> &apps(qint64 id)
    {
        auto it = m_apps.find(id);
        if (it == m_apps.end())
            it = m_apps.insert(id, defaultApps());
        return *it;
    }

    QJsonObject install(World &world, const HttpRequest &req, const Account &a, bool asApp)
    {
        const qint64 id = oneDevice(req);
        if (auto refusal = DeviceAccess::refuseUnusable(world, a, {id}))
            return *refusal;
        const QString key = req.field(QStringLiteral("objectKey"));
        // The pointer leads into the static catalogue, so it stays valid and must not be deleted.
        const Package *pkg = packageFor(key);
        // For a customer, a package on the staff shelf is answered like an unknown key, in line
        // with the shelf listing, which doesn't show it either.
        if (!pkg || (pkg->shelf == QLatin1String("mine") && a.role != AccountRole::Staff))
            return fail(QStringLiteral("安装包不存在"));
        // The key's ending must fit the path used: "pkgs/public/proxy.deb" sent to install_app is
        // refused as not being an app package, and an ".ipa" sent to install_plugin as not being a
        // plug-in.
        if (isAppKey(key) != asApp)
            return fail(asApp ? QStringLiteral("不是应用安装包") : QStringLiteral("不是插件包"));
        if (!asApp) {
            // Keeps a plug-in listed once per phone; installing it again succeeds without a second
            // entry.
            if (!m_plugins.value(id).contains(key))
                m_plugins[id].append(key);
            return Backend::ok();
        }
        QList<App> &list = apps(id);
        for (const App &app : list) {
            if (app.bundle == pkg->bundle)
                return Backend::ok(); // installing again updates in place
        }
        // Reached only when no app has this bundle, so a bundle stays unique within a phone's
        // list. Apps installed this way are visible and can be uninstalled.
        list.append(App{pkg->bundle, pkg->name, true, true});
        return Backend::ok();
    }

    QHash<qint64, QList<App>> m_apps; // filled with the default apps on first use
    // Phone id -> object keys of the installed plug-ins.
    QHash<qint64, QStringList> m_plugins;
    // Phone id -> bundles in the order they were run; uninstalling an app doesn't remove its
    // earlier runs.
    QHash<qint64, QStringList> m_runs;
};

} // namespace

SIM_REGISTER_MODULE(AppsModule)

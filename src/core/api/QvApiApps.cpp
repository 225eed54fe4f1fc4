/*
 * Lists, starts, installs and removes apps on a device, and reads the package shelf. Each request
 * picks its path by the ticket's role, one for staff and one for everyone else. The list calls
 * check the envelope and hand the reply to a static-style parser that tolerates several key
 * spellings and drops rows it cannot identify. Run, uninstall and install go through deviceForm
 * and return no data. Icon lookup is the lenient exception: its request failures end in an empty
 * map.
 */
#include "QvApi.h"

#include "ApiJSON.h"
#include "LabHosts.h"

namespace {
// A flag: a boolean, or a number (non-zero is true); anything else gives the default.
bool flagOf(const QJsonObject &row, const QString &key, bool fallback)
{
    const QJsonValue v = row.value(key);
    if (v.isBool())
        return v.toBool();
    // The number test makes 1 and -1 true and 0 false. A string such as "1" is neither type and
    // gives the fallback.
    if (v.isDouble())
        return v.toDouble() != 0.0;
    return fallback;
}

QString trimSlashes(QString text)
{
    while (text.startsWith(u'/'))
        text.remove(0, 1);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}
} // namespace

QList<DeviceAppItem> QvApi::parseDeviceApps(const QJsonObject &reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    // Two reply shapes are accepted: data.apps, or data itself as the list. On an array,
    // toObject() gives an empty object, so the first lookup finds nothing and the second attempt
    // reads the array.
    std::optional<QList<QJsonObject>> rows = ApiJSON::asObjects(data.toObject().value(QLatin1String("apps")));
    if (!rows)
        rows = ApiJSON::asObjects(data);
    QList<DeviceAppItem> apps;
    // With neither shape present the loop runs over an empty list, so an unexpected reply yields
    // no apps instead of an error.
    for (const QJsonObject &row : rows.value_or(QList<QJsonObject>{})) {
        DeviceAppItem app;
        app.bundle = ApiJSON::firstStr(row, {QStringLiteral("id"), QStringLiteral("bundleId"), QStringLiteral("bundle_id"),
                                             QStringLiteral("bundle"), QStringLiteral("package"), QStringLiteral("pkg")});
        // The bundle is what runApp and uninstallApp send to name an app, so a row without one
        // could not be acted on and is left out.
        if (app.bundle.isEmpty())
            continue;
        app.name = ApiJSON::firstStr(row, {QStringLiteral("name"), QStringLiteral("Name")});
        // The name falls back to the bundle, so a listed app has a non-empty label.
        if (app.name.isEmpty())
            app.name = app.bundle;
        // The defaults differ on purpose of effect: an app with no flags counts as visible but not
        // as removable, so removal needs an explicit yes from the server.
        app.visible = flagOf(row, QStringLiteral("visible"), true);
        app.canUninstall = flagOf(row, QStringLiteral("can_uninstall"), false);
        apps.append(app);
    }
    return apps;
}

QList<ShelfPkg> QvApi::parsePkgs(const QJsonObject &reply)
{
    QList<ShelfPkg> pkgs;
    const QList<QJsonObject> rows = ApiJSON::asObjects(reply.value(QLatin1String("data"))).value_or(QList<QJsonObject>{});
    for (const QJsonObject &row : rows) {
        ShelfPkg pkg;
        pkg.key = ApiJSON::firstStr(row, {QStringLiteral("Key"), QStringLiteral("objectKey"), QStringLiteral("key")});
        // The Id stands in only when all three key spellings came back empty. Merging both lists
        // into one call would blur that an object key is preferred over an Id.
        if (pkg.key.isEmpty())
            pkg.key = ApiJSON::firstStr(row, {QStringLiteral("Id"), QStringLiteral("id")});
        if (pkg.key.isEmpty())
            continue;
        pkg.name = ApiJSON::firstStr(row, {QStringLiteral("Name"), QStringLiteral("name")});
        if (pkg.name.isEmpty())
            pkg.name = pkg.key;
        pkg.profile = ApiJSON::firstStr(row, {QStringLiteral("InstallProfile"), QStringLiteral("profile")});
        pkgs.append(pkg);
    }
    return pkgs;
}

// Maps each key of data.urls to an absolute address. Missing levels turn into empty objects, so a
// malformed reply gives an empty map.
QMap<QString, QUrl> QvApi::parseIconUrls(const QJsonObject &reply, const QString &apiBase)
{
    QMap<QString, QUrl> urls;
    // The object is held in a named variable because the loop's iterators point into it; iterating
    // over the temporary would leave them dangling.
    const QJsonObject map = reply.value(QLatin1String("data")).toObject().value(QLatin1String("urls")).toObject();
    const QString base = trimSlashes(apiBase.trimmed());
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isString() || it.value().toString().isEmpty())
            continue;
        const QString value = it.value().toString();
        const QUrl url(value.startsWith(QLatin1String("http")) ? value : base + u'/' + value);
        // Icons are fetched: only web addresses, never another scheme a reply slipped in.
        if (LabHosts::isFetchableUrl(url))
            urls.insert(it.key(), url);
    }
    return urls;
}

// The suffix alone decides between app and plugin, ignoring case: "Demo.IPA" takes the app path,
// and any key without ".ipa" at its end takes the plugin path.
QString QvApi::installPath(Role role, const QString &objectKey)
{
    const bool app = objectKey.toLower().endsWith(QLatin1String(".ipa"));
    if (role == Role::staff)
        return app ? QStringLiteral("device.install_app.json") : QStringLiteral("device.install_plugin.json");
    return app ? QStringLiteral("client/install_app") : QStringLiteral("client/install_plugin");
}

QCoro::Task<QList<DeviceAppItem>> QvApi::listDeviceApps(Ticket ticket, qint64 deviceId)
{
    const QString id = QString::number(deviceId);
    const QString path =
        ticket.role == Role::staff ? QStringLiteral("device.get_apps.json") : QStringLiteral("client/get_apps");
    // The same id goes out under three field names; dropping one changes the request for a server
    // that reads that name.
    const Fields fields{{QStringLiteral("id"), id}, {QStringLiteral("sbid"), id}, {QStringLiteral("ids"), id}};
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase, path, fields, ticket.token);
    requireEnvelope(reply, QStringLiteral("应用列表加载失败"));
    co_return parseDeviceApps(reply);
}

QCoro::Task<QMap<QString, QUrl>> QvApi::appIconUrls(Ticket ticket, qint64 deviceId, QStringList bundles)
{
    // No bundles means nothing to ask, so the empty map comes back without a request.
    if (bundles.isEmpty())
        co_return QMap<QString, QUrl>{};
    const QString path =
        ticket.role == Role::staff ? QStringLiteral("device.app_icon.sign.json") : QStringLiteral("client/app_icon.sign");
    const Fields fields{{QStringLiteral("sbid"), QString::number(deviceId)},
                        {QStringLiteral("bundles"), bundles.join(u',')}};
    QJsonObject reply;
    // Icons are optional to the caller: a failed request or a refused envelope gives the same
    // empty map as "no icons", so it must not be read as proof that none exist. Contrast
    // listDeviceApps, which throws on a refusal.
    try {
        reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase, path, fields, ticket.token);
    } catch (const std::exception &) {
        co_return QMap<QString, QUrl>{};
    }
    if (!ApiJSON::envelopeOk(reply))
        co_return QMap<QString, QUrl>{};
    co_return parseIconUrls(reply, ticket.apiBase);
}

QCoro::Task<> QvApi::runApp(Ticket ticket, qint64 deviceId, QString bundle)
{
    const QString path =
        ticket.role == Role::staff ? QStringLiteral("device.run_app.json") : QStringLiteral("client/run_app");
    co_await deviceForm(ticket, path, appFields(deviceId, bundle));
}

QCoro::Task<> QvApi::uninstallApp(Ticket ticket, qint64 deviceId, QString bundle)
{
    const QString path = ticket.role == Role::staff ? QStringLiteral("device.uninstall_app.json")
                                                    : QStringLiteral("client/uninstall_app");
    co_await deviceForm(ticket, path, appFields(deviceId, bundle));
}

// Builds the form shared by runApp and uninstallApp, with the device under two names and the
// bundle under three. A change here affects both commands.
QvApi::Fields QvApi::appFields(qint64 deviceId, const QString &bundle)
{
    const QString id = QString::number(deviceId);
    return Fields{{QStringLiteral("id"), id},
                  {QStringLiteral("sbid"), id},
                  {QStringLiteral("bundle"), bundle},
                  {QStringLiteral("bundleid"), bundle},
                  {QStringLiteral("pkg"), bundle}};
}

QCoro::Task<QList<ShelfPkg>> QvApi::listPkgs(Ticket ticket, QString shelf)
{
    // The role is settled once because it steers both the shelf name and the path. The shelf
    // parameter is the coroutine's own copy, so replacing it does not touch the caller's string.
    const bool staff = ticket.role == Role::staff;
    // Customers have no shelf of their own; "mine" shows them the public one.
    if (!staff && shelf == QLatin1String("mine"))
        shelf = QStringLiteral("public");
    const QString path = staff ? QStringLiteral("pkgs/list.json") : QStringLiteral("client/pkgs");
    const Fields fields{{QStringLiteral("shelf"), shelf}};
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase, path, fields, ticket.token);
    requireEnvelope(reply, QStringLiteral("货架加载失败"));
    co_return parsePkgs(reply);
}

QCoro::Task<> QvApi::installPkg(Ticket ticket, qint64 deviceId, QString objectKey)
{
    // Trimming matters beyond the empty check: installPath looks at the end of the key, and
    // "demo.ipa " with its trailing space would be sent down the plugin path.
    const QString key = objectKey.trimmed();
    if (key.isEmpty())
        throw ApiError::message(QStringLiteral("缺少对象键"));
    const QString id = QString::number(deviceId);
    const Fields fields{{QStringLiteral("id"), id},          {QStringLiteral("sbid"), id},
                        {QStringLiteral("ids"), id},         {QStringLiteral("objectKey"), key},
                        {QStringLiteral("object_key"), key}, {QStringLiteral("Key"), key}};
    co_await deviceForm(ticket, installPath(ticket.role, key), fields);
}

// The paged device lists of both families: "client/device_list" (customers) and
// "ops.device.list.json" (staff with the device right).
#include "backend/Backend.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QJsonArray>

namespace {
constexpr int kDefaultPageSize = 200;
// Larger requested sizes are cut to this value instead of being refused.
constexpr int kMaxPageSize = 1000;

// Half-open index range into the full list: first is included, end is not, and equal values mean
// an empty page.
struct Page
{
    qsizetype first = 0;
    qsizetype end = 0;
};

// Pages count from 1; a page past the end is empty. Missing or unreadable numbers take the defaults.
Page pageOf(qsizetype total, const QString &pageText, const QString &sizeText)
{
    // Reused for both numbers. Text that cannot be read, zero and negative values all fall back,
    // the page to 1 and the size to kDefaultPageSize.
    bool ok = false;
    qsizetype page = pageText.toLongLong(&ok);
    if (!ok || page < 1)
        page = 1;
    qsizetype size = sizeText.toLongLong(&ok);
    if (!ok || size < 1)
        size = kDefaultPageSize;
    size = qMin<qsizetype>(size, kMaxPageSize);
    Page p;
    // Both ends are limited to total, so the callers can index without further checks. With 450
    // phones and size 200, page 3 covers 400 to 450, and page 4 gives 450 to 450, which is empty.
    p.first = qMin(total, (page - 1) * size);
    p.end = qMin(total, p.first + size);
    return p;
}

// The same phone gives different rows for its owner and its grantee, so viewer must be the name of
// the account that asked. "group" is always present, as an object or as null.
QJsonObject customerRow(const World &world, const Device &d, const QString &viewer)
{
    QJsonObject row{
        {QStringLiteral("devId"), d.id},
        {QStringLiteral("name"), d.name},
        {QStringLiteral("area"), d.area},
        {QStringLiteral("expire_time"), d.expireTime},
        {QStringLiteral("cateName"), d.catalogue},
        {QStringLiteral("probeSeverity"), d.probeSeverity},
    };
    // The folder is the owner's; a phone granted to the viewer sits unfiled in the viewer's list.
    if (d.owner == viewer && d.groupId != 0)
        row.insert(QStringLiteral("group"), QJsonObject{{QStringLiteral("id"), d.groupId},
                                                        {QStringLiteral("name"), world.folderName(d.groupId)}});
    else
        row.insert(QStringLiteral("group"), QJsonValue::Null);
    // "auth" names the other party. If A owns a phone granted to B, A's row has auth B and
    // isShared 0, while B's row has auth A and isShared 1.
    const bool sharedIn = d.owner != viewer && d.grantee == viewer;
    row.insert(QStringLiteral("auth"), sharedIn ? d.owner : d.grantee);
    row.insert(QStringLiteral("isShared"), sharedIn ? 1 : 0);
    return row;
}

// Staff rows use their own key names for much of the same data, so a field added to customerRow()
// does not appear here by itself.
QJsonObject staffRow(const World &world, const Device &d)
{
    QJsonObject row{
        {QStringLiteral("shebeiid"), d.id},
        {QStringLiteral("MName"), d.name},
        {QStringLiteral("room"), d.area},
        {QStringLiteral("ToUser"), d.lessee},
        {QStringLiteral("ExpireTime"), d.expireTime},
        {QStringLiteral("catalogue"), d.catalogue},
        {QStringLiteral("leaseLabel"), d.leaseLabel},
        {QStringLiteral("probeSeverity"), d.probeSeverity},
        {QStringLiteral("opsGroupId"), d.opsGroupId},
        {QStringLiteral("opsGroupName"), world.opsGroupName(d.opsGroupId)},
    };
    // Staff see the customer's folder of a leased phone; idle stock and unfiled phones carry none.
    if (!d.owner.isEmpty() && d.groupId != 0) {
        // Both folder keys are left out when there is no folder, whereas customer rows send a null
        // "group".
        row.insert(QStringLiteral("folderId"), d.groupId);
        row.insert(QStringLiteral("folderName"), world.folderName(d.groupId));
    }
    return row;
}

class DeviceListModule : public SimModule
{
public:
    void install(SimContext &ctx) override
    {
        // The handlers capture this reference and run after install() has returned, so the world
        // has to outlive them.
        World &world = ctx.world;
        using Backend::Family;

        ctx.api.get(QStringLiteral("client/device_list"),
                    Backend::signedIn(world, Family::Customer, [&world](const HttpRequest &req, Account &a) {
                        const QList<const Device *> all = world.customerDevices(a.username);
                        // Paging comes from the request's parameters here, while the staff list
                        // below reads it from the request's fields.
                        const Page p = pageOf(all.size(), req.param(QStringLiteral("page")),
                                              req.param(QStringLiteral("pagesize")));
                        QJsonArray rows;
                        for (qsizetype i = p.first; i < p.end; ++i)
                            rows.append(customerRow(world, *all[i], a.username));
                        QJsonObject reply = Backend::ok(rows);
                        // Counts the whole list, not this page, so the client can tell how many
                        // pages there are: 450 with size 200 makes three.
                        reply.insert(QStringLiteral("count"), all.size());
                        return reply;
                    }));

        ctx.api.post(QStringLiteral("ops.device.list.json"),
                     Backend::signedIn(
                         world, Family::Staff,
                         [&world](const HttpRequest &req, Account &) {
                             const QList<const Device *> all = world.staffDevices();
                             // "pagesize" wins whenever it is present. If it is present but empty,
                             // "limit" is ignored and pageOf() takes the default size.
                             const QString size = req.hasField(QStringLiteral("pagesize"))
                                                      ? req.field(QStringLiteral("pagesize"))
                                                      : req.field(QStringLiteral("limit"));
                             const Page p = pageOf(all.size(), req.field(QStringLiteral("page")), size);
                             QJsonArray rows;
                             for (qsizetype i = p.first; i < p.end; ++i)
                                 rows.append(staffRow(world, *all[i]));
                             // Staff rows sit under "list" inside the data object, while the
                             // customer reply passes the array itself.
                             QJsonObject reply = Backend::ok(QJsonObject{{QStringLiteral("list"), rows}});
                             reply.insert(QStringLiteral("count"), all.size());
                             return reply;
                         },
                         QStringLiteral("deviceops.view")));

        // Inspection: how many phones each account lists, so tests need not hard-code the seed.
        ctx.control.get(QStringLiteral("/_sim/world"), [&world](const HttpRequest &) {
            QJsonObject lists;
            for (const Account &a : world.accounts) {
                // A customer's number comes from the same query as its list. Other accounts get
                // the count of all devices if they hold the right that the staff list demands, and
                // 0 if they do not.
                const qsizetype n = a.role == AccountRole::Customer ? world.customerDevices(a.username).size()
                                    : a.rights.contains(QStringLiteral("deviceops.view")) ? world.devices.size()
                                                                                          : 0;
                lists.insert(a.username, n);
            }
            return QJsonObject{{QStringLiteral("devices"), world.devices.size()},
                               {QStringLiteral("lists"), lists},
                               {QStringLiteral("today"), world.seedDate().toString(Qt::ISODate)}};
        });
    }
};
} // namespace

SIM_REGISTER_MODULE(DeviceListModule)

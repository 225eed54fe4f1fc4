// Phone commands of both families (home, multitasking, reboot, reconnect, volume, orientation,
// control centre, keys, paste), remarks, grants, taking grants back and transfers; and the
// inspection of one phone for tests.
#include "backend/Backend.h"
#include "backend/DeviceAccess.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QJsonArray>

namespace {
using Backend::fail;
using DeviceAccess::requestIds;

// Commands that only act on the phone. Customers: "client/<name>" (home and multitasking bare);
// staff: "device.<name>.json".
const char *const kCommands[] = {"home",           "two_home",         "reconnect",          "reboot",
                                 "volume_up",      "volume_down",      "lock_orientation",   "unlock_orientation",
                                 "control_center_show", "keyevent",    "paste"};

// "home" stays "home", while "reboot" becomes "client/reboot".
QString customerPath(const QString &name)
{
    if (name == QLatin1String("home") || name == QLatin1String("two_home"))
        return name;
    return QStringLiteral("client/") + name;
}

// The account a grant or a transfer goes to: another existing customer.
std::optional<QJsonObject> refuseReceiver(World &world, const Account &from, const QString &user)
{
    const Account *to = world.account(user);
    // A staff username gets the same answer as a name that doesn't exist.
    if (!to || to->role != AccountRole::Customer)
        return fail(QStringLiteral("用户不存在"));
    if (to->username == from.username)
        return fail(QStringLiteral("不能授权或转移给自己"));
    return std::nullopt;
}

// Every id names a phone the account owns (granted phones are not the receiver's to pass on).
std::optional<QJsonObject> refuseNotOwned(World &world, const Account &a, const QList<qint64> &ids)
{
    // An empty list would pass the loop below untested, and callers rely on at least one id, as
    // the rename does with ids.first().
    if (ids.isEmpty())
        return fail(QStringLiteral("缺少设备"));
    // Callers run this over the whole list before changing anything, so one bad id refuses the
    // request and leaves the other phones as they were. A phone that doesn't exist and one owned
    // by someone else get the same text.
    for (const qint64 id : ids) {
        const Device *d = world.device(id);
        if (!d || d->owner != a.username)
            return fail(DeviceAccess::unknownDeviceText());
    }
    return std::nullopt;
}

// Shows the stored values for the inspection route, without the checks or filtering that a
// client's request goes through.
QJsonObject deviceJson(const Device &d)
{
    return {{QStringLiteral("id"), d.id},
            {QStringLiteral("name"), d.name},
            {QStringLiteral("owner"), d.owner},
            {QStringLiteral("grantee"), d.grantee},
            {QStringLiteral("lessee"), d.lessee},
            {QStringLiteral("leaseLabel"), d.leaseLabel},
            {QStringLiteral("expireTime"), d.expireTime},
            {QStringLiteral("catalogue"), d.catalogue},
            {QStringLiteral("groupId"), d.groupId},
            {QStringLiteral("opsGroupId"), d.opsGroupId},
            {QStringLiteral("opsState"), d.opsState},
            {QStringLiteral("underMaintenance"), d.underMaintenance}};
}

// Changes the phones held in World and keeps two records of its own beside them: the commands sent
// and the hours granted. Handlers that take several phones validate the request first and write
// afterwards, so a refusal leaves no partial change.
class CommandsModule : public SimModule
{
public:
    void install(SimContext &ctx) override
    {
        World &world = ctx.world;
        using Backend::Family;
        using Backend::signedIn;

        for (const char *command : kCommands) {
            const QString name = QString::fromLatin1(command);
            // One handler serves both families' paths, so a command is recorded alike for each.
            // The name is captured by value because the loop variable is gone when a request
            // arrives.
            auto handler = [this, &world, name](const HttpRequest &req, Account &a) {
                const QList<qint64> ids = requestIds(req);
                if (auto refusal = DeviceAccess::refuseUnusable(world, a, ids))
                    return *refusal;
                // The command has no effect beyond this entry, which the inspection route shows.
                // It is recorded for every id in the request.
                for (const qint64 id : ids)
                    m_history[id].append(name);
                return Backend::ok();
            };
            ctx.api.post(customerPath(name), signedIn(world, Family::Customer, handler));
            ctx.api.post(QStringLiteral("device.") + name + QStringLiteral(".json"),
                         DeviceAccess::staffOnly(world, handler));
        }

        // Remarks: staff by "ids"/"remark", customers by PUT on the list's path.
        ctx.api.post(QStringLiteral("apiphone.setremark.json"),
                     DeviceAccess::staffOnly(world, [&world](const HttpRequest &req, Account &a) {
                         // Reads "ids" itself instead of using requestIds, as this form has its
                         // own field name.
                         const QList<qint64> ids = DeviceAccess::parseIds(req.field(QStringLiteral("ids")));
                         if (auto refusal = DeviceAccess::refuseUnusable(world, a, ids))
                             return *refusal;
                         // The phone is dereferenced without a test, so this relies on
                         // refuseUnusable having turned away ids the world doesn't know. The
                         // remark is stored as sent: an empty one clears the name, unlike in the
                         // customer route below.
                         for (const qint64 id : ids)
                             world.device(id)->name = req.field(QStringLiteral("remark"));
                         return Backend::ok();
                     }));
        // handle() takes a handler that is given a responder, so Router::fromJson adapts the JSON
        // handler that signedIn returns.
        ctx.api.handle(QStringLiteral("PUT"), QStringLiteral("client/device_list"),
                       Router::fromJson(signedIn(world, Family::Customer, [&world](const HttpRequest &req, Account &a) {
                           const QList<qint64> ids = DeviceAccess::parseIds(req.field(QStringLiteral("devId")));
                           if (auto refusal = refuseNotOwned(world, a, ids))
                               return *refusal;
                           const QString name = req.field(QStringLiteral("name")).trimmed();
                           if (name.isEmpty())
                               return fail(QStringLiteral("名称不能为空"));
                           // first() needs a non-empty list and the pointer a known phone;
                           // refuseNotOwned has made sure of both.
                           world.device(ids.first())->name = name;
                           return Backend::ok();
                       })));

        ctx.api.post(QStringLiteral("user/authto"), signedIn(world, Family::Customer, [this, &world](const HttpRequest &req, Account &a) {
                         const QList<qint64> ids = requestIds(req);
                         if (auto refusal = refuseNotOwned(world, a, ids))
                             return *refusal;
                         const QString user = req.field(QStringLiteral("user"));
                         if (auto refusal = refuseReceiver(world, a, user))
                             return *refusal;
                         bool ok = false;
                         const int hours = req.field(QStringLiteral("val")).toInt(&ok);
                         // toInt clears ok for text that isn't a whole number. With "dty" = "4", a
                         // "val" of "24" passes, while "0", "-3", "1.5" and an empty one are
                         // refused.
                         if (!ok || hours < 1 || req.field(QStringLiteral("dty")) != QLatin1String("4"))
                             return fail(QStringLiteral("授权时长无效"));
                         if (req.field(QStringLiteral("agree")) != QLatin1String("1"))
                             return fail(QStringLiteral("请先同意授权协议"));
                         for (const qint64 id : ids) {
                             // A phone has a single grantee, so a new grant replaces the earlier
                             // one, and the insert below replaces its hours. The owner stays the
                             // same.
                             world.device(id)->grantee = user;
                             m_grantHours.insert(id, hours);
                         }
                         return Backend::ok();
                     }));
        ctx.api.post(QStringLiteral("user/authback"), signedIn(world, Family::Customer, [this, &world](const HttpRequest &req, Account &a) {
                         const QList<qint64> ids = requestIds(req);
                         if (auto refusal = refuseNotOwned(world, a, ids))
                             return *refusal;
                         // This pass only tests, and the next one clears. With a single loop, a
                         // request for a granted and an ungranted phone would take back the first
                         // and then report failure.
                         for (const qint64 id : ids) {
                             if (world.device(id)->grantee.isEmpty())
                                 return fail(QStringLiteral("设备未授权"));
                         }
                         for (const qint64 id : ids) {
                             world.device(id)->grantee.clear();
                             m_grantHours.remove(id);
                         }
                         return Backend::ok();
                     }));
        ctx.api.post(QStringLiteral("user/authuserback"), signedIn(world, Family::Customer, [this, &world](const HttpRequest &req, Account &a) {
                         const QList<qint64> ids = requestIds(req);
                         // refuseNotOwned isn't used here, so the empty list needs its own test;
                         // otherwise the request would succeed without doing anything.
                         if (ids.isEmpty())
                             return fail(QStringLiteral("缺少设备"));
                         for (const qint64 id : ids) {
                             const Device *d = world.device(id);
                             // Here it is the receiver who gives the phone back, so the grantee is
                             // compared and not the owner. One phone that isn't granted to this
                             // account refuses the whole request.
                             if (!d || d->grantee != a.username)
                                 return fail(DeviceAccess::unknownDeviceText());
                         }
                         for (const qint64 id : ids) {
                             world.device(id)->grantee.clear();
                             // The hours go together with the grantee, or the inspection route
                             // would still show them for a phone without a grant.
                             m_grantHours.remove(id);
                         }
                         return Backend::ok();
                     }));
        ctx.api.post(QStringLiteral("client/move"), signedIn(world, Family::Customer, [this, &world](const HttpRequest &req, Account &a) {
                         const QList<qint64> ids = requestIds(req);
                         if (auto refusal = refuseNotOwned(world, a, ids))
                             return *refusal;
                         const QString user = req.field(QStringLiteral("touser"));
                         if (auto refusal = refuseReceiver(world, a, user))
                             return *refusal;
                         if (req.field(QStringLiteral("agree")) != QLatin1String("1"))
                             return fail(QStringLiteral("请先同意转移协议"));
                         // The receiver becomes both owner and lessee. The grant and the group are
                         // dropped, so neither carries over from the previous owner; opsGroupId
                         // and the command history stay with the phone.
                         for (const qint64 id : ids) {
                             Device *d = world.device(id);
                             d->owner = user;
                             d->lessee = user;
                             d->grantee.clear();
                             d->groupId = 0;
                             m_grantHours.remove(id);
                         }
                         return Backend::ok();
                     }));

        // Inspection: one phone as the world holds it, with its command history and grant hours.
        ctx.control.get(QStringLiteral("/_sim/device"), [this, &world](const HttpRequest &req) {
            // A missing or unreadable id becomes 0 and is then looked up like any other.
            const qint64 id = req.queryValue(QStringLiteral("id")).toLongLong();
            const Device *d = world.device(id);
            if (!d)
                return QJsonObject{{QStringLiteral("error"), QStringLiteral("no such phone")}};
            QJsonObject out = deviceJson(*d);
            // value() gives an empty list for a phone without commands, and 0 hours below for one
            // without a recorded grant, so both keys are present in the reply for a known phone.
            out.insert(QStringLiteral("commands"), QJsonArray::fromStringList(m_history.value(id)));
            out.insert(QStringLiteral("grantHours"), m_grantHours.value(id));
            return out;
        });
    }

    void reset() override
    {
        // Clears this module's records only. Names, owners and grantees changed by the handlers
        // are stored in World.
        m_history.clear();
        m_grantHours.clear();
    }

private:
    // Phone id -> command names in the order received, with repeats kept.
    QHash<qint64, QStringList> m_history;
    // Phone id -> hours given in "user/authto". The entry is removed when the grant is taken back,
    // given back or ended by a transfer.
    QHash<qint64, int> m_grantHours;
};

} // namespace

SIM_REGISTER_MODULE(CommandsModule)

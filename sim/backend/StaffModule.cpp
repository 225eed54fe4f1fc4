// Staff work groups and maintenance commands: groups, moves between them, maintenance states,
// switching a customer's leased phones, network details, and initialisation (both families).
#include "backend/Backend.h"
#include "backend/DeviceAccess.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {
using Backend::fail;
using DeviceAccess::parseIds;

// Returns null for an unknown id. The pointer leads into the world's list, so do not hold it
// across the creation of a group.
OpsGroup *opsGroup(World &world, qint64 id)
{
    for (OpsGroup &g : world.opsGroups) {
        if (g.id == id)
            return &g;
    }
    return nullptr;
}

// An empty owner is what adminSwitch() takes as idle. The lease end is wiped as well, so a caller
// that needs it must copy it first; lessee and the work group are left alone.
void makeIdle(Device &d)
{
    d.owner.clear();
    d.grantee.clear();
    d.groupId = 0;
    d.expireTime.clear();
    d.leaseLabel = QStringLiteral("空闲");
}

// Clears the grantee and the customer's group along with setting the new holder, so nothing of an
// earlier lease shows through. The lease end is taken as given, without a check.
void leaseTo(Device &d, const QString &user, const QString &expireTime)
{
    d.owner = user;
    d.lessee = user;
    d.grantee.clear();
    d.groupId = 0;
    d.expireTime = expireTime;
    d.leaseLabel = QStringLiteral("租用中");
}

QJsonObject networkRow(const Device &d)
{
    // All values come from the id, so repeated queries agree. The id is split in base 250: 125503
    // gives 2, 2 and 3, and the last part is raised by one to 4 so that it runs from 1 to 250 and
    // is never 0. The port for that id is 5000 + 503 = 5503.
    const qint64 n = d.id % 250 + 1;
    return {{QStringLiteral("Ip"), QStringLiteral("10.%1.%2.%3").arg(d.id / 62500 % 250).arg(d.id / 250 % 250).arg(n)},
            {QStringLiteral("Domain"), QStringLiteral("node%1.sim.zelqora.example").arg(d.id)},
            {QStringLiteral("Port"), 5000 + int(d.id % 1000)}};
}

class StaffModule : public SimModule
{
public:
    void install(SimContext &ctx) override
    {
        World &world = ctx.world;
        using DeviceAccess::staffOnly;

        ctx.api.get(QStringLiteral("ops/group"), staffOnly(world, [&world](const HttpRequest &, Account &) {
                        // Phones are tallied once by work group and looked up per group below; a
                        // group without phones reads as 0.
                        QHash<qint64, int> counts;
                        for (const Device &d : world.devices)
                            ++counts[d.opsGroupId];
                        QJsonArray rows;
                        for (const OpsGroup &g : world.opsGroups)
                            rows.append(QJsonObject{{QStringLiteral("id"), g.id},
                                                    {QStringLiteral("name"), g.name},
                                                    {QStringLiteral("kind"), g.kind},
                                                    {QStringLiteral("count"), counts.value(g.id)}});
                        return Backend::ok(rows);
                    }));
        ctx.api.post(QStringLiteral("ops/group"), staffOnly(world, [&world](const HttpRequest &req, Account &) {
                         const QString name = req.field(QStringLiteral("name")).trimmed();
                         if (name.isEmpty())
                             return fail(QStringLiteral("组名不能为空"));
                         // The new id is one above the largest in use: 1, 2 and 5 give 6, and an
                         // empty list gives 1.
                         qint64 id = 0;
                         for (const OpsGroup &g : world.opsGroups)
                             id = qMax(id, g.id);
                         world.opsGroups.append(OpsGroup{id + 1, name, 1});
                         return Backend::ok(QJsonObject{{QStringLiteral("id"), id + 1}});
                     }));
        ctx.api.post(QStringLiteral("ops/group_move"), staffOnly(world, [&world](const HttpRequest &req, Account &a) {
                         const QList<qint64> ids = parseIds(req.field(QStringLiteral("sbids")));
                         const qint64 groupId = req.field(QStringLiteral("groupId")).toLongLong();
                         // A groupId that is not a number reads as 0 and is refused here unless a
                         // group 0 exists.
                         if (!opsGroup(world, groupId))
                             return fail(QStringLiteral("工作组不存在"));
                         // The whole batch is judged before the first phone moves. The loop below
                         // dereferences each lookup untested and so depends on this call having
                         // refused ids without a device.
                         if (auto refusal = DeviceAccess::refuseUnusable(world, a, ids))
                             return *refusal;
                         for (const qint64 id : ids)
                             world.device(id)->opsGroupId = groupId;
                         return Backend::ok();
                     }));
        ctx.api.post(QStringLiteral("apiphone.opsstate.json"), staffOnly(world, [&world](const HttpRequest &req, Account &a) {
                         const QList<qint64> ids = parseIds(req.field(QStringLiteral("sbids")));
                         bool ok = false;
                         const int state = req.field(QStringLiteral("OpsState")).toInt(&ok);
                         // Tells a genuine 0 from a missing or unreadable value, which toInt()
                         // would also return as 0.
                         if (!ok)
                             return fail(QStringLiteral("状态无效"));
                         if (auto refusal = DeviceAccess::refuseUnusable(world, a, ids))
                             return *refusal;
                         for (const qint64 id : ids)
                             world.device(id)->opsState = state;
                         return Backend::ok();
                     }));
        ctx.api.post(QStringLiteral("apiphone.multswitch.json"), staffOnly(world, [&world](const HttpRequest &req, Account &) {
                         return adminSwitch(world, req);
                     }));
        ctx.api.post(QStringLiteral("ops.device.network.json"), staffOnly(world, [this, &world](const HttpRequest &req, Account &) {
                         QJsonArray rows;
                         // Unknown ids are skipped rather than refused, so there can be fewer rows
                         // than ids and a row's position does not identify its phone.
                         for (const qint64 id : parseIds(req.field(QStringLiteral("ids")))) {
                             if (const Device *d = world.device(id))
                                 rows.append(networkRow(*d));
                         }
                         // The switch swaps the rows for an empty list in a reply that still
                         // reports success.
                         return Backend::ok(m_networkEmpty ? QJsonArray() : rows);
                     }));

        // Initialisation wipes the phones; customers may wipe only phones they own.
        auto init = [this, &world](const HttpRequest &req, Account &a) {
            // One handler serves both routes below, and the account's role decides whether
            // ownership matters.
            const QList<qint64> ids = parseIds(req.field(QStringLiteral("ids")));
            if (auto refusal = DeviceAccess::refuseUnusable(world, a, ids))
                return *refusal;
            for (const qint64 id : ids) {
                // Checked for the complete list before anything is counted, so one phone of
                // another owner leaves all counters as they were.
                if (a.role == AccountRole::Customer && world.device(id)->owner != a.username)
                    return fail(QStringLiteral("共享设备不能初始化"));
            }
            // The device itself is not altered; an initialisation is recorded as a count, which
            // starts from 0 on a phone's first one.
            for (const qint64 id : ids)
                ++m_inits[id];
            QJsonObject reply = Backend::ok();
            if (!m_initMsg.isEmpty())
                reply.insert(QStringLiteral("msg"), m_initMsg);
            return reply;
        };
        ctx.api.post(QStringLiteral("client/init"), Backend::signedIn(world, Backend::Family::Customer, init));
        ctx.api.post(QStringLiteral("device.init.json"), staffOnly(world, init));

        // Switches: {"networkEmpty":true} answers no network rows; {"initMsg":"…"} a text with a
        // positive initialisation. GET /_sim/staff/inits tells how often each phone was wiped.
        ctx.control.post(QStringLiteral("/_sim/staff/switch"), [this](const HttpRequest &req) {
            // A body that is not a JSON object gives an empty one: no switch changes, and the
            // answer is still ok.
            const QJsonObject body = QJsonDocument::fromJson(req.body).object();
            if (body.contains(QStringLiteral("networkEmpty")))
                m_networkEmpty = body.value(QStringLiteral("networkEmpty")).toBool();
            // An empty text takes the message out of later replies again.
            if (body.contains(QStringLiteral("initMsg")))
                m_initMsg = body.value(QStringLiteral("initMsg")).toString();
            return QJsonObject{{QStringLiteral("ok"), true}};
        });
        ctx.control.get(QStringLiteral("/_sim/staff/inits"), [this](const HttpRequest &) {
            // JSON keys are strings, hence the conversion of the id. Phones never initialised
            // since the reset are absent rather than 0.
            QJsonObject out;
            for (auto it = m_inits.cbegin(); it != m_inits.cend(); ++it)
                out.insert(QString::number(it.key()), it.value());
            return out;
        });
    }

    void reset() override
    {
        // Covers this module's own state only; groups and phones changed through the routes live
        // in the world.
        m_inits.clear();
        m_networkEmpty = false;
        m_initMsg.clear();
    }

private:
    // Takes back the customer's outgoing phones and leases the incoming ones (or idle phones of the
    // same catalogue) in their place, lease end carried over.
    static QJsonObject adminSwitch(World &world, const HttpRequest &req)
    {
        const QString user = req.field(QStringLiteral("user"));
        const Account *customer = world.account(user);
        if (!customer || customer->role != AccountRole::Customer)
            return fail(QStringLiteral("用户不存在"));
        const QList<qint64> out = parseIds(req.field(QStringLiteral("oids")));
        if (out.isEmpty())
            return fail(QStringLiteral("缺少设备"));
        // Besides ownership this proves that each outgoing phone exists, which the untested
        // lookups further down rely on.
        for (const qint64 id : out) {
            const Device *d = world.device(id);
            if (!d || d->owner != user)
                return fail(QStringLiteral("设备不属于该用户"));
        }
        QList<qint64> in;
        // When cids is present, mode is not read. A present but empty cids fails the size test,
        // since there is at least one outgoing phone.
        if (req.hasField(QStringLiteral("cids"))) {
            in = parseIds(req.field(QStringLiteral("cids")));
            // The final loop pairs both lists by index, so they must be equally long.
            if (in.size() != out.size())
                return fail(QStringLiteral("更换数量不符"));
            for (const qint64 id : in) {
                const Device *d = world.device(id);
                if (!d || !d->owner.isEmpty())
                    return fail(QStringLiteral("目标设备不是空闲设备"));
            }
        } else if (req.field(QStringLiteral("mode")) == QLatin1String("same_cat")) {
            // Owners change only in the final loop, so a phone picked for one outgoing phone still
            // looks idle to the next. This set keeps it from being picked twice.
            QSet<qint64> taken;
            for (const qint64 id : out) {
                const Device *from = world.device(id);
                qint64 pick = 0;
                // The first fit in list order wins. With two outgoing phones of one catalogue and
                // idle phones 7 and 9 listed in that order, they get 7 and 9; with only 7 idle,
                // the entire switch is refused.
                for (const Device &d : world.devices) {
                    if (d.owner.isEmpty() && d.catalogue == from->catalogue && !taken.contains(d.id)) {
                        pick = d.id;
                        break;
                    }
                }
                // 0 stands for no match, so this relies on no phone having the id 0.
                if (!pick)
                    return fail(QStringLiteral("无同型号空闲设备"));
                taken.insert(pick);
                in.append(pick);
            }
        } else {
            return fail(QStringLiteral("缺少目标设备"));
        }
        // All refusals lie above this point, so a switch is never left half done.
        for (qsizetype i = 0; i < out.size(); ++i) {
            Device *from = world.device(out.at(i));
            // A copy, not a reference, because makeIdle() clears the field before leaseTo() hands
            // the value on.
            const QString expire = from->expireTime;
            makeIdle(*from);
            leaseTo(*world.device(in.at(i)), user, expire);
        }
        return Backend::ok();
    }

    // Accepted initialisations per phone id since the last reset, for customers and staff
    // together.
    QHash<qint64, int> m_inits;
    bool m_networkEmpty = false;
    QString m_initMsg;
};

} // namespace

SIM_REGISTER_MODULE(StaffModule)

// Customer folders: list, create, rename, delete, and moving one phone into a folder.
#include "backend/Backend.h"
#include "backend/DeviceAccess.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QJsonArray>

namespace {
using Backend::fail;

// A folder of another customer is treated as missing, so callers answer "分组不存在" for both. The
// pointer leads into world.folders and must not be kept once folders are added or removed.
CustomerFolder *ownFolder(World &world, const Account &a, qint64 id)
{
    for (CustomerFolder &f : world.folders) {
        if (f.id == id && f.owner == a.username)
            return &f;
    }
    return nullptr;
}

// Takes the highest id of all customers plus one, so ids are unique across accounts and start at
// 1, leaving 0 to mean unfiled. Ids can return: with 1, 2 and 5 the next is 6, but once 5 is
// deleted it is 3.
qint64 nextFolderId(const World &world)
{
    qint64 id = 0;
    for (const CustomerFolder &f : world.folders)
        id = qMax(id, f.id);
    return id + 1;
}

class FoldersModule : public SimModule
{
public:
    void install(SimContext &ctx) override
    {
        World &world = ctx.world;
        using Backend::Family;
        using Backend::signedIn;

        ctx.api.get(QStringLiteral("client/group"), signedIn(world, Family::Customer, [&world](const HttpRequest &, Account &a) {
                        QJsonArray rows;
                        for (const CustomerFolder &f : world.folders) {
                            // The unfiled state is no folder of its own, so it is not listed; a
                            // customer without folders gets an empty array.
                            if (f.owner == a.username)
                                rows.append(QJsonObject{{QStringLiteral("id"), f.id}, {QStringLiteral("name"), f.name}});
                        }
                        return Backend::ok(rows);
                    }));
        ctx.api.post(QStringLiteral("client/group"), signedIn(world, Family::Customer, [&world](const HttpRequest &req, Account &a) {
                         // Trimmed before the checks, so a name of blanks counts as empty and " a
                         // " collides with "a".
                         const QString name = req.field(QStringLiteral("name")).trimmed();
                         if (name.isEmpty())
                             return fail(QStringLiteral("分组名不能为空"));
                         for (const CustomerFolder &f : world.folders) {
                             // Names need to differ only within one account; two customers may use
                             // the same one.
                             if (f.owner == a.username && f.name == name)
                                 return fail(QStringLiteral("分组名已存在"));
                         }
                         const qint64 id = nextFolderId(world);
                         world.folders.append(CustomerFolder{id, a.username, name});
                         return Backend::ok(QJsonObject{{QStringLiteral("id"), id}});
                     }));
        ctx.api.post(QStringLiteral("client/group_put"), signedIn(world, Family::Customer, [&world](const HttpRequest &req, Account &a) {
                         // Unreadable text converts to 0, an id that nextFolderId() never hands
                         // out.
                         CustomerFolder *folder = ownFolder(world, a, req.field(QStringLiteral("id")).toLongLong());
                         if (!folder)
                             return fail(QStringLiteral("分组不存在"));
                         const QString name = req.field(QStringLiteral("name")).trimmed();
                         if (name.isEmpty())
                             return fail(QStringLiteral("分组名不能为空"));
                         // Phones refer to their folder by id, so they stay filed and show the new
                         // name in the next list.
                         folder->name = name;
                         return Backend::ok();
                     }));
        ctx.api.post(QStringLiteral("client/group_del"), signedIn(world, Family::Customer, [&world](const HttpRequest &req, Account &a) {
                         const qint64 id = req.field(QStringLiteral("id")).toLongLong();
                         if (!ownFolder(world, a, id))
                             return fail(QStringLiteral("分组不存在"));
                         // Its phones fall back to the unfiled folder.
                         for (Device &d : world.devices) {
                             // This has to happen along with the removal: nextFolderId() may give
                             // the id out again, and phones still carrying it would turn up in the
                             // new folder.
                             if (d.owner == a.username && d.groupId == id)
                                 d.groupId = 0;
                         }
                         // Matching the id alone is enough, since ownFolder() has confirmed the
                         // owner and ids are not shared between accounts.
                         world.folders.removeIf([&](const CustomerFolder &f) { return f.id == id; });
                         return Backend::ok();
                     }));
        // The list's path with POST moves phones between folders.
        ctx.api.post(QStringLiteral("client/device_list"), signedIn(world, Family::Customer, [&world](const HttpRequest &req, Account &a) {
                         // Both spellings of the key are accepted, with "groupId" first.
                         const QString groupText = req.hasField(QStringLiteral("groupId")) ? req.field(QStringLiteral("groupId"))
                                                                                           : req.field(QStringLiteral("groupid"));
                         bool ok = false;
                         const qint64 groupId = groupText.toLongLong(&ok);
                         // 0 takes phones out of their folder and needs no folder to exist. A
                         // missing or unreadable value is refused instead of being read as 0,
                         // which would unfile the phones by mistake.
                         if (!ok || (groupId != 0 && !ownFolder(world, a, groupId)))
                             return fail(QStringLiteral("分组不存在"));
                         QString list = req.field(QStringLiteral("devList"));
                         // Here content decides: an empty "devList" falls back to "sbids" just as
                         // a missing one does.
                         if (list.isEmpty())
                             list = req.field(QStringLiteral("sbids"));
                         // Pieces that are not numbers are dropped, so "11,x" moves phone 11; only
                         // a list without a single number is refused below.
                         const QList<qint64> ids = DeviceAccess::parseIds(list);
                         if (ids.isEmpty())
                             return fail(QStringLiteral("缺少设备"));
                         // Only phones the account owns are filed; a granted phone is not the grantee's to file.
                         for (const qint64 id : ids) {
                             const Device *d = world.device(id);
                             if (!d || d->owner != a.username)
                                 return fail(DeviceAccess::unknownDeviceText());
                         }
                         // Phones are changed only after the loop above has accepted every id, so
                         // a request either moves all of them or none. With "11,12" and 12 owned
                         // by someone else, 11 stays where it was. That loop also rules out a null
                         // device here.
                         for (const qint64 id : ids)
                             world.device(id)->groupId = groupId;
                         return Backend::ok();
                     }));
    }
};

} // namespace

SIM_REGISTER_MODULE(FoldersModule)

#include "world/World.h"

// The seeded world. Everything follows from the phone's position, so a given --devices count always
// gives the same phones; expiry dates are relative to the day of seeding.
//
// Phones, in listing order (N = the demo customer's list size, S = min(4, N / 10)):
//   N - S phones owned by "demo" (ids from 100001), then 10 owned by "peer" (the first S of them
//   granted to "demo"), then 20 idle phones. Staff see all of them.
// Special demo phones by position: 0 expires today, 1 tomorrow, 2 expired yesterday, 3 in three days.

namespace {
const QString kTimeOfDay = QStringLiteral(" 23:59:59");

QString expiryIn(const QDate &today, int days)
{
    return today.addDays(days).toString(QStringLiteral("yyyy-MM-dd")) + kTimeOfDay;
}

QString probeFor(int i)
{
    if (i % 17 == 5)
        return QStringLiteral("掉线");
    if (i % 29 == 7)
        return QStringLiteral("严重");
    if (i % 31 == 9)
        return QStringLiteral("轻微");
    return {};
}

const QStringList &areas()
{
    static const QStringList list{QStringLiteral("广州一区"), QStringLiteral("上海二区"), QStringLiteral("北京三区")};
    return list;
}

const QStringList &catalogues()
{
    static const QStringList list{QStringLiteral("安卓10"), QStringLiteral("安卓12"), QStringLiteral("未分组"),
                                  QStringLiteral("安卓12 Pro")};
    return list;
}
} // namespace

void World::seed()
{
    const QDate today = m_seedDate;

    Account demo;
    demo.username = QStringLiteral("demo");
    demo.password = QStringLiteral("demo123");
    demo.nickname = QStringLiteral("演示用户");
    demo.mobile = QStringLiteral("13800138000");
    accounts.append(demo);

    Account peer;
    peer.username = QStringLiteral("peer");
    peer.password = QStringLiteral("peer123");
    peer.nickname = QStringLiteral("同事");
    peer.mobile = QStringLiteral("13900139000");
    peer.canBuyCode = false;
    peer.fLevel = 2; // an agent by level
    accounts.append(peer);

    Account ops;
    ops.username = QStringLiteral("ops");
    ops.password = QStringLiteral("ops123");
    ops.role = AccountRole::Staff;
    ops.rights = {QStringLiteral("dashboard.view"), QStringLiteral("deviceops.view")};
    ops.nickname = QStringLiteral("运维");
    accounts.append(ops);

    Account opsnr = ops;
    opsnr.username = QStringLiteral("opsnr");
    opsnr.rights = {QStringLiteral("dashboard.view")};
    opsnr.nickname = QStringLiteral("运维（无设备权限）");
    accounts.append(opsnr);

    folders = {
        {1, QStringLiteral("demo"), QStringLiteral("游戏挂机")},
        {2, QStringLiteral("demo"), QStringLiteral("测试机")},
        {3, QStringLiteral("demo"), QString()}, // a folder whose name is empty
        {4, QStringLiteral("demo"), QStringLiteral("备用")}, // holds no phone
        {11, QStringLiteral("peer"), QStringLiteral("主力")},
    };

    opsGroups = {
        {1, QStringLiteral("收件箱"), 0},
        {2, QStringLiteral("待翻新"), 1},
        {3, QStringLiteral("维修中"), 2},
        {4, QStringLiteral("上架"), 1},
    };

    const int sharedIn = qMin(4, m_seedDevices / 10);
    const int demoOwned = m_seedDevices - sharedIn;
    devices.reserve(demoOwned + 30);
    qint64 nextId = 100001;

    for (int i = 0; i < demoOwned; ++i) {
        Device d;
        d.id = nextId++;
        d.name = i % 37 == 36 ? QString() : QStringLiteral("云手机 %1").arg(i + 1, 3, 10, QLatin1Char('0'));
        d.area = i % 23 == 22 ? QString() : areas().at(i % areas().size());
        d.catalogue = catalogues().at(i % catalogues().size());
        switch (i) {
        case 0: d.expireTime = expiryIn(today, 0); break;
        case 1: d.expireTime = expiryIn(today, 1); break;
        case 2: d.expireTime = expiryIn(today, -1); break;
        case 3: d.expireTime = expiryIn(today, 3); break;
        default: d.expireTime = expiryIn(today, 7 + (i * 13) % 90); break;
        }
        d.owner = QStringLiteral("demo");
        d.lessee = d.owner;
        d.leaseLabel = i % 11 == 10 ? QStringLiteral("试用") : QStringLiteral("租用中");
        static const qint64 folderCycle[] = {0, 0, 1, 2, 3};
        d.groupId = folderCycle[i % 5];
        d.probeSeverity = probeFor(i);
        if (i % 50 == 6)
            d.grantee = QStringLiteral("peer");
        devices.append(d);
    }

    for (int i = 0; i < 10; ++i) {
        Device d;
        d.id = nextId++;
        d.name = QStringLiteral("同事机 %1").arg(i + 1);
        d.area = areas().at((i + 1) % areas().size());
        d.catalogue = catalogues().at((i + 1) % catalogues().size());
        d.expireTime = expiryIn(today, 20 + i);
        d.owner = QStringLiteral("peer");
        d.lessee = d.owner;
        d.leaseLabel = QStringLiteral("租用中");
        d.groupId = i % 2 == 0 ? 11 : 0;
        d.probeSeverity = i == 8 ? QStringLiteral("掉线") : QString();
        if (i < sharedIn)
            d.grantee = QStringLiteral("demo");
        devices.append(d);
    }

    for (int i = 0; i < 20; ++i) {
        Device d;
        d.id = nextId++;
        d.name = QStringLiteral("库存 %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        d.area = areas().at(i % areas().size());
        d.catalogue = catalogues().at(i % catalogues().size());
        d.leaseLabel = QStringLiteral("空闲");
        // The last five were returned recently: idle, but still naming their last lessee.
        d.lessee = i >= 15 ? QStringLiteral("user1024") : QString();
        d.opsGroupId = opsGroups.at(i % opsGroups.size()).id;
        d.probeSeverity = i % 7 == 3 ? QStringLiteral("掉线") : QString();
        devices.append(d);
    }
}

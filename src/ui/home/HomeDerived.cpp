/*
 * Turns a device list into the search result, the counts and the news text. stats() gathers the
 * counts, and nothing here keeps state between calls.
 */
#include "HomeDerived.h"

QList<DeviceItem> HomeDerived::filtered(const QList<DeviceItem> &devices, const QString &search)
{
    // Trimming comes first, so a search of spaces counts as blank; digits match anywhere in an id,
    // so 23 finds 1234.
    const QString q = search.trimmed().toLower();
    if (q.isEmpty())
        return devices; // shares the list, copies nothing
    QList<DeviceItem> out;
    for (const DeviceItem &d : devices) {
        if (d.name.toLower().contains(q) || QString::number(d.id).contains(q))
            out.append(d);
    }
    return out;
}

qsizetype HomeDerived::onlineCount(const QList<DeviceItem> &devices)
{
    qsizetype n = 0;
    for (const DeviceItem &d : devices) {
        if (!d.isProbeConfirmed())
            ++n;
    }
    return n;
}

qsizetype HomeDerived::offlineCount(const QList<DeviceItem> &devices, qsizetype online)
{
    // With 5 devices and 3 online this gives 2; an online count larger than the list gives 0.
    return qMax<qsizetype>(0, devices.size() - online);
}

// With warnDays at 7, phones with 0 or 7 days left count, those with 8 or -1 do not.
qsizetype HomeDerived::expiringCount(const QList<DeviceItem> &devices, QDate today, int warnDays)
{
    qsizetype n = 0;
    for (const DeviceItem &d : devices) {
        const std::optional<qint64> days = d.daysLeft(today);
        // A lease already over, or an expiry that does not read as a date, is no warning.
        if (days && *days >= 0 && *days <= warnDays)
            ++n;
    }
    return n;
}

QString HomeDerived::tipTitle(qsizetype expiring, int warnDays)
{
    if (expiring < 1)
        return QStringLiteral("欢迎使用Zelqora · 购买 / 激活码 / 续费均可在左侧办理");
    return QStringLiteral("有 ") + QString::number(expiring) + QStringLiteral(" 台将在 ") +
           QString::number(warnDays) + QStringLiteral(" 天内到期，建议提前续费");
}

HomeDerived::Stats HomeDerived::stats(const QList<DeviceItem> &devices, QDate today, int warnDays)
{
    Stats s;
    s.total = devices.size();
    // offlineCount() takes the online figure, so that one is counted first.
    s.online = onlineCount(devices);
    s.offline = offlineCount(devices, s.online);
    s.expiring = expiringCount(devices, today, warnDays);
    return s;
}

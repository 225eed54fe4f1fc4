#pragma once

#include "models/DeviceItem.h"

#include <QDate>
#include <QList>
#include <QString>

// The home page's figures, as pure functions of the device list (and the day), so the page
// computes them once per change of their inputs and never while painting.
namespace HomeDerived {

inline constexpr int warnDays = 7;

// The devices whose lower-cased name, or decimal id, contains the trimmed, lower-cased search
// text; all of them, in order, for a blank search.
QList<DeviceItem> filtered(const QList<DeviceItem> &devices, const QString &search);

// Devices whose trimmed probe is none of "掉线", "严重", "重大".
qsizetype onlineCount(const QList<DeviceItem> &devices);
// The rest; never below 0.
qsizetype offlineCount(const QList<DeviceItem> &devices, qsizetype online);
// Devices with a known number of days left from 0 to warnDays inclusive.
qsizetype expiringCount(const QList<DeviceItem> &devices, QDate today, int warnDays = HomeDerived::warnDays);
// The text of the news card.
QString tipTitle(qsizetype expiring, int warnDays = HomeDerived::warnDays);

// Everything the statistics and warning cards show, in one pass over the list.
struct Stats
{
    qsizetype total = 0;
    qsizetype online = 0;
    qsizetype offline = 0;
    qsizetype expiring = 0;

    bool operator==(const Stats &) const = default;
};
Stats stats(const QList<DeviceItem> &devices, QDate today, int warnDays = HomeDerived::warnDays);

} // namespace HomeDerived

#pragma once

#include "backend/Backend.h"

#include <QList>
#include <QString>

// Shared by the phone command modules: which phones a request names and whether its account may act
// on them.
namespace DeviceAccess {

// Decimal ids joined by "," (blanks around pieces ignored); pieces that are not numbers are skipped.
QList<qint64> parseIds(const QString &text);
// The phones a command names: "sbids", else "ids", else "sbid", else "id" (first present wins).
QList<qint64> requestIds(const HttpRequest &request);

// Staff act on every phone; a customer on the phones it owns or was granted.
bool mayUse(const Account &account, const Device &device);
// Every id names a phone the account may use; otherwise the refusal to answer.
std::optional<QJsonObject> refuseUnusable(World &world, const Account &account, const QList<qint64> &ids);

// Staff endpoints: the staff server's own paths, so a customer session is answered as an unknown
// path (the session itself stays valid); a staff account without the device right gets "无权限".
Router::JsonHandler staffOnly(World &world, Backend::SignedInHandler handler);

QString unknownDeviceText(); // "设备不存在或无权操作"

} // namespace DeviceAccess

/*
 * Reads phone ids from requests and decides whether an account may act on them. refuseUnusable()
 * checks each id with mayUse() and returns either the refusal to send or nullopt, meaning the
 * command may go on.
 */
#include "backend/DeviceAccess.h"

namespace DeviceAccess {

QList<qint64> parseIds(const QString &text)
{
    QList<qint64> ids;
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = piece.trimmed().toLongLong(&ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

QList<qint64> requestIds(const HttpRequest &request)
{
    for (const char *name : {"sbids", "ids", "sbid", "id"}) {
        const QString key = QString::fromLatin1(name);
        // Presence decides, not content: an empty "sbids" gives an empty list even when "id" is
        // filled.
        if (request.hasField(key))
            return parseIds(request.field(key));
    }
    return {};
}

bool mayUse(const Account &account, const Device &device)
{
    if (account.role == AccountRole::Staff)
        return true;
    return device.owner == account.username || device.grantee == account.username;
}

QString unknownDeviceText()
{
    return QStringLiteral("设备不存在或无权操作");
}

std::optional<QJsonObject> refuseUnusable(World &world, const Account &account, const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return Backend::fail(QStringLiteral("缺少设备"));
    for (const qint64 id : ids) {
        const Device *device = world.device(id);
        // Unknown and forbidden phones get the same text, so the reply does not reveal which ids
        // exist.
        if (!device || !mayUse(account, *device))
            return Backend::fail(unknownDeviceText());
    }
    return std::nullopt;
}

Router::JsonHandler staffOnly(World &world, Backend::SignedInHandler handler)
{
    return Backend::signedIn(world, Backend::Family::Staff, std::move(handler), QStringLiteral("deviceops.view"));
}

} // namespace DeviceAccess

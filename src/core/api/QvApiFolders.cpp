/*
 * Lists, creates, renames, fills and deletes the device folders of a personal account. Folder 0,
 * the unfiled one, is made up locally and put before the server's rows, which is why renaming and
 * deleting demand an id of at least 1. Reading hides a failed request behind that single folder,
 * while changes go through postOk and throw on bad input, a refusal or a failed request.
 */
#include "QvApi.h"

#include "ApiJSON.h"

namespace {
const QString kUnfiledName = QStringLiteral("常用（未分组）");

QString folderName(const QJsonValue &v)
{
    // A numeric name is wrapped in a one-key object so that firstStr can turn it into text. The
    // literal text "null" counts as no name, like an empty one.
    QString name;
    if (v.isString())
        name = v.toString();
    else if (v.isDouble())
        name = ApiJSON::firstStr(QJsonObject{{QStringLiteral("n"), v}}, {QStringLiteral("n")});
    if (name.isEmpty() || name == QLatin1String("null"))
        return QStringLiteral("未命名");
    return name;
}
} // namespace

QList<DeviceGroup> QvApi::parseDeviceGroups(const QJsonObject &reply)
{
    // Put in before any row is read, so the result is never empty.
    QList<DeviceGroup> groups{DeviceGroup{0, kUnfiledName, 0}};
    const QList<QJsonObject> rows = ApiJSON::asObjects(reply.value(QLatin1String("data"))).value_or(QList<QJsonObject>{});
    for (const QJsonObject &row : rows) {
        const std::optional<qint64> id = ApiJSON::intVal(row.value(QLatin1String("id")));
        // Ids below 1 are skipped, so a server row cannot add a second folder 0.
        if (!id || *id < 1)
            continue;
        groups.append(DeviceGroup{*id, folderName(row.value(QLatin1String("name"))), 0});
    }
    return groups;
}

QCoro::Task<QList<DeviceGroup>> QvApi::listDeviceGroups(Ticket ticket)
{
    // Other roles get a truly empty list, without even the unfiled folder, and no request is sent.
    if (ticket.role != Role::personal)
        co_return QList<DeviceGroup>{};
    QJsonObject reply;
    try {
        reply = co_await get(ticket.apiBase, QStringLiteral("client/group"), ticket.token);
    } catch (const std::exception &) {
        // A list that cannot be read shows as the unfiled folder alone.
    }
    co_return parseDeviceGroups(reply);
}

QCoro::Task<> QvApi::createDeviceGroup(Ticket ticket, QString name)
{
    // The trimmed name is both tested and sent, so a name of spaces is refused before any request.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw ApiError::message(QStringLiteral("分组名不能空"));
    const Fields fields{{QStringLiteral("name"), trimmed}};
    co_await postOk(ticket, QStringLiteral("client/group"), fields);
}

QCoro::Task<> QvApi::renameDeviceGroup(Ticket ticket, qint64 groupId, QString name)
{
    // Folder 0 is the local unfiled entry, so there is nothing on the server to rename.
    if (groupId < 1)
        throw ApiError::message(QStringLiteral("不能改未分组"));
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw ApiError::message(QStringLiteral("分组名不能空"));
    const Fields fields{{QStringLiteral("id"), QString::number(groupId)}, {QStringLiteral("name"), trimmed}};
    co_await postOk(ticket, QStringLiteral("client/group_put"), fields);
}

QCoro::Task<> QvApi::moveDeviceGroup(Ticket ticket, qint64 deviceId, qint64 groupId)
{
    // There is no lower limit on the folder id here, unlike in rename and delete: 0 is sent as it
    // is. Both ids go out under several key spellings with the same value.
    const QString group = QString::number(groupId);
    const QString device = QString::number(deviceId);
    const Fields fields{{QStringLiteral("groupId"), group},
                        {QStringLiteral("groupid"), group},
                        {QStringLiteral("devList"), device},
                        {QStringLiteral("devlist"), device},
                        {QStringLiteral("sbids"), device}};
    co_await postOk(ticket, QStringLiteral("client/device_list"), fields);
}

QCoro::Task<> QvApi::deleteDeviceGroup(Ticket ticket, qint64 groupId)
{
    // As with renaming, the unfiled folder is refused locally before a request is built.
    if (groupId < 1)
        throw ApiError::message(QStringLiteral("不能删未分组"));
    const Fields fields{{QStringLiteral("id"), QString::number(groupId)}};
    co_await postOk(ticket, QStringLiteral("client/group_del"), fields);
}

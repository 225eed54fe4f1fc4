/*
 * Reads device rows in two server shapes, personal and staff, into one DeviceItem form and pages
 * through the whole listing. For each shape a row finder digs the array out of data, and a row
 * parser fills one item or returns nothing when there is no id of at least 1. The pager picks the
 * pair by the ticket's role and sends one request after another until the server runs out of rows
 * or the page cap is hit. An error on any page discards the pages already read, so a caller gets a
 * list or an exception.
 */
#include "QvApi.h"

#include "ApiJSON.h"

namespace {
// With the page cap below, one listing asks for at most 200 × 50 = 10,000 rows.
constexpr int kPageSize = 200;
constexpr int kMaxPages = 50;

const QString kUnfiled = QStringLiteral("常用（未分组）");

QStringList keys(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << QString::fromLatin1(n);
    return out;
}

// The first of the keys whose lenient integer reading gives a value; 0 when none does.
qint64 firstInt(const QJsonObject &row, std::initializer_list<const char *> names)
{
    // A key that reads as 0 ends the search too, because 0 is a value here; only an unreadable key
    // moves on to the next.
    for (const char *n : names) {
        if (const std::optional<qint64> v = ApiJSON::intVal(row.value(QLatin1String(n))))
            return *v;
    }
    return 0;
}

QString fallbackName(const QString &name, qint64 id)
{
    // A nameless device is still listed: id 12 shows as "设备 12".
    return name.isEmpty() ? QStringLiteral("设备 ") + QString::number(id) : name;
}
} // namespace

QList<QJsonObject> ApiJSON::personalRows(const QJsonValue &data)
{
    // Personal replies carry the rows directly in data; anything else gives an empty list, with no
    // search inside objects.
    return asObjects(data).value_or(QList<QJsonObject>());
}

QList<QJsonObject> ApiJSON::staffRows(const QJsonValue &data)
{
    // The bare array comes first, then the keys list, rows and data inside an object. The first
    // that yields rows is used and the others are ignored.
    if (std::optional<QList<QJsonObject>> rows = asObjects(data))
        return *rows;
    if (data.isObject()) {
        const QJsonObject object = data.toObject();
        for (const char *key : {"list", "rows", "data"}) {
            if (std::optional<QList<QJsonObject>> rows = asObjects(object.value(QLatin1String(key))))
                return *rows;
        }
    }
    return {};
}

std::optional<DeviceItem> ApiJSON::personalDevice(const QJsonObject &row)
{
    DeviceItem d;
    // The key order matters and differs from the staff form, which prefers shebeiid over devId.
    d.id = firstInt(row, {"devId", "id", "shebeiid"});
    // Also catches the 0 that firstInt returns when no key was readable.
    if (d.id < 1)
        return std::nullopt;
    d.name = fallbackName(firstStr(row, keys({"name", "MName"})), d.id);
    d.subtitle = firstStr(row, keys({"area", "room"}));
    d.expire = firstStr(row, keys({"expire_time", "ExpireTime", "expire", "endtime"}));
    d.catalogue = firstStr(row, keys({"catalogue", "cateName"}));
    // A missing catalogue and the server's "ungrouped" both land in the same default catalogue.
    if (d.catalogue.isEmpty() || d.catalogue == QStringLiteral("未分组"))
        d.catalogue = QStringLiteral("常用");

    // Unfiled is the default, and only a usable group object replaces it.
    d.folderId = 0;
    d.folderLabel = kUnfiled;
    const QJsonValue group = row.value(QLatin1String("group"));
    if (group.isObject()) {
        const QJsonObject g = group.toObject();
        const qint64 groupId = intVal(g.value(QLatin1String("id"))).value_or(0);
        const QString groupName = firstStr(g, keys({"name"}));
        // A named group is taken with whatever id it has, even 0. Without a name the id decides:
        // id 5 becomes folder 5 with a placeholder name, while id 0 stays unfiled.
        if (!groupName.isEmpty()) {
            d.folderId = groupId;
            d.folderLabel = groupName;
        } else if (groupId != 0) {
            d.folderId = groupId;
            d.folderLabel = QStringLiteral("未命名");
        }
    }

    d.probeSeverity = firstStr(row, keys({"probeSeverity", "probe_severity"}));
    d.authPeer = firstStr(row, keys({"auth"}));
    // is_shared is read only when isShared gives no number, so isShared 0 beats is_shared 1.
    // Exactly 1 means shared; a missing flag does not.
    std::optional<qint64> shared = intVal(row.value(QLatin1String("isShared")));
    if (!shared)
        shared = intVal(row.value(QLatin1String("is_shared")));
    d.isShared = shared == 1;
    return d;
}

std::optional<DeviceItem> ApiJSON::staffDevice(const QJsonObject &row)
{
    DeviceItem d;
    d.id = firstInt(row, {"shebeiid", "id", "devId"});
    if (d.id < 1)
        return std::nullopt;
    d.name = fallbackName(firstStr(row, keys({"MName", "name"})), d.id);
    d.holder = firstStr(row, keys({"ToUser", "BelongUser"}));
    const QString room = firstStr(row, keys({"room", "area"}));
    // Joining only the parts that exist avoids a stray separator: room "A1" and holder "u" give
    // "A1 · u", room alone gives "A1".
    QStringList parts;
    if (!room.isEmpty())
        parts << room;
    if (!d.holder.isEmpty())
        parts << d.holder;
    d.subtitle = parts.join(QStringLiteral(" · "));
    d.expire = firstStr(row, keys({"ExpireTime", "expire_time", "expire", "endtime"}));
    d.catalogue = firstStr(row, keys({"catalogue", "cataloguename", "room_id", "roomid"}));
    if (d.catalogue.isEmpty())
        d.catalogue = QStringLiteral("未分组");
    d.probeSeverity = firstStr(row, keys({"probeSeverity", "probe_severity"}));
    // A device is idle when nobody holds it, or when the lease label says so despite a holder.
    d.leaseIdle = d.holder.isEmpty() || firstStr(row, keys({"leaseLabel"})) == QStringLiteral("空闲");
    d.folderId = intVal(row.value(QLatin1String("folderId"))).value_or(0);
    d.folderLabel = firstStr(row, keys({"folderName"}));
    // Needs leaseIdle, so it must follow the line that sets it. An idle device without a folder
    // name keeps an empty label instead of being shown as unfiled.
    if (d.folderLabel.isEmpty() && !d.leaseIdle)
        d.folderLabel = kUnfiled;
    d.opsGroupId = intVal(row.value(QLatin1String("opsGroupId"))).value_or(0);
    d.opsGroupName = firstStr(row, keys({"opsGroupName"}));
    return d;
}

QList<DeviceItem> ApiJSON::parsePersonalList(const QJsonValue &data)
{
    QList<DeviceItem> out;
    for (const QJsonObject &row : personalRows(data)) {
        // Rows without a usable id are left out; the rest keep the server's order.
        if (std::optional<DeviceItem> d = personalDevice(row))
            out.append(std::move(*d));
    }
    return out;
}

QList<DeviceItem> ApiJSON::parseStaffList(const QJsonValue &data)
{
    QList<DeviceItem> out;
    for (const QJsonObject &row : staffRows(data)) {
        if (std::optional<DeviceItem> d = staffDevice(row))
            out.append(std::move(*d));
    }
    return out;
}

QCoro::Task<QvApi::DeviceListing> QvApi::listDevicesUpToCap(Ticket ticket)
{
    // The loop sends further requests through `this`, so it must notice if the client is destroyed
    // during an await.
    QPointer<QvApi> self(this);
    const bool staff = ticket.role == Role::staff;
    DeviceListing result;
    qint64 rowsSeen = 0;
    for (int page = 1; page <= kMaxPages; ++page) {
        const QString pageText = QString::number(page);
        const QString size = QString::number(kPageSize);
        // (String literals stay out of co_await expressions: GCC 12 miscompiles them there.)
        Fields fields{{QStringLiteral("page"), pageText}, {QStringLiteral("pagesize"), size}};
        QJsonObject reply;
        if (staff) {
            // The staff call gets the page size under a second name as well.
            fields.insert(QStringLiteral("limit"), size);
            const QString path = QStringLiteral("ops.device.list.json");
            const QByteArray post = QByteArrayLiteral("POST");
            reply = co_await formRequest(post, ticket.apiBase, path, fields, ticket.token);
        } else {
            const QString path = QStringLiteral("client/device_list");
            reply = co_await get(ticket.apiBase, path, ticket.token, fields);
        }
        if (!self)
            throw goneError();

        const QJsonValue data = reply.value(QLatin1String("data"));
        const QList<QJsonObject> rows = staff ? ApiJSON::staffRows(data) : ApiJSON::personalRows(data);
        for (const QJsonObject &row : rows) {
            if (std::optional<DeviceItem> d = staff ? ApiJSON::staffDevice(row) : ApiJSON::personalDevice(row))
                result.devices.append(std::move(*d));
        }
        rowsSeen += rows.size();

        // Whether a page was full, and how far the total is reached, go by the rows the server
        // sent: a row without a usable id must not end the listing early.
        const qint64 total = ApiJSON::intVal(reply.value(QLatin1String("count"))).value_or(0);
        const bool full = rows.size() >= kPageSize;
        // A count below 1 means the total is unknown, and then only a short page ends the listing.
        // With count 400, two full pages reach the total and no third request is made; with 450,
        // the third page of 50 ends it.
        const bool moreExpected = total < 1 || rowsSeen < total;
        if (!full || !moreExpected)
            break;
        // The last page allowed, and the server would go on: the list is cut here.
        if (page == kMaxPages)
            result.capped = true;
    }
    co_return result;
}

QCoro::Task<QList<DeviceItem>> QvApi::listDevices(Ticket ticket)
{
    // The capped flag is dropped here; a caller that must know whether the list was cut uses
    // listDevicesUpToCap.
    DeviceListing listing = co_await listDevicesUpToCap(std::move(ticket));
    co_return std::move(listing.devices);
}

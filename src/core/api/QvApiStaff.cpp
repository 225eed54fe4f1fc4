/*
 * Builds the form requests for work groups, device moves and states, phone switches, network
 * queries and device initialisation, and turns some of the replies into lists or display text.
 * Device ids travel as one comma-joined string. The methods that change something check their
 * input first and throw an ApiError worded for the user before any request goes out. Reading the
 * group list is the exception: a wrong role or a failed request gives an empty list instead of an
 * error.
 */
#include "QvApi.h"

#include "ApiJSON.h"

#include <algorithm>

namespace {
const QString kMiddleDot = QStringLiteral(" · ");
} // namespace

// Order and duplicates are kept, so 7, 3, 7 gives "7,3,7". An empty list gives an empty string,
// which moveOpsGroup, setOpsState and adminSwitch use as their test for nothing selected.
QString QvApi::joinIds(const QList<qint64> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (const qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(u',');
}

// Rows without an id of at least 1 are skipped and the rest keep the server's order. A reply
// without a usable "data" list gives no groups, which is what lets listOpsGroups pass on an empty
// reply after a failure.
QList<OpsWorkGroup> QvApi::parseOpsGroups(const QJsonObject &reply)
{
    QList<OpsWorkGroup> groups;
    const QList<QJsonObject> rows = ApiJSON::asObjects(reply.value(QLatin1String("data"))).value_or(QList<QJsonObject>{});
    for (const QJsonObject &row : rows) {
        const std::optional<qint64> id = ApiJSON::intVal(row.value(QLatin1String("id")));
        if (!id || *id < 1)
            continue;
        QString name = ApiJSON::firstStr(row, {QStringLiteral("name")});
        if (name.isEmpty())
            name = QStringLiteral("未命名");
        // A group without a kind is an ordinary one, never the inbox (kind 0).
        const qint64 kind = ApiJSON::intVal(row.value(QLatin1String("kind"))).value_or(1);
        const qint64 count = ApiJSON::intVal(row.value(QLatin1String("count"))).value_or(0);
        groups.append(OpsWorkGroup{*id, name, kind, count});
    }
    return groups;
}

// Only the first row is described, however many arrive. An address A, a domain D and port 80 give
// "网络 · A · D:80"; without the address it is "网络 · D:80". askedCount appears only in the text for
// a reply without rows.
QString QvApi::networkSummary(const QJsonObject &reply, qsizetype askedCount)
{
    const QList<QJsonObject> rows = ApiJSON::asObjects(reply.value(QLatin1String("data"))).value_or(QList<QJsonObject>{});
    if (rows.isEmpty())
        return QStringLiteral("网络查询：无数据 · ") + QString::number(askedCount) + QStringLiteral(" 台");
    const QJsonObject &row = rows.first();
    const QString address = ApiJSON::firstStr(row, {QStringLiteral("Ip"), QStringLiteral("ip"), QStringLiteral("IP")});
    const QString domain = ApiJSON::firstStr(row, {QStringLiteral("Domain"), QStringLiteral("domain")});
    QString body = address;
    if (!domain.isEmpty())
        body = address.isEmpty() ? domain : address + kMiddleDot + domain;
    const std::optional<qint64> port = ApiJSON::intVal(row.value(QLatin1String("Port")));
    if (port && *port > 0)
        body += u':' + QString::number(*port);
    // With no address, no domain and no positive port in the first row, the number of rows stands
    // in, as in "3 条".
    if (body.isEmpty())
        body = QString::number(rows.size()) + QStringLiteral(" 条");
    return QStringLiteral("网络 · ") + body;
}

// The sort has to come before std::unique, which drops only neighbouring equals: 5, 0, 3, 5
// becomes 3, 5. The length of the result matters too, because initDevices chooses its fields and
// words its answer by it.
QList<qint64> QvApi::initIds(QList<qint64> ids)
{
    ids.removeIf([](qint64 id) { return id < 1; });
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// A caller cannot tell a failed read from an account without groups, since both end as an empty
// list.
QCoro::Task<QList<OpsWorkGroup>> QvApi::listOpsGroups(Ticket ticket)
{
    if (ticket.role != Role::staff)
        co_return QList<OpsWorkGroup>{};
    QJsonObject reply;
    try {
        reply = co_await get(ticket.apiBase, QStringLiteral("ops/group"), ticket.token);
    } catch (const std::exception &) {
        // No built-in work group: a list that cannot be read is empty.
    }
    co_return parseOpsGroups(reply);
}

QCoro::Task<> QvApi::createOpsGroup(Ticket ticket, QString name)
{
    // Trimming comes before the test, so a name made only of blanks is refused here and is never
    // posted.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw ApiError::message(QStringLiteral("组名不能空"));
    const Fields fields{{QStringLiteral("name"), trimmed}};
    co_await postOk(ticket, QStringLiteral("ops/group"), fields);
}

QCoro::Task<> QvApi::moveOpsGroup(Ticket ticket, QList<qint64> deviceIds, qint64 groupId)
{
    const QString ids = joinIds(deviceIds);
    if (ids.isEmpty())
        throw ApiError::message(QStringLiteral("先勾选设备"));
    const Fields fields{{QStringLiteral("sbids"), ids}, {QStringLiteral("groupId"), QString::number(groupId)}};
    co_await postOk(ticket, QStringLiteral("ops/group_move"), fields);
}

QCoro::Task<> QvApi::setOpsState(Ticket ticket, QList<qint64> deviceIds, int state)
{
    const QString ids = joinIds(deviceIds);
    if (ids.isEmpty())
        throw ApiError::message(QStringLiteral("先勾选设备"));
    const Fields fields{{QStringLiteral("sbids"), ids}, {QStringLiteral("OpsState"), QString::number(state)}};
    co_await postOk(ticket, QStringLiteral("apiphone.opsstate.json"), fields);
}

// Outgoing phones are required, incoming ones optional. Outgoing 4 and 9 with no incoming send
// oids "4,9" and mode "same_cat"; with incoming 12 they send oids "4,9" and cids "12", and no
// mode.
QCoro::Task<> QvApi::adminSwitch(Ticket ticket, QString user, QList<qint64> outgoing, QList<qint64> incoming)
{
    const QString oids = joinIds(outgoing);
    if (oids.isEmpty())
        throw ApiError::message(QStringLiteral("先勾选在租设备"));
    Fields fields{{QStringLiteral("user"), user}, {QStringLiteral("oids"), oids}};
    // Never both: named phones, or the server's choice of the same model.
    if (!incoming.isEmpty())
        fields.insert(QStringLiteral("cids"), joinIds(incoming));
    else
        fields.insert(QStringLiteral("mode"), QStringLiteral("same_cat"));
    co_await postOk(ticket, QStringLiteral("apiphone.multswitch.json"), fields);
}

QCoro::Task<QString> QvApi::queryNetwork(Ticket ticket, QList<qint64> ids)
{
    if (ticket.role != Role::staff)
        throw ApiError::message(QStringLiteral("网络查询请用运维台（员工账号）"));
    if (ids.isEmpty())
        throw ApiError::message(QStringLiteral("请先勾选设备"));
    const Fields fields{{QStringLiteral("ids"), joinIds(ids)}};
    const QJsonObject reply = co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase,
                                                   QStringLiteral("ops.device.network.json"), fields, ticket.token);
    // The envelope is looked at before the summary, because networkSummary ignores the reply's
    // status and would word a refusal without rows as "no data".
    requireEnvelope(reply, QStringLiteral("网络查询失败"));
    co_return networkSummary(reply, ids.size());
}

// Returns the server's own message when there is one, otherwise a text with the number of distinct
// devices. There is no catch here, so an exception from the request itself reaches the caller as
// it is.
QCoro::Task<QString> QvApi::initDevices(Ticket ticket, QList<qint64> deviceIds)
{
    const QList<qint64> ids = initIds(std::move(deviceIds));
    if (ids.isEmpty())
        throw ApiError::message(QStringLiteral("先勾选设备"));
    const QString joined = joinIds(ids);
    Fields fields{{QStringLiteral("ids"), joined}, {QStringLiteral("sbids"), joined}};
    // One device is also named by the singular fields: id 7 sends ids, sbids, id and sbid, each
    // "7", while 7 and 9 send only ids and sbids, "7,9".
    if (ids.size() == 1) {
        fields.insert(QStringLiteral("id"), joined);
        fields.insert(QStringLiteral("sbid"), joined);
    }
    const QString path = ticket.role == Role::staff ? QStringLiteral("device.init.json") : QStringLiteral("client/init");
    const QJsonObject reply =
        co_await formRequest(QByteArrayLiteral("POST"), ticket.apiBase, path, fields, ticket.token);
    const QJsonValue msg = reply.value(QLatin1String("msg"));
    // An empty msg counts as none, so the user gets the fallback wording and not a blank line.
    const bool hasMsg = msg.isString() && !msg.toString().isEmpty();
    if (ApiJSON::envelopeOk(reply))
        co_return hasMsg ? msg.toString()
                         : QStringLiteral("初始化已受理 · ") + QString::number(ids.size()) + QStringLiteral(" 台");
    if (hasMsg)
        throw ApiError::message(msg.toString());
    // Reached only when the server refused without a msg; a textual "error" is then preferred to
    // the general wording.
    const QJsonValue error = reply.value(QLatin1String("error"));
    throw ApiError::message(error.isString() ? error.toString() : QStringLiteral("初始化失败"));
}

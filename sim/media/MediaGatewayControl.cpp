/*
 * Turns HTTP control requests into gateway state and into actions on live sockets.
 * installControl() registers the handlers; a fault request goes to applyFault(), which first
 * stores switches for later events and then acts at once on the matching connections. The stored
 * switches take effect when a connection next asks the gateway for them.
 */
#include "core/SimContext.h"
#include "media/MediaConnection.h"
#include "media/MediaGateway.h"
#include "media/MediaTokens.h"

#include <QJsonDocument>

// The gateway's control endpoints: minting a session for tests, fault switches, inspection.

namespace {
QJsonObject bodyOf(const HttpRequest &request)
{
    // A body that is not a JSON object reads as an empty one, so its members are simply absent to
    // the callers.
    return QJsonDocument::fromJson(request.body).object();
}

// true → -1 (until reset), a number → that many, absent/false → 0.
int countOf(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool() ? -1 : 0;
    // Negative numbers, text and fractions all give 0, which leaves true as the only way to get
    // -1.
    return std::max(0, v.toInt(0));
}
} // namespace

void MediaGateway::installControl(SimContext &context)
{
    context.control.post(QStringLiteral("/_sim/media/session"), [](const HttpRequest &request) {
        const QJsonValue id = bodyOf(request).value(QStringLiteral("deviceId"));
        // An id sent as text, such as "7", is turned away here and no token is minted.
        if (!id.isDouble())
            return QJsonObject{{QStringLiteral("ok"), false},
                               {QStringLiteral("error"), QStringLiteral("deviceId missing")}};
        const MediaGrant grant = MediaTokens::mint(qint64(id.toDouble()));
        return QJsonObject{{QStringLiteral("ok"), true},
                           {QStringLiteral("ws"), grant.ws},
                           {QStringLiteral("wss"), grant.wss},
                           {QStringLiteral("token"), grant.token}};
    });
    context.control.post(QStringLiteral("/_sim/media/fault"),
                         [this](const HttpRequest &request) { return applyFault(bodyOf(request)); });
    context.control.get(QStringLiteral("/_sim/media/state"), [this](const HttpRequest &) { return state(); });
}

QJsonObject MediaGateway::applyFault(const QJsonObject &fault)
{
    // Without a deviceId the fault goes to key 0 and so concerns every phone.
    const qint64 deviceId = qint64(fault.value(QStringLiteral("deviceId")).toDouble(0));
    // Switches for what comes next.
    Pending &pending = m_pending[deviceId];
    // Set, not added: false switches it off, and leaving the member out keeps the present value.
    if (fault.contains(QStringLiteral("ignoreWash")))
        pending.ignoreWash = countOf(fault.value(QStringLiteral("ignoreWash")));
    // These add up over calls, so a corrupt of 2 sent twice damages four units. The -1 that true
    // gives is raised to 0, so only numbers have an effect here.
    pending.corrupt += std::max(0, countOf(fault.value(QStringLiteral("corrupt"))));
    pending.truncate += std::max(0, countOf(fault.value(QStringLiteral("truncate"))));
    // How connect messages are answered from now on (every phone).
    const QJsonValue ack = fault.value(QStringLiteral("ack"));
    // An ack object replaces all three settings together, so an empty one brings back the standard
    // reply. An empty text is kept as a value, which makes connections send no reply.
    if (ack.isObject()) {
        const QJsonObject a = ack.toObject();
        const QJsonValue text = a.value(QStringLiteral("text"));
        m_ack.text = text.isString() ? std::optional<QString>(text.toString()) : std::nullopt;
        m_ack.refuse = a.value(QStringLiteral("refuse")).toBool();
        m_ack.delayMs = std::max(0, a.value(QStringLiteral("delayMs")).toInt());
    }

    // Actions on the sockets that are live now.
    const QList<MediaConnection *> targets = connectionsOf(deviceId);
    const QJsonObject resize = fault.value(QStringLiteral("resize")).toObject();
    // The target list is a copy and finished connections are deleted later, so closing sockets
    // inside the loop neither disturbs it nor leaves a dangling pointer.
    for (MediaConnection *c : targets) {
        // The stall comes first, so the key frame made by a resize in the same request is already
        // held back by it.
        if (fault.contains(QStringLiteral("stallMs")))
            c->stall(fault.value(QStringLiteral("stallMs")).toInt(),
                     fault.value(QStringLiteral("burst")).toBool());
        if (fault.value(QStringLiteral("error")).isString() && c->role() == MediaConnection::Role::Video)
            c->sendError(fault.value(QStringLiteral("error")).toString());
        if (!resize.isEmpty())
            c->resize(
                QSize(resize.value(QStringLiteral("w")).toInt(), resize.value(QStringLiteral("h")).toInt()));
        // Closing comes last so that an error text is sent beforehand. If both members are true,
        // supersede wins and the socket gets the clean close.
        if (fault.value(QStringLiteral("supersede")).toBool())
            c->supersede();
        else if (fault.value(QStringLiteral("drop")).toBool())
            c->drop();
    }
    // Counts the sockets that matched the device, including those a given action passed over, such
    // as control sockets for an error text.
    return {{QStringLiteral("ok"), true}, {QStringLiteral("sockets"), int(targets.size())}};
}

QJsonObject MediaGateway::state() const
{
    QJsonArray sockets;
    for (const auto &c : m_connections) {
        // The list holds guarded pointers, which turn null when a connection is destroyed.
        if (c)
            sockets.append(c->state());
    }
    QJsonArray touches;
    for (const Touch &t : m_touches) {
        // The arrival time goes out as text because a JSON number read as a double is exact only
        // up to 2^53, which in nanoseconds is about 104 days.
        touches.append(QJsonObject{{QStringLiteral("deviceId"), t.deviceId},
                                   {QStringLiteral("action"), t.action},
                                   {QStringLiteral("x"), t.x},
                                   {QStringLiteral("y"), t.y},
                                   {QStringLiteral("finger"), t.finger},
                                   {QStringLiteral("raw"), t.raw},
                                   {QStringLiteral("atNs"), QString::number(t.atNs)}});
    }
    return {{QStringLiteral("connects"), m_connects},
            {QStringLiteral("refused"), m_refused},
            {QStringLiteral("sockets"), sockets},
            {QStringLiteral("touches"), touches}};
}

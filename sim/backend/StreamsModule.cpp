// Stream start and stop ("websocket/start", "websocket/stop") for both families. A start answers the
// media gateway's address and a freshly minted media token; a phone whose stream runs refuses a second
// start until it is stopped.
#include "backend/Backend.h"
#include "backend/DeviceAccess.h"
#include "core/SimContext.h"
#include "core/SimModule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>

#if __has_include("media/MediaTokens.h")
#include "media/MediaTokens.h"
#define ZQ_SIM_MEDIA_TOKENS 1
#endif

namespace {

struct Grant
{
    QString ws;
    QString wss;
    QString token;
};

Grant mintGrant(qint64 deviceId)
{
#ifdef ZQ_SIM_MEDIA_TOKENS
    const MediaGrant g = MediaTokens::mint(deviceId);
    if (!g.ws.isEmpty())
        return Grant{g.ws, g.wss, g.token};
#else
    Q_UNUSED(deviceId);
#endif
    // No media gateway listening: an address nobody answers, with a token of the usual shape.
    QByteArray raw(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    return Grant{QStringLiteral("ws://127.0.0.1:9/media"), QStringLiteral("wss://127.0.0.1:9/media"),
                 QString::fromLatin1(raw.toHex())};
}

// A refusal that the envelope judge lets through ("success" false, no "ok"), so that the client
// reads its text itself; with okFalse the plain {"ok":false} refusal instead.
QJsonObject refusal(const std::optional<QString> &msg, bool okFalse)
{
    QJsonObject o{{okFalse ? QStringLiteral("ok") : QStringLiteral("success"), false}};
    if (msg)
        o.insert(QStringLiteral("msg"), *msg);
    return o;
}

class StreamsModule : public SimModule
{
public:
    void install(SimContext &ctx) override
    {
        World &world = ctx.world;
        using Backend::Family;

        ctx.api.post(QStringLiteral("websocket/start"),
                     Backend::signedIn(world, Family::Any, [this, &world](const HttpRequest &req, Account &a) {
                         return start(world, req, a);
                     }));
        ctx.api.post(QStringLiteral("websocket/stop"),
                     Backend::signedIn(world, Family::Any, [this, &world](const HttpRequest &req, Account &a) {
                         const qint64 id = req.field(QStringLiteral("id")).toLongLong();
                         const Device *d = world.device(id);
                         if (!d || !DeviceAccess::mayUse(a, *d))
                             return Backend::fail(DeviceAccess::unknownDeviceText());
                         m_running.remove(id);
                         return Backend::ok();
                     }));

        // Switches (every key optional):
        //   "mode": "normal" | "noToken" | "noAddress" | "wsBlank" | "topToken" | "refuse"
        //   "msg": refusal text of mode "refuse" (absent: no "msg" at all; "" allowed)
        //   "times": how many starts the mode answers before "normal" returns (absent: until changed)
        //   "busyText": the refusal of a start while the phone's stream runs (default "设备已启动")
        //   "okFalse": refusals as {"ok":false} rather than {"success":false}
        //   "scheme": "ws" (default) or "wss" media address
        //   "gateway": a media address every start hands out instead of the sim's own (a gateway
        //              that plays a recorded clip, for benchmarks); "" returns to the sim's own
        ctx.control.post(QStringLiteral("/_sim/streams/switch"), [this](const HttpRequest &req) {
            const QJsonObject body = QJsonDocument::fromJson(req.body).object();
            if (body.contains(QStringLiteral("mode"))) {
                m_mode = body.value(QStringLiteral("mode")).toString();
                m_modeTimes = body.value(QStringLiteral("times")).toInt(-1);
                m_refuseMsg = body.contains(QStringLiteral("msg"))
                                  ? std::optional<QString>(body.value(QStringLiteral("msg")).toString())
                                  : std::nullopt;
            }
            if (body.contains(QStringLiteral("busyText")))
                m_busyText = body.value(QStringLiteral("busyText")).toString();
            if (body.contains(QStringLiteral("okFalse")))
                m_okFalse = body.value(QStringLiteral("okFalse")).toBool();
            if (body.contains(QStringLiteral("scheme")))
                m_wss = body.value(QStringLiteral("scheme")).toString() == QLatin1String("wss");
            if (body.contains(QStringLiteral("gateway")))
                m_gateway = body.value(QStringLiteral("gateway")).toString();
            return QJsonObject{{QStringLiteral("ok"), true}};
        });
        ctx.control.get(QStringLiteral("/_sim/streams/state"), [this](const HttpRequest &) {
            QJsonArray running;
            for (const qint64 id : m_running)
                running.append(id);
            return QJsonObject{{QStringLiteral("running"), running}, {QStringLiteral("starts"), m_starts}};
        });
    }

    void reset() override
    {
        m_running.clear();
        m_starts = 0;
        m_mode = QStringLiteral("normal");
        m_modeTimes = -1;
        m_refuseMsg.reset();
        m_busyText = QStringLiteral("设备已启动");
        m_okFalse = false;
        m_wss = false;
        m_gateway.clear();
    }

private:
    QJsonObject start(World &world, const HttpRequest &req, const Account &a)
    {
        const qint64 id = req.field(QStringLiteral("id")).toLongLong();
        const Device *d = world.device(id);
        if (!d || !DeviceAccess::mayUse(a, *d))
            return Backend::fail(DeviceAccess::unknownDeviceText());
        if (req.field(QStringLiteral("player")) != QLatin1String("h264"))
            return Backend::fail(QStringLiteral("不支持的播放器"));

        QString mode = m_mode;
        if (m_modeTimes == 0)
            mode = QStringLiteral("normal");
        else if (m_modeTimes > 0)
            --m_modeTimes;

        if (mode == QLatin1String("refuse"))
            return refusal(m_refuseMsg, m_okFalse);
        if (d->underMaintenance)
            return refusal(QStringLiteral("设备维护中，请稍后再试"), m_okFalse);
        if (m_running.contains(id))
            return refusal(m_busyText, m_okFalse);

        const Grant grant = mintGrant(id);
        // Only a start the client can use leaves a stream running.
        if (mode == QLatin1String("normal") || mode == QLatin1String("topToken"))
            m_running.insert(id);
        ++m_starts;
        QString ws = !m_gateway.isEmpty() ? m_gateway : m_wss ? grant.wss : grant.ws;
        QJsonObject data{{QStringLiteral("ws"), ws}, {QStringLiteral("token"), grant.token}};
        QJsonObject reply = Backend::ok();
        if (mode == QLatin1String("noToken")) {
            data.remove(QStringLiteral("token"));
        } else if (mode == QLatin1String("noAddress")) {
            data.remove(QStringLiteral("ws"));
        } else if (mode == QLatin1String("wsBlank")) {
            data.insert(QStringLiteral("ws"), QString(u' ' + ws.replace(0, 2, QStringLiteral("WS"))));
        } else if (mode == QLatin1String("topToken")) {
            data.insert(QStringLiteral("token"), QString());
            reply.insert(QStringLiteral("token"), grant.token);
        }
        reply.insert(QStringLiteral("data"), data);
        return reply;
    }

    QSet<qint64> m_running;
    int m_starts = 0;
    QString m_mode = QStringLiteral("normal");
    int m_modeTimes = -1;
    std::optional<QString> m_refuseMsg;
    QString m_busyText = QStringLiteral("设备已启动");
    bool m_okFalse = false;
    bool m_wss = false;
    QString m_gateway;
};

} // namespace

SIM_REGISTER_MODULE(StreamsModule)

// Pictures of phones: the stream configuration naming the thumbnail gateway, the signing endpoints
// of both families, the business server's own snapshot route, the avatar upload and download, and
// the thumbnail gateway itself (thumbs/ThumbGateway). Switches under /_sim/thumbs/ (sim/README.md).
#include "backend/Backend.h"
#include "core/SimContext.h"
#include "core/SimModule.h"
#include "thumbs/PhoneScreen.h"
#include "thumbs/PictureReply.h"
#include "thumbs/ThumbGateway.h"
#include "thumbs/ThumbState.h"

#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {
// The limit is 512 KiB and is inclusive: a picture of exactly 524288 bytes is accepted, one byte
// more is refused.
constexpr qsizetype kAvatarLimit = 524'288;

// Accepts one to four ASCII digits, so values from 0 to 9999; "0" and "0015" pass, "-1", "1.5" and
// "12345" do not. Text that passes can go into a query string without escaping, and its toInt()
// cannot overflow.
bool isSmallNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 4)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A body that is not JSON, or whose top level is not an object, becomes an empty object. Callers
// then see missing keys rather than a parse error.
QJsonObject bodyJson(const HttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Signing and serving meet in m_state: the snapshot and avatar addresses signed here come back to
// serveSnapshot() and serveAvatar(), which check them with the same signer. The route handlers
// capture this, so the module has to outlive the routes it registers.
class ThumbsModule : public SimModule
{
public:
    void install(SimContext &ctx) override;
    // Covers only what lives in m_state. Maintenance flags sit on the Device and avatar addresses
    // on the Account, so this call does not undo them.
    void reset() override { m_state.reset(); }

private:
    // The phone a signing request names, when the account may see it.
    const Device *visibleDevice(const HttpRequest &request, const Account &account) const;
    QJsonObject streamConfig() const;
    QJsonObject signThumb(const HttpRequest &request, Account &account);
    QJsonObject signSnapshot(const HttpRequest &request, Account &account);
    QJsonObject uploadAvatar(const HttpRequest &request, Account &account);
    void serveSnapshot(const HttpRequest &request, const ResponderPtr &responder);
    void serveAvatar(const HttpRequest &request, const ResponderPtr &responder);
    void installControl(SimContext &ctx);

    // Null until install() runs. The handlers use it unchecked, which holds because install() sets
    // it before registering any route.
    World *m_world = nullptr;
    ThumbState m_state;
    ThumbGateway *m_gateway = nullptr;
};

// A gateway that cannot listen is reported on stderr but does not stop the installation; the
// signing, avatar and control routes are registered either way. Whoever reads ctx.ready can tell
// from a missing "thumbs" or "thumbsTls" entry which listener failed.
void ThumbsModule::install(SimContext &ctx)
{
    m_world = &ctx.world;
    m_gateway = new ThumbGateway(m_state, ctx.world, ctx.owner);
    if (!m_gateway->listen(ctx.options.host)) {
        std::fprintf(stderr, "thumbs: gateway cannot listen: %s\n", qPrintable(m_gateway->errorString()));
    } else {
        // Built only after listen() has succeeded, because the port is asked from the gateway
        // itself. streamConfig() hands out this address unless a test has set another one.
        m_state.gatewayAddress = QStringLiteral("http://") + ctx.options.host.toString() + QLatin1Char(':')
                                 + QString::number(m_gateway->port());
        ctx.ready.insert(QStringLiteral("thumbs"), m_state.gatewayAddress);
    }
    // The TLS address is published only in ctx.ready. Clients get it through the stream
    // configuration only if a test sets it as gatewayBaseUrl.
    if (m_gateway->listenTls(ctx.options.host, ctx.tls))
        ctx.ready.insert(QStringLiteral("thumbsTls"),
                         QString(QStringLiteral("https://") + ctx.options.host.toString() + QLatin1Char(':')
                                 + QString::number(m_gateway->tlsPort())));
    else
        std::fprintf(stderr, "thumbs: TLS gateway cannot listen\n");

    using Backend::Family;
    // One handler serves both families. signedIn() is told the family and supplies the account,
    // and visibleDevice() later separates staff from customers by the account's role.
    auto config = [this](const HttpRequest &, Account &) { return streamConfig(); };
    auto thumb = [this](const HttpRequest &r, Account &a) { return signThumb(r, a); };
    auto snap = [this](const HttpRequest &r, Account &a) { return signSnapshot(r, a); };
    ctx.api.get(QStringLiteral("client/stream_config"), Backend::signedIn(ctx.world, Family::Customer, config));
    ctx.api.get(QStringLiteral("admin/stream_config.json"), Backend::signedIn(ctx.world, Family::Staff, config));
    ctx.api.post(QStringLiteral("client/thumb.sign"), Backend::signedIn(ctx.world, Family::Customer, thumb));
    ctx.api.post(QStringLiteral("screen/thumb.sign"), Backend::signedIn(ctx.world, Family::Staff, thumb));
    ctx.api.post(QStringLiteral("client/snapshot.sign"), Backend::signedIn(ctx.world, Family::Customer, snap));
    ctx.api.post(QStringLiteral("screen/snapshot.sign"), Backend::signedIn(ctx.world, Family::Staff, snap));
    ctx.api.post(QStringLiteral("user/profile.avatar.json"),
                 Backend::signedIn(ctx.world, Family::Customer,
                                   [this](const HttpRequest &r, Account &a) { return uploadAvatar(r, a); }));
    // Signed addresses authorise these two; they carry no session.
    ctx.api.handle(QStringLiteral("GET"), QStringLiteral("screen/snapshot.jpg"),
                   [this](const HttpRequest &r, const ResponderPtr &p) { serveSnapshot(r, p); });
    ctx.api.handle(QStringLiteral("GET"), QStringLiteral("avatar.jpg"),
                   [this](const HttpRequest &r, const ResponderPtr &p) { serveAvatar(r, p); });
    installControl(ctx);
}

// Staff may name any phone in the world, customers only one from their own list. A missing,
// malformed, unknown or foreign id gives nullptr alike, so the signing endpoints answer all of
// them with the same message and do not reveal that another customer's phone exists.
const Device *ThumbsModule::visibleDevice(const HttpRequest &request, const Account &account) const
{
    bool ok = false;
    const qint64 id = request.field(QStringLiteral("sbid")).toLongLong(&ok);
    // An absent field fails the conversion and lands here too, as do zero and negative ids.
    if (!ok || id < 1)
        return nullptr;
    if (account.role == AccountRole::Staff)
        return m_world->device(id);
    for (const Device *d : m_world->customerDevices(account.username)) {
        if (d->id == id)
            return d;
    }
    return nullptr;
}

QJsonObject ThumbsModule::streamConfig() const
{
    // With hasData switched off the reply is a plain success without a data object, so a client's
    // handling of that case can be tried.
    if (!m_state.configHasData)
        return Backend::ok();
    // An override wins even when it is an empty string; only an unset optional falls back to the
    // gateway's own address.
    QJsonObject data{{QStringLiteral("gatewayBaseUrl"), m_state.gatewayBaseUrl.value_or(m_state.gatewayAddress)}};
    // Undefined means that the key is left out altogether. Any other JSON value, whatever its
    // type, goes out as it was set.
    if (!m_state.scale.isUndefined())
        data.insert(QStringLiteral("scale"), m_state.scale);
    return Backend::ok(data);
}

// Returns an address without a host; the gateway's base address comes from the stream
// configuration. Phone 42 with no scale given yields /phone-snapshot/42?scale=15& followed by the
// signer's text.
QJsonObject ThumbsModule::signThumb(const HttpRequest &request, Account &account)
{
    const Device *d = visibleDevice(request, account);
    if (!d)
        return Backend::fail(QStringLiteral("设备不存在"));
    // Written out by hand instead of through Backend::fail(), with code 0 and a message of its
    // own. Maintenance is checked before the parameters, so a bad scale on such a phone still gets
    // this answer.
    if (d->underMaintenance)
        return {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("设备维护中，请稍后再试")}};
    QString scale = request.field(QStringLiteral("scale"));
    if (scale.isEmpty())
        scale = QStringLiteral("15");
    if (!isSmallNumber(scale))
        return Backend::fail(QStringLiteral("参数错误"));
    const QString id = QString::number(d->id);
    // The same string goes into the address and into the signature, so the two cannot disagree
    // about the scale.
    const QString params = QStringLiteral("scale=") + scale;
    const QString url = QStringLiteral("/phone-snapshot/") + id + QLatin1Char('?') + params + QLatin1Char('&')
                        + m_state.signer.sign(QStringLiteral("thumb"), id, params, m_state.ttlSec);
    return Backend::ok(QJsonObject{{QStringLiteral("url"), url}});
}

// Works like signThumb(), but the address leads back to this server's serveSnapshot(), and w has
// no default: leaving it out is a parameter error.
QJsonObject ThumbsModule::signSnapshot(const HttpRequest &request, Account &account)
{
    const Device *d = visibleDevice(request, account);
    if (!d)
        return Backend::fail(QStringLiteral("设备不存在"));
    if (d->underMaintenance)
        return {{QStringLiteral("code"), 0}, {QStringLiteral("msg"), QStringLiteral("设备维护中，请稍后再试")}};
    const QString w = request.field(QStringLiteral("w"));
    if (!isSmallNumber(w))
        return Backend::fail(QStringLiteral("参数错误"));
    const QString id = QString::number(d->id);
    // The width is signed exactly as typed. "0100" stays "w=0100", which serveSnapshot() rebuilds
    // from the query; turning it into a number here would change the text and break the check.
    // Large widths are signed too and limited only when served.
    const QString params = QStringLiteral("w=") + w;
    const QString url = QStringLiteral("/backend/screen/snapshot.jpg?sbid=") + id + QLatin1Char('&') + params
                        + QLatin1Char('&') + m_state.signer.sign(QStringLiteral("snap"), id, params, m_state.ttlSec);
    return Backend::ok(QJsonObject{{QStringLiteral("url"), url}});
}

// Stores the picture under the username and gives the account a freshly signed address for it. All
// checks come before the first change, so a refused upload leaves the old picture and address in
// place.
QJsonObject ThumbsModule::uploadAvatar(const HttpRequest &request, Account &account)
{
    const MultipartPart *file = nullptr;
    // There is no early exit, so if several parts are called "file" the last one counts. The
    // pointer refers into request.parts and is used only within this call.
    for (const MultipartPart &part : request.parts) {
        if (part.name == QLatin1String("file"))
            file = &part;
    }
    if (!file || file->data.isEmpty())
        return Backend::fail(QStringLiteral("请选择图片"));
    if (file->data.size() > kAvatarLimit)
        return Backend::fail(QStringLiteral("图片太大"));
    // Replaces the user's earlier picture. Older addresses that have not expired then deliver the
    // new one, since serveAvatar() looks up by user and uses v only for the signature.
    m_state.avatars.insert(account.username, file->data);
    // One counter serves all accounts. Each upload therefore gets a new address, and a client that
    // caches by address fetches the picture again.
    const QString v = QString::number(++m_state.avatarVersion);
    // Only the address carries the encoded name, where "a&b" becomes "a%26b". The signature and
    // the avatars key use the raw name, so serveAvatar() has to work with the decoded form.
    const QString user = QString::fromLatin1(QUrl::toPercentEncoding(account.username));
    const QString params = QStringLiteral("v=") + v;
    account.avatarUrl = QStringLiteral("/backend/avatar.jpg?u=") + user + QLatin1Char('&') + params + QLatin1Char('&')
                        + m_state.signer.sign(QStringLiteral("avatar"), account.username, params, m_state.avatarTtlSec);
    return Backend::ok(QJsonObject{{QStringLiteral("avatarUrl"), account.avatarUrl}});
}

void ThumbsModule::serveSnapshot(const HttpRequest &request, const ResponderPtr &responder)
{
    const QString id = request.queryValue(QStringLiteral("sbid"));
    const QString w = request.queryValue(QStringLiteral("w"));
    // The signed text is rebuilt from the query, so the "w=" prefix and the "snap" kind must stay
    // the same as in signSnapshot(). Checking this first means that an unsigned request gets 403
    // whether or not the phone exists.
    const bool ok = m_state.signer.verify(QStringLiteral("snap"), id, QStringLiteral("w=") + w,
                                          request.queryValue(QStringLiteral("exp")),
                                          request.queryValue(QStringLiteral("sig")));
    if (!ok || !isSmallNumber(w)) {
        responder->send(HttpReply::text("signature missing, wrong or expired", 403));
        return;
    }
    const qint64 sbid = id.toLongLong();
    if (!m_world->device(sbid)) {
        responder->send(HttpReply::text("no such phone", 404));
        return;
    }
    // A signed width may be anything from 0 to 9999, so 0 becomes 1 and 9999 becomes 2000.
    const int width = qBound(1, w.toInt(), 2000);
    const QSize full = PhoneScreen::fullSize;
    // The height follows the full screen's proportions in whole numbers, rounded down: on a 1080
    // by 1920 screen a width of 100 would give 177. The lower bound of 1 keeps very narrow
    // pictures from ending up with no height.
    PictureReply::answer(m_state, *m_world, QStringLiteral("snapshot"), sbid,
                         QSize(width, qMax(1, width * full.height() / full.width())), responder);
}

void ThumbsModule::serveAvatar(const HttpRequest &request, const ResponderPtr &responder)
{
    const QString user = request.queryValue(QStringLiteral("u"));
    // Kind, user and "v=" text must match what uploadAvatar() signed.
    const bool ok = m_state.signer.verify(QStringLiteral("avatar"), user,
                                          QStringLiteral("v=") + request.queryValue(QStringLiteral("v")),
                                          request.queryValue(QStringLiteral("exp")),
                                          request.queryValue(QStringLiteral("sig")));
    if (!ok) {
        responder->send(HttpReply::text("signature missing, wrong or expired", 403));
        return;
    }
    // A valid signature does not prove that a picture is still stored, hence the separate 404.
    const auto it = m_state.avatars.constFind(user);
    if (it == m_state.avatars.cend()) {
        responder->send(HttpReply::text("no avatar", 404));
        return;
    }
    HttpReply reply;
    reply.contentType = "image/jpeg";
    reply.body = *it;
    // Avatars belong to no phone, so 0 stands in for the id. Without a fault the default
    // PictureFault is used, which lets the code below run the same way in both cases. Only the
    // delay and the cut are applied here.
    const PictureFault fault = m_state.takeFault(QStringLiteral("avatar"), 0).value_or(PictureFault());
    const int cutAfter = fault.cutAfter;
    if (fault.delayMs > 0) {
        // The lambda holds its own copies because this function has returned by the time it runs.
        // Tying the timer to the responder's context drops the reply if that object is destroyed
        // first.
        QTimer::singleShot(fault.delayMs, responder->context(),
                           [responder, reply, cutAfter] { PictureReply::send(responder, reply, cutAfter); });
        return;
    }
    PictureReply::send(responder, reply, cutAfter);
}

void ThumbsModule::installControl(SimContext &ctx)
{
    const QJsonObject done{{QStringLiteral("ok"), true}};
    // Only keys present in the body change anything, so a test can adjust one setting and keep the
    // others.
    ctx.control.post(QStringLiteral("/_sim/thumbs/config"), [this, done](const HttpRequest &request) {
        const QJsonObject body = bodyJson(request);
        if (body.contains(QLatin1String("gatewayBaseUrl"))) {
            const QJsonValue v = body.value(QLatin1String("gatewayBaseUrl"));
            // Null, or any other non-string, removes the override and brings back the gateway's
            // own address.
            m_state.gatewayBaseUrl = v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
        }
        if (body.contains(QLatin1String("scale"))) {
            const QJsonValue v = body.value(QLatin1String("scale"));
            // Null is the way to ask for the key to be left out, because JSON cannot express
            // Undefined.
            m_state.scale = v.isNull() ? QJsonValue(QJsonValue::Undefined) : v;
        }
        if (body.contains(QLatin1String("hasData")))
            m_state.configHasData = body.value(QLatin1String("hasData")).toBool(true);
        // Affects addresses signed from now on; those already handed out keep their expiry. A
        // value that is not a number counts as 600.
        if (body.contains(QLatin1String("ttlSec")))
            m_state.ttlSec = qint64(body.value(QLatin1String("ttlSec")).toDouble(600));
        if (body.contains(QLatin1String("avatarTtlSec")))
            m_state.avatarTtlSec = qint64(body.value(QLatin1String("avatarTtlSec")).toDouble(86400));
        return done;
    });
    ctx.control.post(QStringLiteral("/_sim/thumbs/fault"), [this, done](const HttpRequest &request) {
        QString error;
        // A description that does not parse changes nothing and returns the parser's reason to the
        // test.
        const auto fault = PictureFault::fromJson(bodyJson(request), &error);
        if (!fault)
            return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
        m_state.faults.append(*fault);
        return done;
    });
    ctx.control.post(QStringLiteral("/_sim/thumbs/faults/clear"), [this, done](const HttpRequest &) {
        m_state.faults.clear();
        return done;
    });
    ctx.control.post(QStringLiteral("/_sim/thumbs/maintenance"), [this, done](const HttpRequest &request) {
        const QJsonObject body = bodyJson(request);
        Device *d = m_world->device(qint64(body.value(QLatin1String("sbid")).toDouble()));
        if (!d)
            return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no such phone")}};
        // Leaving out "on" switches maintenance on; ending it takes an explicit false. While it is
        // set, both signing endpoints refuse the phone.
        d->underMaintenance = body.value(QLatin1String("on")).toBool(true);
        return done;
    });
    ctx.control.post(QStringLiteral("/_sim/thumbs/live/fault"), [this, done](const HttpRequest &request) {
        QString error;
        const auto fault = LiveFault::fromJson(bodyJson(request), &error);
        if (!fault)
            return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
        // Live faults have their own list, so clearing picture faults leaves them alone, and the
        // reverse.
        m_state.live.faults.append(*fault);
        return done;
    });
    ctx.control.post(QStringLiteral("/_sim/thumbs/live/faults/clear"), [this, done](const HttpRequest &) {
        m_state.live.faults.clear();
        return done;
    });
    ctx.control.post(QStringLiteral("/_sim/thumbs/live/config"), [this, done](const HttpRequest &request) {
        const QJsonObject body = bodyJson(request);
        // Kept between 1 and 60: 0 becomes 1 and 120 becomes 60, while a value that is not a whole
        // number counts as 15.
        if (body.contains(QLatin1String("fps")))
            m_state.live.fps = qBound(1, body.value(QLatin1String("fps")).toInt(15), 60);
        if (body.contains(QLatin1String("sbid"))) {
            const qint64 sbid = qint64(body.value(QLatin1String("sbid")).toDouble());
            const QSize size(body.value(QLatin1String("width")).toInt(),
                             body.value(QLatin1String("height")).toInt());
            // Both sides must lie between 1 and 16384. Anything else removes the phone's fixed
            // size, so sending sbid alone, where width and height read as 0, is the way to undo an
            // override.
            if (size.width() > 0 && size.height() > 0 && size.width() <= 16384 && size.height() <= 16384)
                m_state.live.fixedSizes.insert(sbid, size);
            else
                m_state.live.fixedSizes.remove(sbid);
        }
        return done;
    });
    ctx.control.get(QStringLiteral("/_sim/thumbs/live/stats"),
                    [this](const HttpRequest &) { return m_state.live.statsJson(); });
    ctx.control.post(QStringLiteral("/_sim/thumbs/live/stats/clear"), [this, done](const HttpRequest &) {
        m_state.live.clearStats();
        return done;
    });
    ctx.control.get(QStringLiteral("/_sim/thumbs/stats"), [this](const HttpRequest &) { return m_state.statsJson(); });
    ctx.control.post(QStringLiteral("/_sim/thumbs/stats/clear"), [this, done](const HttpRequest &) {
        // The peak restarts from the requests still open, not from zero: with three in flight it
        // becomes 3, as a lower peak would already be untrue.
        m_state.maxInFlight = m_state.inFlight;
        m_state.refused = 0;
        m_state.arrivals.clear();
        return done;
    });
}
} // namespace

// Has to stay in this source file, since the class sits in an unnamed namespace and cannot be
// named elsewhere.
SIM_REGISTER_MODULE(ThumbsModule)

/*
 * Serves still and live phone pictures over HTTP, with a second listener for TLS. Both servers
 * call handle, which checks route, method, signature and phone in that order, then passes the
 * request to LiveStream or PictureReply. Faults and counters live in the ThumbState, which must
 * outlive the gateway, as must the World.
 */
#include "thumbs/ThumbGateway.h"

#include "thumbs/PhoneScreen.h"
#include "thumbs/PictureReply.h"
#include "world/World.h"

#include <QRegularExpression>

ThumbGateway::ThumbGateway(ThumbState &state, World &world, QObject *parent)
    : QObject(parent), m_state(state), m_world(world),
      m_server(new HttpServer([this](const HttpRequest &r, const ResponderPtr &p) { handle(r, p); }, this))
{
}

bool ThumbGateway::listen(const QHostAddress &host)
{
    // Port 0 lets the system pick a free port, so callers learn it from port().
    return m_server->listen(host, 0);
}

bool ThumbGateway::listenTls(const QHostAddress &host, const QSslConfiguration &tls)
{
    m_tlsServer = new HttpServer([this](const HttpRequest &r, const ResponderPtr &p) { handle(r, p); }, this);
    return m_tlsServer->listen(host, 0, tls);
}

void ThumbGateway::handle(const HttpRequest &request, const ResponderPtr &responder)
{
    // At most 12 digits fit a qint64 with room to spare, so the conversion below needs no check.
    static const QRegularExpression route(QStringLiteral("^/(phone-snapshot|stream)/([0-9]{1,12})$"));
    const auto match = route.match(request.path);
    // Every request for a live stream counts, routed or not, so tests see what went on the wire.
    const bool live = request.path.startsWith(QLatin1String("/stream/"));
    if (live)
        LiveStream::noteRequest(m_state.live, request, responder);
    if (!match.hasMatch()) {
        responder->send(HttpReply::text("not found", 404));
        return;
    }
    if (request.method != QLatin1String("GET")) {
        responder->send(HttpReply::text("method not allowed", 405));
        return;
    }
    const QString sbidText = match.captured(2);
    const qint64 sbid = sbidText.toLongLong();
    const QString scale = request.queryValue(QStringLiteral("scale"));
    // Uses the id and scale as sent, before conversion, so the signer must have used the same
    // text, such as subject "7" with "scale=15".
    if (!m_state.signer.verify(QStringLiteral("thumb"), sbidText, QStringLiteral("scale=") + scale,
                               request.queryValue(QStringLiteral("exp")), request.queryValue(QStringLiteral("sig")))) {
        ++m_state.refused;
        responder->send(HttpReply::text("signature missing, wrong or expired", 403));
        return;
    }
    if (!m_world.device(sbid)) {
        responder->send(HttpReply::text("no such phone", 404));
        return;
    }
    if (live) {
        LiveStream::serve(m_state.live, m_world, sbid, PhoneScreen::scaledSize(scale.toInt()), responder);
        return;
    }
    // Only stills that passed every check are listed, not streams or refused requests.
    m_state.arrivals.append(sbid);
    PictureReply::answer(m_state, m_world, QStringLiteral("gateway"), sbid,
                         PhoneScreen::scaledSize(scale.toInt()), responder);
}

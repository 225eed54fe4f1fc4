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
    return m_server->listen(host, 0);
}

void ThumbGateway::handle(const HttpRequest &request, const ResponderPtr &responder)
{
    static const QRegularExpression route(QStringLiteral("^/(phone-snapshot|stream)/([0-9]{1,12})$"));
    const auto match = route.match(request.path);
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
    if (match.captured(1) == QLatin1String("stream")) {
        // The live MJPEG thumbnail is served here (multipart/x-mixed-replace frames of the same
        // screen) once the live-thumbnail stage exists; until then it is plainly not there.
        responder->send(HttpReply::text("live thumbnails are not served yet", 501));
        return;
    }
    m_state.arrivals.append(sbid);
    PictureReply::answer(m_state, m_world, QStringLiteral("gateway"), sbid,
                         PhoneScreen::scaledSize(scale.toInt()), responder);
}

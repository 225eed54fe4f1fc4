#include "core/SimContext.h"
#include "core/SimModule.h"
#include "http/HttpServer.h"

#include <cstdio>

// A second HTTPS origin on its own port (same certificate): where a redirect fault sends the
// client. Every request that reaches it is logged with its path under "@other" (a client that
// follows a redirect elsewhere shows up there) and answered like a willing server.
class OtherOriginModule : public SimModule
{
public:
    void install(SimContext &context) override
    {
        RequestLog *log = &context.log;
        auto *server = new HttpServer(
            [log](const HttpRequest &request, const ResponderPtr &responder) {
                log->record(request, QStringLiteral("@other") + request.path);
                responder->send(HttpReply::json({{QStringLiteral("ok"), true},
                                                 {QStringLiteral("data"),
                                                  QJsonObject{{QStringLiteral("token"), QStringLiteral("other")},
                                                              {QStringLiteral("username"), QStringLiteral("other")}}}}));
            },
            context.owner);
        if (!server->listen(context.options.host, 0, context.tls)) {
            std::fprintf(stderr, "zelqora-sim: other origin cannot listen: %s\n", qPrintable(server->errorString()));
            return;
        }
        const QString host = context.options.host.toString();
        context.ready.insert(QStringLiteral("otherOrigin"), QStringLiteral("https://%1:%2").arg(host).arg(server->port()));
    }
};
SIM_REGISTER_MODULE(OtherOriginModule)

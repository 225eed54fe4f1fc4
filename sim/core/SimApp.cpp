/*
 * Runs two servers over shared state: a TLS business server whose requests are logged, counted and
 * possibly altered by a fault before they reach the routes, and a plain control server that reads
 * and changes that state. start() must go in order, as each step uses the one before: state
 * folder, certificate, listening servers, ready information, then the modules, which receive all
 * of it through one context. Both servers call back into this object, and callbacks that may
 * outlive it hold a QPointer.
 */
#include "core/SimApp.h"

#include <QPointer>

#include "core/Certificate.h"
#include "core/HostileReply.h"
#include "http/HttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>
#include <unistd.h>

namespace {
const QString kApiPrefix = QStringLiteral("/backend/");

QString hostText(const QHostAddress &host)
{
    // An IPv6 address needs brackets in a URL, or its colons would run into the one before the
    // port: "::1" becomes "[::1]".
    return host.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                                                            : host.toString();
}
} // namespace

SimApp::SimApp(SimOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_world(m_options.devices),
      m_traceRequests(::isatty(STDERR_FILENO) == 1) // a person watching a terminal; tests read the log instead
{
}

SimApp::~SimApp()
{
    // Modules may hold objects parented to this app; let them go before the state they refer to.
    m_modules.clear();
}

bool SimApp::start(QString *error)
{
    // Without a configured folder the state lives in a QTemporaryDir, which deletes the folder
    // when m_tempDir is destroyed. Sessions are not kept in that case.
    if (m_options.stateDir.isEmpty()) {
        m_tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zelqora-sim-XXXXXX"));
        if (!m_tempDir->isValid()) {
            *error = QStringLiteral("cannot create a temporary folder: ") + m_tempDir->errorString();
            return false;
        }
        m_stateDir = m_tempDir->path();
    } else {
        m_stateDir = QDir(m_options.stateDir).absolutePath();
        if (!QDir().mkpath(m_stateDir)) {
            *error = QStringLiteral("cannot create ") + m_stateDir;
            return false;
        }
        // A kept state folder keeps the signed-in sessions too, as a restarted server would.
        m_world.keepSessionsIn(QDir(m_stateDir).filePath(QStringLiteral("sessions.json")));
    }

    QString certPath = m_options.certFile;
    QString keyPath = m_options.keyFile;
    // A kept state folder keeps its certificate: a client still running trusts a restarted sim.
    const bool reuse = certPath.isEmpty() && !m_options.stateDir.isEmpty() &&
                       Certificate::reusable(m_stateDir, &certPath, &keyPath);
    if (certPath.isEmpty() && !reuse && !Certificate::generate(m_stateDir, &certPath, &keyPath, error))
        return false;
    const std::optional<QSslConfiguration> tls = Certificate::serverConfiguration(certPath, keyPath, error);
    if (!tls)
        return false;

    m_apiServer = new HttpServer([this](const HttpRequest &r, const ResponderPtr &p) { handleApi(r, p); }, this);
    if (!m_apiServer->listen(m_options.host, m_options.port, tls)) {
        *error = QStringLiteral("business server cannot listen: ") + m_apiServer->errorString();
        return false;
    }
    m_controlServer = new HttpServer([this](const HttpRequest &r, const ResponderPtr &p) { handleControl(r, p); }, this);
    // No TLS configuration is passed here, which is why the control address below is an http one.
    if (!m_controlServer->listen(m_options.host, m_options.controlPort)) {
        *error = QStringLiteral("control port cannot listen: ") + m_controlServer->errorString();
        return false;
    }

    const QString host = hostText(m_options.host);
    // Built after both servers listen because the ports are read from them. answerHostile() later
    // takes the "api" address from here.
    m_ready = QJsonObject{
        {QStringLiteral("ready"), true},
        {QStringLiteral("api"), QStringLiteral("https://%1:%2/backend").arg(host).arg(m_apiServer->port())},
        {QStringLiteral("control"), QStringLiteral("http://%1:%2").arg(host).arg(m_controlServer->port())},
        {QStringLiteral("ca"), QFileInfo(certPath).absoluteFilePath()},
    };

    installControlRoutes();
    // The context has to exist before the first install(), and the modules share this one
    // instance.
    m_context.reset(new SimContext{m_api, m_control, m_world, m_log, m_faults, m_ready, m_options, *tls,
                                   m_stateDir, this});
    for (const SimModuleRegistry::Entry &entry : SimModuleRegistry::entries()) {
        m_modules.push_back(entry.factory());
        m_modules.back()->install(*m_context);
    }
    return true;
}

void SimApp::resetAll()
{
    m_world.reset();
    m_faults.clear();
    m_log.clear();
    // The peaks restart from the requests still open, not from zero. m_inFlight itself is kept
    // because those requests will still count themselves down when they finish.
    m_maxInFlight = m_inFlight;
    m_hugeWritten = 0;
    // The modules come last, when the world, faults and log have already been emptied.
    for (const auto &module : m_modules)
        module->reset();
}

void SimApp::answerHostile(const Fault &fault, const HttpRequest &request, const ResponderPtr &responder)
{
    // FaultTable::add() refuses combinations of these kinds, so the order of the branches does not
    // decide between them. The last branch is left with the redirects "other" and "same".
    if (fault.hugeBytes > 0) {
        HostileReply::huge(responder, fault.hugeBytes, fault.contentLength,
                           [self = QPointer<SimApp>(this)](qint64 n) {
                               // The stream runs on after this call returns, so the app may be
                               // gone when a piece is reported.
                               if (self)
                                   self->m_hugeWritten += n;
                           });
    } else if (fault.trickleMs > 0) {
        HostileReply::trickle(responder, fault.body.value_or(QByteArrayLiteral(R"({"ok":true})")), fault.trickleMs);
    } else if (!fault.gzip.isEmpty()) {
        HostileReply::gzipped(responder, fault.gzip, fault.status.value_or(200), fault.contentType,
                              fault.body.value_or(QByteArray()));
    } else if (fault.redirect == QLatin1String("to")) {
        HostileReply::redirect(responder, fault.location);
    } else {
        // The same request target on another origin (the trap server) or on this one.
        QString origin = m_ready.value(fault.redirect == QLatin1String("other") ? QStringLiteral("otherOrigin")
                                                                                : QStringLiteral("api"))
                             .toString();
        if (origin.endsWith(QLatin1String("/backend")))
            origin.chop(8);
        HostileReply::redirect(responder, origin.toUtf8() + request.target);
    }
}

void SimApp::handleApi(const HttpRequest &request, const ResponderPtr &responder)
{
    // Requests outside the prefix are answered before the log, the counters and the faults, and
    // leave no trace in them.
    if (!request.path.startsWith(kApiPrefix)) {
        responder->send(HttpReply::text("not found\n", 404));
        return;
    }
    // Now in the form FaultTable stores and the business routes use: "/backend/client/login"
    // becomes "client/login".
    const QString path = request.path.mid(kApiPrefix.size());
    m_log.record(request, path);
    // Two overlapping requests to one path bring the count and the peak to 2; when both have
    // finished the count is 0 and the peak still 2.
    const int now = ++m_inFlight[path];
    m_maxInFlight[path] = qMax(m_maxInFlight.value(path), now);
    // Set before the branches below, so that dropped and faulted requests are covered as well as
    // routed ones. The callback owns a copy of the path, since it runs after this function's
    // locals are gone.
    responder->setOnFinished([self = QPointer<SimApp>(this), path] {
        if (self && self->m_inFlight.value(path) > 0)
            --self->m_inFlight[path];
    });
    if (m_traceRequests)
        std::fprintf(stderr, "zelqora-sim: %s /backend/%s\n", qPrintable(request.method), qPrintable(path));

    // Taking the fault uses up one of its "times". It happens after logging, so a request that
    // gets a canned reply or none still shows in the log.
    if (const std::optional<Fault> fault = m_faults.take(path, request.fields)) {
        if (fault->drop) {
            responder->dropAfter(fault->delayMs);
            return;
        }
        if (fault->isHostile()) {
            answerHostile(*fault, request, responder);
            return;
        }
        if (fault->replacesReply()) {
            HttpReply reply;
            // Either half may be missing: a body alone goes out with 200, a status alone with an
            // empty body.
            reply.status = fault->status.value_or(200);
            reply.body = fault->body.value_or(QByteArray());
            reply.contentType = fault->contentType;
            responder->sendAfter(fault->delayMs, reply);
            return;
        }
        // No return here: the request goes on to its normal route. A fault that sets neither a
        // reply nor a delay passes through this way too, and is still counted as used.
        responder->setAnswerDelay(fault->delayMs); // the real answer, late
    }

    // For Handled nothing is sent here, as the route's handler has the responder and answers
    // itself.
    switch (m_api.dispatch(request, path, responder)) {
    case Router::Match::Handled:
        break;
    case Router::Match::WrongMethod:
        responder->send(HttpReply::json({{QStringLiteral("ok"), false}, {QStringLiteral("code"), 405},
                                         {QStringLiteral("msg"), QStringLiteral("请求方法不支持")}},
                                        405));
        break;
    case Router::Match::Missing:
        responder->send(Router::unknownPath());
        break;
    }
}

void SimApp::handleControl(const HttpRequest &request, const ResponderPtr &responder)
{
    // Control routes are registered with their absolute paths, so the path is used uncut. These
    // requests are neither logged nor subject to faults.
    switch (m_control.dispatch(request, request.path, responder)) {
    case Router::Match::Handled:
        break;
    case Router::Match::WrongMethod:
        responder->send(HttpReply::json({{QStringLiteral("ok"), false},
                                         {QStringLiteral("error"), QStringLiteral("wrong method")}},
                                        405));
        break;
    case Router::Match::Missing:
        responder->send(HttpReply::json({{QStringLiteral("ok"), false},
                                         {QStringLiteral("error"), QStringLiteral("no such control endpoint")}},
                                        404));
        break;
    }
}

void SimApp::installControlRoutes()
{
    // Captured by copy in the handlers below, which run long after this local is gone.
    const QJsonObject ok{{QStringLiteral("ok"), true}};
    m_control.get(QStringLiteral("/_sim/log"), [this](const HttpRequest &) {
        return QJsonObject{{QStringLiteral("requests"), m_log.toJson()}};
    });
    m_control.post(QStringLiteral("/_sim/log/clear"), [this, ok](const HttpRequest &) {
        m_log.clear();
        // As in resetAll(), open requests remain in the new peaks.
        m_maxInFlight = m_inFlight;
        return ok;
    });
    m_control.get(QStringLiteral("/_sim/inflight"), [this](const HttpRequest &) {
        QJsonObject paths;
        // Walks the peaks rather than the current counts, and value() gives 0 for a path without a
        // count.
        for (auto it = m_maxInFlight.cbegin(); it != m_maxInFlight.cend(); ++it)
            paths.insert(it.key(), QJsonObject{{QStringLiteral("now"), m_inFlight.value(it.key())},
                                               {QStringLiteral("max"), it.value()}});
        return QJsonObject{{QStringLiteral("paths"), paths}};
    });
    m_control.get(QStringLiteral("/_sim/hostile"), [this](const HttpRequest &) {
        // JSON numbers are doubles, which hold whole byte counts exactly up to 2^53.
        return QJsonObject{{QStringLiteral("hugeWritten"), double(m_hugeWritten)}};
    });
    // Registered through handle() because a JsonHandler cannot choose the status, and a bad
    // definition has to be answered with 400.
    m_control.handle(QStringLiteral("POST"), QStringLiteral("/_sim/fault"),
                     [this, ok](const HttpRequest &request, const ResponderPtr &responder) {
                         QJsonParseError parseError;
                         const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
                         QString error;
                         // Text that does not parse leaves an empty document, so this test covers
                         // broken JSON as well as arrays. Either way, and when add() refuses the
                         // definition, a filled `error` is what selects the 400 reply below.
                         if (!doc.isObject())
                             error = QStringLiteral("the body must be a JSON object");
                         else
                             m_faults.add(doc.object(), &error);
                         responder->send(error.isEmpty()
                                             ? HttpReply::json(ok)
                                             : HttpReply::json({{QStringLiteral("ok"), false},
                                                                {QStringLiteral("error"), error}},
                                                               400));
                     });
    m_control.post(QStringLiteral("/_sim/faults/clear"), [this, ok](const HttpRequest &) {
        m_faults.clear();
        return ok;
    });
    m_control.post(QStringLiteral("/_sim/reset"), [this, ok](const HttpRequest &) {
        resetAll();
        return ok;
    });
}

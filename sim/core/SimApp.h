#pragma once

#include "core/FaultTable.h"
#include "core/RequestLog.h"
#include "core/Router.h"
#include "core/SimContext.h"
#include "core/SimModule.h"
#include "core/SimOptions.h"
#include "world/World.h"

#include <QHash>
#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class HttpServer;

// The whole stand-in: servers, shared state and the installed modules.
class SimApp : public QObject
{
    Q_OBJECT
public:
    explicit SimApp(SimOptions options, QObject *parent = nullptr);
    ~SimApp() override;

    // Prepares the certificate, listens, installs every module; false with `error` set on failure.
    bool start(QString *error);
    QJsonObject readyLine() const { return m_ready; }

    void resetAll(); // the seeded world again, faults and log cleared, every module reset

private:
    void handleApi(const HttpRequest &request, const ResponderPtr &responder);
    void answerHostile(const Fault &fault, const HttpRequest &request, const ResponderPtr &responder);
    void handleControl(const HttpRequest &request, const ResponderPtr &responder);
    void installControlRoutes();

    SimOptions m_options;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_stateDir;
    World m_world;
    bool m_traceRequests;
    RequestLog m_log;
    FaultTable m_faults;
    qint64 m_hugeWritten = 0; // body bytes of "hugeBytes" replies written since the last reset
    Router m_api;
    Router m_control;
    QJsonObject m_ready;
    // Requests being answered per path, and the most at once since the log was last cleared.
    QHash<QString, int> m_inFlight;
    QHash<QString, int> m_maxInFlight;
    HttpServer *m_apiServer = nullptr;
    HttpServer *m_controlServer = nullptr;
    std::unique_ptr<SimContext> m_context;
    std::vector<std::unique_ptr<SimModule>> m_modules;
};

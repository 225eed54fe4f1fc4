#pragma once

#include "core/FaultTable.h"
#include "core/RequestLog.h"
#include "core/Router.h"
#include "core/SimOptions.h"
#include "world/World.h"

#include <QJsonObject>
#include <QSslConfiguration>

// What a module gets in install(): everything shared by the stand-in. Keep references, never copies.
class SimContext
{
public:
    Router &api;      // business endpoints, paths relative to "/backend" ("client/login")
    Router &control;  // control port endpoints, absolute paths ("/_sim/<module>/...")
    World &world;     // the shared seeded world
    RequestLog &log;  // business requests (recorded by the front before routing)
    FaultTable &faults;
    QJsonObject &ready; // the ready line; add your own addresses ("mediaWs", "thumbs", ...)
    const SimOptions &options;
    QSslConfiguration tls; // the served certificate and key, for modules with TLS servers of their own
    QString stateDir;      // writable folder for files a module keeps (removed at exit when temporary)
    QObject *owner;        // parent for the QObjects a module creates (servers, timers)
};

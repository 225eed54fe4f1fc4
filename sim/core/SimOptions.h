#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

// The command line of zelqora-sim.
struct SimOptions
{
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 0;        // business server (HTTPS); 0 = chosen by the system
    quint16 controlPort = 0; // control port (plain HTTP)
    int devices = 300;       // phones in the list of the customer "demo"
    QString certFile;        // PEM certificate and key to serve instead of a generated pair
    QString keyFile;
    QString stateDir;        // where generated files go; a temporary folder when empty
    bool help = false;       // --help / -h: print usage and exit

    // false with `error` set on a bad command line.
    bool parse(const QStringList &arguments, QString *error);
    static QString usage();

    static constexpr int MaxDevices = 10000;
};

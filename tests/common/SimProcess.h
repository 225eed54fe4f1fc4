#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QNetworkAccessManager;

// Starts zelqora-sim on loopback (every port chosen by the system) for one test, and talks to its
// plain-HTTP control port: request log, fault switches, world reset and inspection.
// All calls are synchronous (they spin a local event loop) and must be made outside coroutines.
class SimProcess
{
public:
    explicit SimProcess(QStringList extraArgs = {});
    ~SimProcess(); // kills the process

    // Starts the process and waits for its ready line; false (with errorText()) on failure.
    bool start(int timeoutMs = 15000);
    QString errorText() const { return m_error; }

    QString apiBase() const;   // "https://127.0.0.1:PORT/backend"
    QString caFile() const;    // PEM of the certificate the sim serves; trust it via ZELQORA_CA_FILE
    QJsonObject ready() const { return m_ready; } // the whole ready line, for later stages' addresses

    // Sets ZELQORA_CA_FILE (and the role addresses) in this process's environment so that a
    // QvApi built afterwards trusts the sim.
    void exportEnvironment() const;

    // Control port. A failed or refused call warns and leaves its reason in errorText().
    QJsonArray log();                 // every request since start or the last clearLog()
    void clearLog();
    void setFault(const QJsonObject &fault); // see sim/README.md
    void clearFaults();
    void reset();                     // the seeded world again, faults and log cleared
    // Lets every ticket of the account expire at the server; the number of sessions ended.
    int expireSessions(const QString &account);
    QJsonObject control(const QString &method, const QString &path, const QJsonObject &body = {});

private:
    QStringList m_args;
    QProcess m_proc;
    QJsonObject m_ready;
    QString m_error;
    std::unique_ptr<QNetworkAccessManager> m_nam; // for the control port, made on first use
};

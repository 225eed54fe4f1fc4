/*
 * Launches the simulator as a child process, reads the one JSON line it prints, and takes the
 * addresses for later requests from that object. A successful start() must therefore come before
 * control() and signIn(), and before the QvApi is made, because start() also sets the certificate
 * path in the environment. Both calls block their caller but run an event loop, so the benchmark's
 * own timers and sockets stay active meanwhile.
 */
#pragma once

// Shared by the touch and reconnect benchmarks (header only): zelqora-sim on loopback, its control
// port, and signing in to it.

#include "api/QvApi.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

namespace SimKit {

class Sim
{
public:
    ~Sim()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            // Asked to end first and killed only after 5 s; the last wait collects a killed
            // process before QProcess itself is destroyed.
            if (!m_proc.waitForFinished(5000))
                m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }

    bool start(const QString &binary, QString *error)
    {
        m_proc.setProgram(binary);
        // Port 0 lets the system choose, so the real addresses are known only from the ready line.
        m_proc.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-port"), QStringLiteral("0")});
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.start();
        if (!m_proc.waitForStarted(5000)) {
            *error = QStringLiteral("zelqora-sim did not start: ") + m_proc.errorString();
            return false;
        }
        QByteArray out;
        const QDeadlineTimer deadline(20000);
        // The line may arrive in pieces. Waiting in 200 ms slices lets the loop notice an early
        // exit or the 20 s deadline.
        while (!out.contains('\n') && !deadline.hasExpired() && m_proc.state() == QProcess::Running) {
            m_proc.waitForReadyRead(200);
            out += m_proc.readAllStandardOutput();
        }
        // Text that does not parse as an object leaves m_ready empty, so the mediaWs check also
        // catches a timeout.
        m_ready = QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
        if (!m_ready.value(QStringLiteral("mediaWs")).isString()) {
            *error = QStringLiteral("zelqora-sim has no media gateway in its ready line");
            return false;
        }
        // Trust its certificate before any client is made.
        qputenv("ZELQORA_CA_FILE", m_ready.value(QStringLiteral("ca")).toString().toLocal8Bit());
        return true;
    }

    QString apiBase() const { return m_ready.value(QStringLiteral("api")).toString(); }
    QJsonObject ready() const { return m_ready; }

    // Any method but GET is sent as a POST, and GET ignores the body. A reply that is not a JSON
    // object comes back empty, so callers then read defaults such as 0 or an empty array.
    QJsonObject control(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest req(QUrl(m_ready.value(QStringLiteral("control")).toString() + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = method == "GET" ? m_nam.get(req) : m_nam.post(req, QJsonDocument(body).toJson());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject out = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return out;
    }

    std::optional<Ticket> signIn(QvApi &api, const QString &user, const QString &password)
    {
        try {
            return QCoro::waitFor(api.loginPersonal(apiBase(), user, password));
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

private:
    QProcess m_proc;
    QJsonObject m_ready;
    QNetworkAccessManager m_nam;
};

inline QString defaultBinary()
{
    // Relative to the running executable, not the working directory; needs the application object
    // to exist.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/zelqora-sim"));
}

} // namespace SimKit

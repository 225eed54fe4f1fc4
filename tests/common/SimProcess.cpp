/*
 * Runs the zelqora-sim executable as a child process and drives it over HTTP. start() launches it
 * and blocks until its first output line, a JSON object, has arrived; that object is kept in
 * m_ready and supplies the addresses for apiBase(), caFile() and control(). The log, fault, reset
 * and session calls each send one request through control() and wait for its answer, so they need
 * a start() that succeeded.
 */
#include "SimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

#ifndef ZELQORA_SIM_BIN
#error "ZELQORA_SIM_BIN must name the zelqora-sim executable"
#endif

namespace {
// Qt aborts a control request after this long without data moving; that finishes the reply too,
// and so ends the wait in control().
constexpr int kControlTimeoutMs = 10000;
}

SimProcess::SimProcess(QStringList extraArgs) : m_args(std::move(extraArgs)) {}

SimProcess::~SimProcess()
{
    if (m_proc.state() == QProcess::NotRunning)
        return;
    // SIGTERM first: the sim then removes its temporary folder (generated key included).
    m_proc.terminate();
    if (!m_proc.waitForFinished(5000)) {
        m_proc.kill();
        m_proc.waitForFinished(2000);
    }
}

bool SimProcess::start(int timeoutMs)
{
    m_error.clear();
    // Emptied first so that after a failed start control() finds no address and refuses, instead
    // of using one from an earlier run.
    m_ready = {};
    // Port 0 lets the system pick a free port, so sims can run side by side; the real addresses
    // come back in the ready line.
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--control-port"),
                     QStringLiteral("0")};
    args += m_args;
    m_proc.setProgram(QString::fromUtf8(ZELQORA_SIM_BIN));
    m_proc.setArguments(args);
    // The sim's stderr (one line per request, errors) lands in the test's output, where a failing
    // test's story can be read.
    m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // A test killed at its time-out must not leave a sim behind holding ports and files.
    m_proc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_proc.start();
    if (!m_proc.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("zelqora-sim did not start: ") + m_proc.errorString();
        return false;
    }
    // The ready line gets the full time again after the launch, so start() can take up to about
    // twice timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
    while (!out.contains('\n')) {
        if (deadline.hasExpired() || m_proc.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("zelqora-sim gave no ready line (its stderr is above)");
            return false;
        }
        // Slices of at most 200 ms bring the loop back to its checks soon. The output is gathered
        // because the line may arrive in pieces.
        m_proc.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
        out += m_proc.readAllStandardOutput();
    }
    const QJsonDocument doc = QJsonDocument::fromJson(out.left(out.indexOf('\n')));
    if (!doc.isObject() || !doc.object().value(QStringLiteral("ready")).toBool()) {
        m_error = QStringLiteral("zelqora-sim ready line unreadable: ") + QString::fromUtf8(out);
        return false;
    }
    m_ready = doc.object();
    return true;
}

QString SimProcess::apiBase() const
{
    return m_ready.value(QStringLiteral("api")).toString();
}

QString SimProcess::caFile() const
{
    return m_ready.value(QStringLiteral("ca")).toString();
}

void SimProcess::exportEnvironment() const
{
    qputenv("ZELQORA_CA_FILE", caFile().toLocal8Bit());
    qputenv("ZELQORA_API_PERSONAL", apiBase().toUtf8());
    qputenv("ZELQORA_API_STAFF", apiBase().toUtf8());
}

QJsonArray SimProcess::log()
{
    // A failed call gives an empty array as well, the same as a log without requests.
    return control(QStringLiteral("GET"), QStringLiteral("/_sim/log")).value(QStringLiteral("requests")).toArray();
}

void SimProcess::clearLog()
{
    control(QStringLiteral("POST"), QStringLiteral("/_sim/log/clear"));
}

void SimProcess::setFault(const QJsonObject &fault)
{
    control(QStringLiteral("POST"), QStringLiteral("/_sim/fault"), fault);
}

void SimProcess::clearFaults()
{
    control(QStringLiteral("POST"), QStringLiteral("/_sim/faults/clear"));
}

void SimProcess::reset()
{
    control(QStringLiteral("POST"), QStringLiteral("/_sim/reset"));
}

int SimProcess::expireSessions(const QString &account)
{
    const QJsonObject answer =
        control(QStringLiteral("POST"), QStringLiteral("/_sim/sessions/expire"), {{QStringLiteral("account"), account}});
    // -1 stands for a failed or refused call, which keeps 0 free for an account that had no
    // session to end.
    return answer.value(QLatin1String("ok")).toBool() ? answer.value(QLatin1String("ended")).toInt() : -1;
}

// Makes Qt's asynchronous request a blocking call by running a local event loop, so the thread's
// other events are handled meanwhile. A refusal's JSON body is returned like any answer, so
// callers must look at its fields. A later success leaves m_error as it was.
QJsonObject SimProcess::control(const QString &method, const QString &path, const QJsonObject &body)
{
    const QString base = m_ready.value(QStringLiteral("control")).toString();
    if (base.isEmpty()) {
        m_error = QStringLiteral("zelqora-sim is not running");
        qWarning("SimProcess: %s", qPrintable(m_error));
        return {};
    }
    if (!m_nam)
        m_nam = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(QUrl(base + path));
    request.setTransferTimeout(kControlTimeoutMs);
    QNetworkReply *reply = nullptr;
    if (method == QLatin1String("GET")) {
        reply = m_nam->get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = m_nam->sendCustomRequest(request, method.toLatin1(), QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A quit() before exec() is lost, so a reply that has already finished must not enter the
    // loop.
    if (!reply->isFinished())
        loop.exec();
    const QByteArray data = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError netError = reply->error();
    const QString netText = reply->errorString();
    reply->deleteLater();
    const QJsonObject answer = QJsonDocument::fromJson(data).object();
    // Qt reports HTTP error statuses as network errors too, so status 0 singles out calls that got
    // no HTTP answer. A refused connection lands here; a 404 has an error and status 404, and goes
    // to the next branch.
    if (netError != QNetworkReply::NoError && status == 0) {
        m_error = QStringLiteral("control %1 %2 failed: %3").arg(method, path, netText);
        qWarning("SimProcess: %s", qPrintable(m_error));
    } else if (status >= 400) {
        m_error = QStringLiteral("control %1 %2 refused (%3): %4")
                      .arg(method, path, QString::number(status), QString::fromUtf8(data));
        qWarning("SimProcess: %s", qPrintable(m_error));
    }
    return answer;
}

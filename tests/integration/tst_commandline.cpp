// The developer programs' command lines: help without a display, and a stand-in restarted on the
// same state folder serving the certificate its clients already trust and the sessions it handed out.
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifndef ZELQORA_CASTVIEW_BIN
#error "the tests' build adds ZELQORA_CASTVIEW_BIN to this test"
#endif

namespace {
// The outcome of one child process. exitCode stays -1 unless the program ended normally, so a
// timeout or a crash can never pass for the 0 or 2 the tests expect.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program as from a terminal without any display.
Run runBare(const QString &program, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited platform setting such as offscreen would let a program that opens a GUI
    // connection for its help text pass unnoticed, so that variable goes along with the two
    // display names.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(20000)) {
        // The second wait reaps the killed child before the QProcess is destroyed. Its output is
        // not collected, so a caller sees only the fixed error text and exit code -1.
        p.kill();
        p.waitForFinished(2000);
        r.err = QStringLiteral("timed out");
        return r;
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is mapped to -1
    // first.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Returns an empty array for a file that cannot be opened, the same as for an empty file. Callers
// that compare contents therefore first check that they got something.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The TLS error of one request to the sim when only `ca` is trusted; empty when it went through.
QString requestTrusting(const QString &apiBase, const QByteArray &ca)
{
    // A manager of its own for each call means no connection is reused from an earlier request, so
    // each check goes through its own handshake with the server.
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(apiBase + QStringLiteral("/client/login")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the whole list of authorities, where addCaCertificates() would extend it. The
    // system's roots therefore cannot make a wrong certificate pass.
    tls.setCaCertificates(QSslCertificate::fromData(ca, QSsl::Pem));
    request.setSslConfiguration(tls);
    QStringList errors;
    QNetworkReply *reply = nam.get(request);
    // The handler only records. As nobody calls ignoreSslErrors(), Qt then fails the request. HTTP
    // errors are not recorded, so a GET the login path may refuse still counts as having gone
    // through.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError> &list) {
        for (const QSslError &e : list)
            errors << e.errorString();
    });
    // The reply makes progress only while events are processed, so the wait polls with qWait()
    // instead of blocking, and gives up after ten seconds.
    QDeadlineTimer deadline(10000);
    while (!reply->isFinished() && !deadline.hasExpired())
        QTest::qWait(20);
    if (!reply->isFinished())
        errors << QStringLiteral("no answer");
    // The reply is deleted while the manager and the list its handler writes to still exist.
    delete reply;
    return errors.join(QStringLiteral("; "));
}
// A form POST to the sim trusting only `ca`; the reply object, empty when none came.
QJsonObject postTrusting(const QString &apiBase, const QByteArray &ca, const QString &path, const QByteArray &form,
                         const QString &token = {})
{
    QNetworkAccessManager nam;
    // The slash is added here, so callers pass paths without a leading one, such as
    // "client/login".
    QNetworkRequest request(QUrl(apiBase + QLatin1Char('/') + path));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromData(ca, QSsl::Pem));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    if (!token.isEmpty())
        request.setRawHeader("token", token.toUtf8());
    QNetworkReply *reply = nam.post(request, form);
    QDeadlineTimer deadline(10000);
    while (!reply->isFinished() && !deadline.hasExpired())
        QTest::qWait(20);
    // No answer, a refused certificate and a body that is not JSON all end as an empty object,
    // because fromJson() then yields a null document.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}

// Whether the sim behind apiBase takes the token as a live session.
bool sessionLive(const QString &apiBase, const QByteArray &ca, const QString &token)
{
    // An absent "ok" reads as false, so a request that got no usable answer looks the same as a
    // dead session. A negative result means most next to a positive one from the same sim.
    return postTrusting(apiBase, ca, QStringLiteral("checklogin.json"), {}, token).value(QLatin1String("ok")).toBool();
}
} // namespace

// Runs the real binaries and looks at them from outside: exit codes and text for the help tests,
// HTTPS requests for the state folder tests. There is no shared fixture. Each state folder test
// owns a temporary folder and keeps its SimProcess objects in separate blocks, so one is destroyed
// before the next opens the same folder.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Each row names a program, one spelling of the help option and another option that its help
    // text has to mention, which tells real usage text from a bare banner.
    void helpWithoutDisplay_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("sim --help") << QStringLiteral(ZELQORA_SIM_BIN) << "--help"
                                    << "--state-dir";
        QTest::newRow("sim -h") << QStringLiteral(ZELQORA_SIM_BIN) << "-h"
                                << "--control-port";
        QTest::newRow("castview --help") << QStringLiteral(ZELQORA_CASTVIEW_BIN) << "--help"
                                         << "--grab";
        QTest::newRow("castview -h") << QStringLiteral(ZELQORA_CASTVIEW_BIN) << "-h"
                                     << "--landscape";
    }

    void helpWithoutDisplay()
    {
        QFETCH(QString, program);
        QFETCH(QString, arg);
        QFETCH(QString, mentions);
        const Run r = runBare(program, {arg});
        QVERIFY2(r.exitCode == 0, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
        // Leaving out the first letter matches both "Usage" and "usage".
        QVERIFY2(r.out.contains(QLatin1String("sage")), qPrintable(r.out));
        QVERIFY2(r.out.contains(mentions), qPrintable(r.out));
    }

    void unknownOptionStillRefused()
    {
        // The refusal must be a normal exit with code 2. A hang or a crash would give -1 here and
        // fail the comparison.
        const Run r = runBare(QStringLiteral(ZELQORA_SIM_BIN), {QStringLiteral("--bogus")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains(QLatin1String("bogus")));
    }

    // A restarted sim on the same state folder serves the same certificate, so a client that
    // trusted the first one trusts the second; a broken leftover is replaced.
    void certificateKeptInTheStateFolder()
    {
        // Declared before the sims, so it is destroyed after them and the folder outlives every
        // process that uses it.
        QTemporaryDir state;
        QByteArray firstCa;
        {
            SimProcess sim({QStringLiteral("--state-dir"), state.path()});
            QVERIFY2(sim.start(), qPrintable(sim.errorText()));
            firstCa = readAll(sim.caFile());
            QVERIFY(!firstCa.isEmpty());
            QCOMPARE(requestTrusting(sim.apiBase(), firstCa), QString());
        }
        {
            SimProcess again({QStringLiteral("--state-dir"), state.path()});
            QVERIFY2(again.start(), qPrintable(again.errorText()));
            QCOMPARE(readAll(again.caFile()), firstCa);
            // Equal files alone would not show what the server presents, so a request that trusts
            // only the first authority has to succeed as well.
            QCOMPARE(requestTrusting(again.apiBase(), firstCa), QString());
        }
        QFile broken(state.filePath(QStringLiteral("cert.pem")));
        // Truncate leaves nothing of the old certificate behind the new text, and close() below
        // flushes it before the next sim reads the folder.
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a certificate\n");
        broken.close();
        SimProcess fresh({QStringLiteral("--state-dir"), state.path()});
        QVERIFY2(fresh.start(), qPrintable(fresh.errorText()));
        const QByteArray freshCa = readAll(fresh.caFile());
        // Starting is not enough: the new authority must differ from the first, which shows the
        // broken file was replaced by a newly made certificate.
        QVERIFY(!freshCa.isEmpty() && freshCa != firstCa);
        QCOMPARE(requestTrusting(fresh.apiBase(), freshCa), QString());
    }

    // A restarted sim on the same state folder still honours the tickets it handed out, as a real
    // server would; an expiry and a reset outlast the restart too.
    void sessionsKeptInTheStateFolder()
    {
        QTemporaryDir state;
        // Read once from the first sim and used with all four, so this test also depends on the
        // certificate surviving the restarts.
        QByteArray ca;
        QString demo;
        QString peer;
        {
            SimProcess sim({QStringLiteral("--state-dir"), state.path()});
            QVERIFY2(sim.start(), qPrintable(sim.errorText()));
            ca = readAll(sim.caFile());
            const QString api = sim.apiBase();
            // The token sits under "data" in the login answer. Any absent level turns into an
            // empty string, which the check after both sign-ins catches.
            auto signIn = [&](const char *form) {
                return postTrusting(api, ca, QStringLiteral("client/login"), form)
                    .value(QLatin1String("data")).toObject().value(QLatin1String("token")).toString();
            };
            demo = signIn("username=demo&password=demo123");
            peer = signIn("username=peer&password=peer123");
            QVERIFY(!demo.isEmpty() && !peer.isEmpty());
        }
        {
            SimProcess again({QStringLiteral("--state-dir"), state.path()});
            QVERIFY2(again.start(), qPrintable(again.errorText()));
            QVERIFY(sessionLive(again.apiBase(), ca, demo));
            QVERIFY(sessionLive(again.apiBase(), ca, peer));
            // demo signed in once, so exactly one session is expired. peer's is left alone, to be
            // checked in the next sim.
            QCOMPARE(again.expireSessions(QStringLiteral("demo")), 1);
            QVERIFY(!sessionLive(again.apiBase(), ca, demo));
        }
        {
            SimProcess third({QStringLiteral("--state-dir"), state.path()});
            QVERIFY2(third.start(), qPrintable(third.errorText()));
            QVERIFY(!sessionLive(third.apiBase(), ca, demo));
            // peer still being accepted shows that this sim answers requests, so demo's refusal
            // just above is a real one.
            QVERIFY(sessionLive(third.apiBase(), ca, peer));
            // peer's session was live a moment ago, so its refusal by the fourth sim comes from
            // the reset having been kept in the folder.
            third.reset();
        }
        SimProcess fourth({QStringLiteral("--state-dir"), state.path()});
        QVERIFY2(fourth.start(), qPrintable(fourth.errorText()));
        QVERIFY(!sessionLive(fourth.apiBase(), ca, peer));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

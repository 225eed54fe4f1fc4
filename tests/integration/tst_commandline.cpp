// The developer programs' command lines: help without a display, and a stand-in restarted on the
// same state folder serving the certificate its clients already trust.
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QFile>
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
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The TLS error of one request to the sim when only `ca` is trusted; empty when it went through.
QString requestTrusting(const QString &apiBase, const QByteArray &ca)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(apiBase + QStringLiteral("/client/login")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromData(ca, QSsl::Pem));
    request.setSslConfiguration(tls);
    QStringList errors;
    QNetworkReply *reply = nam.get(request);
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&](const QList<QSslError> &list) {
        for (const QSslError &e : list)
            errors << e.errorString();
    });
    QDeadlineTimer deadline(10000);
    while (!reply->isFinished() && !deadline.hasExpired())
        QTest::qWait(20);
    if (!reply->isFinished())
        errors << QStringLiteral("no answer");
    delete reply;
    return errors.join(QStringLiteral("; "));
}
} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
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
        QVERIFY2(r.out.contains(QLatin1String("sage")), qPrintable(r.out));
        QVERIFY2(r.out.contains(mentions), qPrintable(r.out));
    }

    void unknownOptionStillRefused()
    {
        const Run r = runBare(QStringLiteral(ZELQORA_SIM_BIN), {QStringLiteral("--bogus")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains(QLatin1String("bogus")));
    }

    // A restarted sim on the same state folder serves the same certificate, so a client that
    // trusted the first one trusts the second; a broken leftover is replaced.
    void certificateKeptInTheStateFolder()
    {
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
            QCOMPARE(requestTrusting(again.apiBase(), firstCa), QString());
        }
        QFile broken(state.filePath(QStringLiteral("cert.pem")));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a certificate\n");
        broken.close();
        SimProcess fresh({QStringLiteral("--state-dir"), state.path()});
        QVERIFY2(fresh.start(), qPrintable(fresh.errorText()));
        const QByteArray freshCa = readAll(fresh.caFile());
        QVERIFY(!freshCa.isEmpty() && freshCa != firstCa);
        QCOMPARE(requestTrusting(fresh.apiBase(), freshCa), QString());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

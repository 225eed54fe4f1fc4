// The end of the process: the program-wide network clients have talked TLS to zelqora-sim, and
// the process still ends without a warning after the application object has gone. What happens
// there cannot be seen from inside a test function, so the test runs itself as a child.
#include "SimProcess.h"

#include "api/QvApi.h"
#include "sheets/AppIconLoader.h"

#include <QCoroTask>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {
const char *const kChild = "ZQ_APPEXIT_CHILD";
const char *const kApiBase = "ZQ_APPEXIT_API";

QCoro::Task<bool> signIn(QvApi *api, QString base)
{
    try {
        co_await api->loginPersonal(base, QStringLiteral("demo"), QStringLiteral("demo123"));
        co_return true;
    } catch (...) {
        co_return false;
    }
}
} // namespace

class TestAppExit : public QObject
{
    Q_OBJECT
    SimProcess m_sim;

private slots:
    // The child's part: one request through each shared client, then the process ends.
    void sharedClientsTalk()
    {
        if (!qEnvironmentVariableIsSet(kChild))
            QSKIP("run as a child process by endsWithoutWarnings");
        const QString base = qEnvironmentVariable(kApiBase);
        QVERIFY(QCoro::waitFor(signIn(QvApi::shared(), base)));
        AppIconLoader *icons = AppIconLoader::shared();
        QSignalSpy fetched(icons, &AppIconLoader::finished);
        icons->request(QUrl(base + QStringLiteral("/icons/none.png")));
        QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 1, 15000);
    }

    void endsWithoutWarnings()
    {
        if (qEnvironmentVariableIsSet(kChild))
            QSKIP("the parent's part");
        QVERIFY2(m_sim.start(), qPrintable(m_sim.errorText()));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        env.insert(QString::fromLatin1(kApiBase), m_sim.apiBase());
        env.insert(QStringLiteral("ZELQORA_CA_FILE"), m_sim.caFile());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("sharedClientsTalk")});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString all = out + QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(all));
        QVERIFY2(out.contains(QStringLiteral("PASS   : TestAppExit::sharedClientsTalk()")), qPrintable(out));
        // Qt warns about a connection it tries to make once the application object has gone.
        QVERIFY2(!all.contains(QStringLiteral("invalid nullptr parameter")), qPrintable(all));
    }
};

QTEST_GUILESS_MAIN(TestAppExit)
#include "tst_appexit.moc"

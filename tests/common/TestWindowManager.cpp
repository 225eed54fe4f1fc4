/*
 * Runs openbox as a child process for as long as the object lives. start() launches it, then shows
 * a small probe window and polls until that window has a frame, since a running process alone does
 * not prove that it manages windows yet.
 */
#include "TestWindowManager.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>

TestWindowManager::~TestWindowManager()
{
    // Waits for the end of the process here because m_home, the folder it uses, is removed right
    // after this body.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool TestWindowManager::start(int timeoutMs)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        m_error = QStringLiteral("openbox is not installed (scripts/install-deps installs it)");
        return false;
    }
    // Its settings and caches in a folder of its own, not the user's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.insert(QString::fromLatin1(var), m_home.path());
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(openbox, {QStringLiteral("--sm-disable")});
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("openbox did not start: %1").arg(m_process.errorString());
        return false;
    }

    // Ready once it has framed a window: then every window shown after gets its frame too.
    QWidget probe;
    probe.setWindowTitle(QStringLiteral("window manager probe"));
    probe.setGeometry(40, 60, 120, 80);
    probe.show();
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The native window exists only once the probe is shown, and its top margin stays 0 until
        // a title bar has been put around it.
        if (probe.windowHandle() && probe.windowHandle()->frameMargins().top() > 0)
            return true;
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("openbox stopped (exit code %1)").arg(m_process.exitCode());
            return false;
        }
        // Handles events while waiting; without that the program would not learn of the new frame.
        QTest::qWait(20);
    }
    m_error = QStringLiteral("openbox framed no window within %1 ms").arg(timeoutMs);
    return false;
}

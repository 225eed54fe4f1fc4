#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A window manager (openbox) on the test's X display, so that windows get real frames (title bar
// and borders) and frame geometry means what it does on a desktop. GUI tests under Xvfb only.
class TestWindowManager
{
public:
    TestWindowManager() = default;
    ~TestWindowManager(); // stops it
    TestWindowManager(const TestWindowManager &) = delete;
    TestWindowManager &operator=(const TestWindowManager &) = delete;

    // Starts the window manager and waits until it frames a window; false (with errorText()) when
    // it is missing or does not take over within the time given.
    bool start(int timeoutMs = 20000);
    QString errorText() const { return m_error; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_error;
};

#pragma once

#include <QApplication>
#include <memory>

class AppStyle;
class QMainWindow;
class SessionStore;
class ThemeStore;

// The program: the application object, the two process-wide stores (created once, before the
// first window, and kept until the end) and the main window with the root switch.
class DiDurApp
{
public:
    DiDurApp(int &argc, char **argv);
    ~DiDurApp();

    // Shows the main window and runs the event loop; returns the exit code.
    int run();

    SessionStore *session() const { return m_session.get(); }
    ThemeStore *theme() const { return m_theme.get(); }

    static constexpr int defaultWidth = 1180;
    static constexpr int defaultHeight = 740;

    // Before the QApplication exists: on Linux the client runs on X11 or XWayland, because
    // phone windows are placed by the program and Wayland clients cannot place windows.
    static void choosePlatform();

private:
    void buildWindow();

    QApplication m_app;
    std::unique_ptr<ThemeStore> m_theme;
    std::unique_ptr<AppStyle> m_style;
    std::unique_ptr<SessionStore> m_session;
    std::unique_ptr<QMainWindow> m_window;
};

// The "平铺控机窗口" command: lays all open phone windows out in a grid.
void tileCastWindows();

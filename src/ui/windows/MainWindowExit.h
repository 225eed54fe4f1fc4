#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QNetworkAccessManager;
class QTimer;
class QWidget;

// Ends the program with its main window. Closing the main window closes every phone window (each
// stops its stream as its own close does), waits until the requests in flight on the business
// connection, those stops among them, have finished (a few seconds at most), then quits. Phone
// windows alone never keep the program running without its main window. GUI thread only.
class MainWindowExit : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDrainMs = 3000;

    // quit defaults to ending the application's event loop.
    MainWindowExit(QWidget *mainWindow, QNetworkAccessManager *net, std::function<void()> quit = {},
                   int drainMs = kDrainMs);

    bool ending() const { return m_ending; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void end();
    void finishWhenIdle();
    bool busy() const;

    QPointer<QWidget> m_main;
    QPointer<QNetworkAccessManager> m_net;
    std::function<void()> m_quit;
    int m_drainMs;
    bool m_ending = false;
    bool m_quitted = false;
    QTimer *m_deadline = nullptr;
};

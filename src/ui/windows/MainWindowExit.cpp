#include "MainWindowExit.h"

#include "CastWindowManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWidget>

#include <algorithm>

MainWindowExit::MainWindowExit(QWidget *mainWindow, QNetworkAccessManager *net, std::function<void()> quit, int drainMs)
    : QObject(mainWindow), m_main(mainWindow), m_net(net), m_quit(std::move(quit)), m_drainMs(drainMs)
{
    if (!m_quit)
        m_quit = [] { QCoreApplication::quit(); };
    // The program ends here, not when its last window closes: that would stop the event loop
    // before the streams' stop requests have left.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    mainWindow->installEventFilter(this);
}

bool MainWindowExit::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_main && e->type() == QEvent::Close && !m_ending) {
        // Acted on once the close went through: a refused close leaves everything as it was.
        QTimer::singleShot(0, this, [this] {
            if (m_main && !m_main->isVisible())
                end();
        });
    }
    return false;
}

void MainWindowExit::end()
{
    if (m_ending)
        return;
    m_ending = true;
    CastWindowManager::shared()->closeAll();
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (!m_quitted) {
            m_quitted = true;
            m_quit();
        }
    });
    m_deadline->start(m_drainMs);
    if (m_net)
        connect(m_net, &QNetworkAccessManager::finished, this, &MainWindowExit::finishWhenIdle, Qt::QueuedConnection);
    finishWhenIdle();
}

bool MainWindowExit::busy() const
{
    if (!m_net)
        return false;
    // A manager's replies are its children until someone deletes them.
    const auto replies = m_net->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    return std::any_of(replies.begin(), replies.end(), [](const QNetworkReply *r) { return r->isRunning(); });
}

void MainWindowExit::finishWhenIdle()
{
    if (m_quitted || busy())
        return;
    m_quitted = true;
    m_deadline->stop();
    m_quit();
}

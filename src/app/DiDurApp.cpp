#include "DiDurApp.h"

#include "api/QvApi.h"
#include "common/AppContext.h"
#include "common/AppSetup.h"
#include "common/QvFont.h"
#include "root/RootView.h"
#include "session/SessionStore.h"
#include "theme/AppStyle.h"
#include "theme/ThemeStore.h"
#include "windows/CastWindowManager.h"
#include "windows/MainWindowExit.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

DiDurApp::DiDurApp(int &argc, char **argv) : m_app(argc, argv)
{
    // The preferences (theme, remembered user name) live under the names set here.
    AppSetup::identify();
    AppSetup::installQtTranslations();
    QvFont::installApplicationFont();

    m_theme = std::make_unique<ThemeStore>();
    m_style = std::make_unique<AppStyle>(m_theme.get());
    m_session = std::make_unique<SessionStore>(QvApi::shared());
    buildWindow();
}

DiDurApp::~DiDurApp()
{
    // Views go before the stores they observe.
    m_window.reset();
    m_style.reset();
}

void DiDurApp::choosePlatform()
{
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
#endif
}

void DiDurApp::buildWindow()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(QStringLiteral("Zelqora"));
    m_window->resize(defaultWidth, defaultHeight);

    AppContext ctx;
    ctx.api = QvApi::shared();
    ctx.theme = m_theme.get();
    ctx.session = m_session.get();
    ctx.windows = CastWindowManager::shared();
    m_window->setCentralWidget(new RootView(ctx));
    // Closing the main window ends the program, phone windows and their streams included.
    new MainWindowExit(m_window.get(), QvApi::shared()->session());

    // Application-wide: the command also works while a phone window is in front.
    QMenu *windowMenu = m_window->menuBar()->addMenu(QStringLiteral("窗口"));
    auto *tile = new QAction(QStringLiteral("平铺控机窗口"), m_window.get());
    tile->setObjectName(QStringLiteral("tileCastWindows"));
    tile->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    tile->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(tile, &QAction::triggered, tile, [] { tileCastWindows(); });
    windowMenu->addAction(tile);
}

int DiDurApp::run()
{
    m_window->show();
    return QApplication::exec();
}

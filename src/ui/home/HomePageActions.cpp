// What a home card's tap and menu actions do: every action concerns the card's one phone.
#include "HomePageView.h"

#include "api/QvApi.h"
#include "session/SessionStore.h"
#include "shell/ShellNav.h"
#include "windows/CastWindowManager.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>

void HomePageView::open(const DeviceItem &device)
{
    // ticket() has a value only when there is a session, so m_ctx.session below needs no check of
    // its own.
    const std::optional<Ticket> t = ticket();
    if (!t)
        return;
    // The registry explains its own refusals (maintenance hold, window limit).
    windows()->openReturning(*t, device, m_ctx.session->devices(), false);
}

// Routes one card action to its work. Requests to the service are coroutines started with
// Async::spawn, which report their outcome through setBanner(); prompts, sheets and selection are
// dealt with directly.
void HomePageView::handle(DeviceCardAction action, const DeviceItem &device)
{
    const qint64 id = device.id;
    switch (action) {
    case DeviceCardAction::cast:
        open(device);
        break;
    case DeviceCardAction::home:
        Async::spawn(this, ctrl(device, QStringLiteral("home"), QStringLiteral("主页")));
        break;
    case DeviceCardAction::tasks:
        Async::spawn(this, ctrl(device, QStringLiteral("two_home"), QStringLiteral("多任务")));
        break;
    case DeviceCardAction::reboot:
        Async::spawn(this, ctrl(device, QStringLiteral("reboot"), QStringLiteral("重启")));
        break;
    case DeviceCardAction::reconnect:
        Async::spawn(this, ctrl(device, QStringLiteral("reconnect"), QStringLiteral("重连")));
        break;
    case DeviceCardAction::copy:
        if (QClipboard *cb = QGuiApplication::clipboard()) {
            cb->clear();
            cb->setText(QString::number(id));
        }
        setBanner(QStringLiteral("已复制 ") + QString::number(id));
        break;
    case DeviceCardAction::select:
        toggleSelect(id);
        break;
    case DeviceCardAction::snap:
        Async::spawn(this, snap(device));
        break;
    case DeviceCardAction::network:
        Async::spawn(this, queryNetwork({id}));
        break;
    case DeviceCardAction::install:
        // The target is stored first because setPkgOpen() hands m_pkgTargets to the sheet it
        // creates.
        m_pkgTargets = {id};
        setPkgOpen(true);
        break;
    case DeviceCardAction::run:
    case DeviceCardAction::uninstall:
        // Both actions share one sheet; target and purpose must be in place before
        // setAppPickOpen() builds it from them.
        m_pkgTargets = {id};
        m_appPickPurpose =
            action == DeviceCardAction::run ? AppPickSheet::Purpose::run : AppPickSheet::Purpose::uninstall;
        setAppPickOpen(true);
        break;
    case DeviceCardAction::remark:
        setPrompt(DevicePrompt::remark(device));
        break;
    case DeviceCardAction::renew:
        if (m_ctx.nav) {
            // The selection is replaced by this one phone before the page changes, so it is
            // already set when navigation happens.
            m_ctx.nav->setSelectedDeviceIds({id});
            m_ctx.nav->navigate(ShellPage::renew);
        }
        break;
    case DeviceCardAction::auth:
        setPrompt(DevicePrompt::auth(device));
        break;
    case DeviceCardAction::authBack:
        Async::spawn(this, authBack(device));
        break;
    case DeviceCardAction::move:
        setPrompt(DevicePrompt::move(device));
        break;
    case DeviceCardAction::opsSell:
    case DeviceCardAction::opsRepair:
    case DeviceCardAction::opsGroup:
        // Staff operations live on the devices page; home cards do not offer them.
        break;
    }
}

// Sends one control command and reports the outcome in the status line. The arguments are taken by
// value because the coroutine can outlive the caller's references. The action is the word sent
// with the request, the label the one shown to the user.
QCoro::Task<> HomePageView::ctrl(DeviceItem device, QString action, QString label)
{
    const std::optional<Ticket> t = ticket();
    if (!t)
        co_return;
    // The page may be destroyed while the request runs, so after the co_await it is reached only
    // through this guarded pointer; the client is fetched beforehand.
    QPointer<HomePageView> self(this);
    QvApi *client = api();
    QString text;
    try {
        co_await client->runCtrl(*t, action, device.id);
        // Reached only when the call has not thrown; label 重启 and id 42 give 重启已下发 · #42.
        text = label + QStringLiteral("已下发 · #") + QString::number(device.id);
    } catch (...) {
        text = Async::errorText(std::current_exception());
    }
    if (self)
        self->setBanner(text);
}

QCoro::Task<> HomePageView::snap(DeviceItem device)
{
    const std::optional<Ticket> t = ticket();
    if (!t)
        co_return;
    // The screenshot runs to its end when the page goes meanwhile: only the line needs the page.
    QPointer<HomePageView> self(this);
    QPointer<SessionStore> store(m_ctx.session);
    // Copied out, like the store and the client, because m_ctx and m_options go with the page and
    // may not exist after the co_await.
    const std::function<void(const QUrl &)> openFile = m_options.openFile;
    QvApi *client = api();
    QUrl file;
    QString failure;
    try {
        file = co_await client->saveSnapshot(*t, device.id);
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    // A failed save stops here: no pictures are reloaded and no file is opened.
    if (!failure.isEmpty()) {
        if (self)
            self->setBanner(failure);
        co_return;
    }
    // Cards reload their pictures first, then the line names the file, then it opens.
    if (store)
        store->bumpThumbs();
    if (self)
        self->setBanner(QStringLiteral("已保存 ") + QFileInfo(file.toLocalFile()).fileName());
    // Not tied to self, so the file is opened even when the page has gone; the option, when set,
    // takes the place of the desktop's handler.
    if (openFile)
        openFile(file);
    else
        QDesktopServices::openUrl(file);
}

QCoro::Task<> HomePageView::queryNetwork(QList<qint64> ids)
{
    const std::optional<Ticket> t = ticket();
    if (!t)
        co_return;
    QPointer<HomePageView> self(this);
    QvApi *client = api();
    QString text;
    try {
        // The answer is itself the text to show, so success and failure share one way to the
        // status line.
        text = co_await client->queryNetwork(*t, ids);
    } catch (...) {
        text = Async::errorText(std::current_exception());
    }
    if (self)
        self->setBanner(text);
}

QCoro::Task<> HomePageView::authBack(DeviceItem device)
{
    const std::optional<Ticket> t = ticket();
    if (!t)
        co_return;
    QPointer<HomePageView> self(this);
    QvApi *client = api();
    // A phone granted to this account is handed back; one granted away is taken back.
    const bool asSharee = device.isShared;
    // A named list: GCC 12 cannot take a braced list inside a co_await.
    const QList<qint64> one{device.id};
    QString text;
    try {
        // The direction goes with the request and then picks the wording: 已退回 for a phone handed
        // back, 已收回 for one taken back.
        co_await client->authBack(*t, one, asSharee);
        text = (asSharee ? QStringLiteral("已退回授权 · #") : QStringLiteral("已收回授权 · #")) +
               QString::number(device.id);
    } catch (...) {
        text = Async::errorText(std::current_exception());
    }
    if (self)
        self->setBanner(text);
}

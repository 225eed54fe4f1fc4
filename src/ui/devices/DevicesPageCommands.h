#pragma once

#include "CommandRowChips.h"
#include "DevicesPageTypes.h"
#include "models/DeviceItem.h"
#include "models/OpsWorkGroup.h"
#include "models/Ticket.h"
#include "sheets/DevicePrompt.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class DevicesPageModel;
class DevicesWindowAccess;
class QvApi;
class SessionStore;
class ShellNav;
struct AppContext;
enum class DeviceCardAction;

// The command side of the devices page, without widgets: the command row's chips, batch and
// single-phone commands, the grid of phone windows, the answers to card and row actions, and the
// submission of the page's prompts, sheets and alerts. Every outcome goes to the page's banner.
//
// Operations read the session's ticket first and do nothing without one. Each runs as a root task
// that outlives the page if it must: it finishes its requests and its list refreshes, but once the
// page (model or this object) is gone it writes nothing there. No operation runs twice at once:
// while one runs, its chip stays disabled and a second start (from a card, a row or a sheet) only
// says that it is still running. GUI thread only.
class DevicesPageCommands : public QObject
{
    Q_OBJECT
public:
    // Shows a saved screenshot to the user (selected in the file manager, or its folder).
    using Reveal = std::function<void(const QString &path)>;

    // windows may be null: window commands then do nothing.
    DevicesPageCommands(DevicesPageModel *model, QvApi *api, SessionStore *session, ShellNav *nav,
                        DevicesWindowAccess *windows, QObject *parent = nullptr);
    DevicesPageCommands(DevicesPageModel *model, const AppContext &ctx, DevicesWindowAccess *windows,
                        QObject *parent = nullptr);
    ~DevicesPageCommands() override;

    DevicesPageModel *model() const { return m_model; }
    DevicesWindowAccess *windows() const { return m_windows; }
    void setReveal(Reveal reveal) { m_reveal = std::move(reveal); }
    // The platform's way: the file manager's ShowItems over D-Bus, else the folder opened.
    static void revealInFileManager(const QString &path);

    // ---- the command row
    CommandRowChips rowChips() const;
    // Runs a chip of the row by key; a chip that is hidden or disabled does nothing.
    void press(const QString &chipKey);
    bool isRunning(const QString &key) const { return m_running.value(key) > 0; }
    QSet<QString> running() const;

    // ---- batch commands
    void batchCtrl(const QString &action, const QString &label);
    void queryNetwork(const QList<qint64> &ids);
    void openPkg(const QList<qint64> &ids);
    void openAppPick(const QList<qint64> &ids, AppPickPurpose purpose);
    QString emptySelectionText() const;

    // ---- windows
    void open(const DeviceItem &device);
    void openGrid();
    void closeAllWindows();
    void toggleSync();
    // "按已选 <n> 台 · 最多开 <m> 路", m being what the grid opens on the screen
    QString gridNote() const;

    // ---- card and row actions
    void handle(DeviceCardAction action, const DeviceItem &device);
    QList<qint64> targets(const DeviceItem &device) const;
    void copyId(qint64 id);
    void ctrlOne(const DeviceItem &device, const QString &action, const QString &label);
    void snap(const DeviceItem &device);
    void authBack(const DeviceItem &device);
    void deleteGroup(qint64 groupId);

    // ---- prompts
    // The one-field and folder sheets; also a grant given as "<account>|<hours>".
    void submitPrompt(const DevicePrompt &prompt, const QString &value);
    // The consent sheets: the account and the hours (ignored for a transfer), kept apart.
    void submitConsent(const DevicePrompt &prompt, const QString &account, qint64 hours);
    bool promptBusy() const { return m_promptBusy; }
    // The consent sheet's phone count: the owned selection for a batch, at least 1.
    int consentCount(const DevicePrompt &prompt) const;
    struct Grant
    {
        QString account;
        qint64 hours = 24;
        bool operator==(const Grant &) const = default;
    };
    // Cuts at the last "|": an account may hold "|" itself; unreadable hours give 24.
    static Grant splitAuth(const QString &value);

    // ---- staff sheets, alerts and operations state
    QList<OpsWorkGroup> moveTargets() const;
    void moveSelected(qint64 groupId);
    void submitStaffSwitch();
    void createWorkGroup();
    void submitInit();
    void setOps(int state, const QString &message);
    QString initMessage() const;
    QString sellMessage() const;

signals:
    // A running operation started or ended: chips follow.
    void runningChanged();
    void promptBusyChanged(bool busy);

private:
    struct Ctx;
    std::shared_ptr<Ctx> ctx() const;
    std::optional<Ticket> ticket() const;
    QList<qint64> selectedSorted() const;
    // While the operation under key runs: says so in the banner and answers true.
    bool refuseRunning(const QString &key, const QString &label);
    static QString opsLabel(int state);
    void begin(const QString &key);
    void end(const QString &key);
    void setPromptBusy(bool busy);
    void start(QCoro::Task<> task);

    static QCoro::Task<> runBatch(std::shared_ptr<Ctx> c, Ticket ticket, QString action, QString label,
                                  QList<qint64> ids);
    static QCoro::Task<> runOne(std::shared_ptr<Ctx> c, Ticket ticket, QString action, QString label,
                                qint64 id);
    static QCoro::Task<> runNetwork(std::shared_ptr<Ctx> c, Ticket ticket, QList<qint64> ids, QString key);
    static QCoro::Task<> runSnap(std::shared_ptr<Ctx> c, Ticket ticket, qint64 id);
    static QCoro::Task<> runAuthBack(std::shared_ptr<Ctx> c, Ticket ticket, DeviceItem device);
    static QCoro::Task<> runDeleteGroup(std::shared_ptr<Ctx> c, Ticket ticket, qint64 groupId);
    static QCoro::Task<> runPrompt(std::shared_ptr<Ctx> c, Ticket ticket, DevicePrompt prompt, QString value,
                                   std::optional<Grant> grant);
    static QCoro::Task<> runMove(std::shared_ptr<Ctx> c, Ticket ticket, QList<qint64> ids, qint64 groupId);
    static QCoro::Task<> runSwitch(std::shared_ptr<Ctx> c, Ticket ticket, QString user, QList<qint64> out,
                                   QList<qint64> in);
    static QCoro::Task<> runCreateWorkGroup(std::shared_ptr<Ctx> c, Ticket ticket, QString name);
    static QCoro::Task<> runInit(std::shared_ptr<Ctx> c, Ticket ticket, QList<qint64> ids);
    static QCoro::Task<> runOps(std::shared_ptr<Ctx> c, Ticket ticket, QList<qint64> ids, int state,
                                QString message);

    DevicesPageModel *m_model;
    QvApi *m_api;
    SessionStore *m_session;
    ShellNav *m_nav;
    DevicesWindowAccess *m_windows;
    Reveal m_reveal;
    QHash<QString, int> m_running;
    bool m_promptBusy = false;
    std::shared_ptr<Ctx> m_ctx;
};

// Submission of the page's prompt sheets: one request per confirm, nothing twice.
#include "DevicesPageCommands.h"
#include "DevicesPageCommandsCtx.h"

#include "api/QvApi.h"
#include "async/Async.h"
#include "sheets/ConsentRules.h"

using namespace Qt::StringLiterals;

// Splits "account|hours": "alice|48" gives alice and 48, "a|b|12" gives "a|b" and 12. The hours
// become 24 when they are absent, as in "alice" or "alice|", and also when parseHours rejects
// them.
DevicesPageCommands::Grant DevicesPageCommands::splitAuth(const QString &value)
{
    // The last "|" separates the hours, so an account holding "|" stays whole.
    const qsizetype bar = value.lastIndexOf(u'|');
    QStringList pieces;
    if (bar < 0) {
        pieces << value;
    } else {
        pieces << value.left(bar) << value.mid(bar + 1);
    }
    pieces.removeIf([](const QString &p) { return p.isEmpty(); });
    Grant g;
    g.account = pieces.isEmpty() ? QString() : pieces.first().trimmed();
    const QString hours = pieces.size() == 2 ? pieces.at(1) : u"24"_s;
    g.hours = ConsentRules::parseHours(hours).value_or(24);
    return g;
}

// The number of phones the consent sheet speaks of. A batch counts the owned selection but never
// shows less than 1, so an empty selection gives 1 and five phones give 5.
int DevicesPageCommands::consentCount(const DevicePrompt &prompt) const
{
    if (prompt.type() == DevicePrompt::Case::authBatch || prompt.type() == DevicePrompt::Case::moveBatch)
        return std::max(1, int(m_model->ownedSelection().size()));
    return 1;
}

void DevicesPageCommands::setPromptBusy(bool busy)
{
    // Repeats are swallowed, so listeners hear real changes only.
    if (busy == m_promptBusy)
        return;
    m_promptBusy = busy;
    emit promptBusyChanged(busy);
}

void DevicesPageCommands::submitPrompt(const DevicePrompt &prompt, const QString &value)
{
    if (m_promptBusy)
        return; // the sheet's confirm is disabled meanwhile; a second click is ignored
    const auto t = ticket();
    // Without a ticket nothing can be sent; the prompt is withdrawn, which closes its sheet, and
    // the busy flag is never raised.
    if (!t) {
        m_model->setPrompt(std::nullopt);
        return;
    }
    // runPrompt() dereferences the grant for auth and authBatch without a test, so these two kinds
    // must leave here with one. The other kinds use the plain value.
    std::optional<Grant> grant;
    if (prompt.type() == DevicePrompt::Case::auth || prompt.type() == DevicePrompt::Case::authBatch)
        grant = splitAuth(value.trimmed());
    // Raised before the task starts, because the task lowers it at its end. In the other order a
    // task that finished at once would leave the flag raised.
    setPromptBusy(true);
    start(runPrompt(ctx(), *t, prompt, value, grant));
}

void DevicesPageCommands::submitConsent(const DevicePrompt &prompt, const QString &account, qint64 hours)
{
    if (m_promptBusy)
        return;
    const auto t = ticket();
    if (!t) {
        m_model->setPrompt(std::nullopt);
        return;
    }
    // The hours arrive as a number, so nothing is split here. A transfer has no hours and
    // therefore no grant; its account goes along as the value.
    std::optional<Grant> grant;
    if (!prompt.isTransfer())
        grant = Grant{account.trimmed(), hours};
    setPromptBusy(true);
    start(runPrompt(ctx(), *t, prompt, account, grant));
}

// Sends the one request a prompt stands for, then reports, refreshes and closes. Parameters are
// taken by value because they must survive the suspensions. The page may go away during any
// co_await, so the model, session and self pointers in the context are tested again before each
// use afterwards.
QCoro::Task<> DevicesPageCommands::runPrompt(std::shared_ptr<Ctx> c, Ticket ticket, DevicePrompt prompt,
                                             QString value, std::optional<Grant> grant)
{
    using Case = DevicePrompt::Case;
    const QString v = value.trimmed();
    const qint64 id = prompt.device().id;
    const QList<qint64> one(1, id); // no braced list here: GCC 12 fails on one in a coroutine
    // At most one of the two texts is set: done is assigned only after its request has returned,
    // so an exception leaves it empty and fills failure instead.
    QString done;
    QString failure;
    enum class Refresh
    {
        none,
        devices,
        groups
    } refresh = Refresh::devices;
    bool clearSelection = false;
    try {
        switch (prompt.type()) {
        case Case::remark:
            co_await c->api->setDeviceRemark(ticket, id, v);
            done = u"设备名已更新"_s;
            break;
        case Case::auth: {
            // Hours that grantHours() does not accept end the case with a message, before any
            // request is sent.
            const std::optional<int> hours = ConsentRules::grantHours(grant->hours);
            if (!hours) {
                failure = ConsentRules::hoursMissingText;
                break;
            }
            co_await c->api->authTo(ticket, one, grant->account, *hours);
            done = u"授权已提交"_s;
            break;
        }
        case Case::move:
            co_await c->api->moveTo(ticket, one, v);
            done = u"移机已提交"_s;
            break;
        case Case::renameGroup:
            co_await c->api->renameDeviceGroup(ticket, prompt.folderId(), v);
            done = u"分组已改名"_s;
            refresh = Refresh::groups;
            break;
        case Case::moveGroup: {
            bool ok = false;
            // The value is the folder id in text form; anything that is not a number stops here,
            // unsent.
            const qint64 folder = v.toLongLong(&ok);
            if (!ok) {
                failure = u"请选择分组"_s;
                break;
            }
            co_await c->api->moveDeviceGroup(ticket, id, folder);
            done = u"已更换分组"_s;
            break;
        }
        case Case::authBatch: {
            const std::optional<int> hours = ConsentRules::grantHours(grant->hours);
            if (!hours) {
                failure = ConsentRules::hoursMissingText;
                break;
            }
            // The owned selection as it is now, not as it was when the sheet opened.
            const QList<qint64> ids = c->model ? c->model->ownedSelection() : QList<qint64>();
            co_await c->api->authTo(ticket, ids, grant->account, *hours);
            // Counts the very list that was sent, so the banner agrees with the request even if
            // the selection has changed since.
            done = u"授权已提交 · "_s + QString::number(ids.size()) + u" 台"_s;
            break;
        }
        case Case::moveBatch: {
            const QList<qint64> ids = c->model ? c->model->ownedSelection() : QList<qint64>();
            co_await c->api->moveTo(ticket, ids, v);
            done = u"移机已提交 · "_s + QString::number(ids.size()) + u" 台"_s;
            // Of all the prompts only the batch transfer drops the selection, and only once the
            // request has succeeded; after a failure the phones stay selected for another try.
            clearSelection = true;
            break;
        }
        case Case::newGroup:
            co_await c->api->createDeviceGroup(ticket, v);
            done = u"已新建分组"_s;
            refresh = Refresh::groups;
            break;
        case Case::bundle:
            refresh = Refresh::none; // no page raises it
            break;
        }
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        c->banner(failure);
    } else if (!done.isEmpty()) {
        c->banner(done);
        if (clearSelection && c->model)
            c->model->setSelected({});
        // The refresh is awaited while the prompt is still up and busy, so the sheet goes only
        // after the refresh has ended.
        if (c->session && refresh == Refresh::devices)
            co_await c->session->refreshDevices();
        else if (c->session && refresh == Refresh::groups)
            co_await c->session->refreshDeviceGroups();
    }
    // The sheet goes once its submission ended; a prompt that replaced it meanwhile stays.
    if (c->model && c->model->prompt() && c->model->prompt()->id() == prompt.id())
        c->model->setPrompt(std::nullopt);
    // Lowered last: doing it before the prompt is withdrawn would enable the confirm of a finished
    // sheet again. If another prompt took its place meanwhile, this is what enables that one.
    if (c->self)
        c->self->setPromptBusy(false);
}

/*
 * Keeps the page's sheets in step with the page record. Each sheet has a guarded slot; sync()
 * compares what the record asks for with what the slot holds, then builds or closes the sheet.
 * Sheet callbacks do not close their sheet themselves: they change the record, whose change
 * signals lead back here, and then call a command. The prompt sheet follows the prompt's id
 * instead of a flag, and after a confirm it stays until the command takes the prompt away. A sheet
 * destroyed elsewhere leaves its slot empty, so the next sync() builds it again if it is still
 * wanted.
 */
#include "DevicesPagePresentations.h"

#include "DevicesAlertSheets.h"
#include "DevicesPageCommands.h"
#include "DevicesPageModel.h"
#include "session/SessionStore.h"
#include "sheets/AppPickSheet.h"
#include "sheets/DevicePromptSheet.h"
#include "sheets/GroupPickSheet.h"
#include "sheets/OpsMoveSheet.h"
#include "sheets/OwnershipConsentSheet.h"
#include "sheets/PkgShelfSheet.h"
#include "sheets/SheetButton.h"
#include "sheets/StaffSwitchSheet.h"

using namespace Qt::StringLiterals;

// The host is also the QObject parent, so this object lives no longer than the host. The commands
// object and its model are held as plain pointers and must stay valid while sheets can call back.
DevicesPagePresentations::DevicesPagePresentations(DevicesPageCommands *commands, QvApi *api,
                                                   ThemeStore *theme, QWidget *host)
    : QObject(host), m_commands(commands), m_api(api), m_theme(theme), m_host(host)
{
    DevicesPageModel *model = commands->model();
    connect(model, &DevicesPageModel::promptChanged, this, &DevicesPagePresentations::syncPrompt);
    connect(model, &DevicesPageModel::fieldsChanged, this, &DevicesPagePresentations::sync);
    connect(model, &DevicesPageModel::selectedChanged, this, [this, model] {
        // The alerts' messages and the switch sheet's count follow the selection while shown.
        if (auto *a = initAlert())
            a->setMessage(m_commands->initMessage());
        if (auto *a = sellAlert())
            a->setMessage(m_commands->sellMessage());
        if (auto *s = qobject_cast<StaffSwitchSheet *>(m_switch.data()))
            s->setCount(int(model->selected().size()));
    });
    connect(commands, &DevicesPageCommands::promptBusyChanged, this, &DevicesPagePresentations::applyBusy);
    // Signals report later changes only; this call opens whatever the record already asks for at
    // construction.
    sync();
}

DevicesPagePresentations::~DevicesPagePresentations()
{
    // The host may live on after this object, and then nothing would be left to close the sheets
    // when their flags drop.
    for (QPointer<QvSheet> *slot :
         {&m_prompt, &m_move, &m_switch, &m_newWork, &m_pkg, &m_appPick, &m_init, &m_sell})
        close(*slot);
}

DevicesConfirmSheet *DevicesPagePresentations::initAlert() const
{
    // The slot holds the base type. An empty slot gives null, which the callers test for.
    return qobject_cast<DevicesConfirmSheet *>(m_init.data());
}

DevicesConfirmSheet *DevicesPagePresentations::sellAlert() const
{
    return qobject_cast<DevicesConfirmSheet *>(m_sell.data());
}

void DevicesPagePresentations::close(QPointer<QvSheet> &slot)
{
    if (QvSheet *s = slot.data()) {
        // Emptied before dismiss(), so code that runs during the dismissal already finds the slot
        // free and cannot close the same sheet twice.
        slot.clear();
        s->dismiss();
        // Deletion waits for the event loop because close() can be reached from one of the sheet's
        // own callbacks, which is then still on the call stack.
        s->deleteLater();
    }
}

// Acts only when the flag and the slot disagree, so sync() can run after any field change without
// rebuilding open sheets. make() runs only on opening, which is why the makers below may
// dereference the ticket: their want already includes has_value(). Without a host nothing opens,
// but closing still works.
template <typename Make> void DevicesPagePresentations::follow(bool want, QPointer<QvSheet> &slot, Make make)
{
    if (want && !slot && m_host) {
        QvSheet *sheet = make();
        if (!sheet)
            return;
        // The slot is filled before present(), so a sync() that runs during the presentation finds
        // it taken and does not build a second sheet.
        slot = sheet;
        sheet->present();
    } else if (!want && slot) {
        close(slot);
    }
}

void DevicesPagePresentations::sync()
{
    DevicesPageModel *model = m_commands->model();
    const auto ticket = model->session() ? model->session()->ticket() : std::nullopt;
    syncPrompt();

    follow(model->moveOpen(), m_move, [&]() -> QvSheet * {
        // The target list is computed once, when the sheet opens.
        return new OpsMoveSheet(
            m_theme, m_commands->moveTargets(),
            [model, c = m_commands](qint64 group) {
                model->setMoveOpen(false); // the sheet goes before its task
                c->moveSelected(group);
            },
            [model] { model->setMoveOpen(false); }, m_host);
    });
    follow(model->switchOpen(), m_switch, [&]() -> QvSheet * {
        auto *s = new StaffSwitchSheet(
            m_theme, model->switchRandom(), model->switchCid(), int(model->selected().size()),
            [model, c = m_commands] {
                model->setSwitchOpen(false);
                c->submitStaffSwitch();
            },
            [model] { model->setSwitchOpen(false); }, m_host);
        // Edits go straight into the record, because submitStaffSwitch() takes the mode and the
        // phone number from there and not from the sheet.
        connect(s, &StaffSwitchSheet::randomEdited, model, &DevicesPageModel::setSwitchRandom);
        connect(s, &StaffSwitchSheet::cidEdited, model, &DevicesPageModel::setSwitchCid);
        return s;
    });
    follow(model->newWorkOpen(), m_newWork, [&]() -> QvSheet * {
        return new NewWorkGroupSheet(
            m_theme, model->newWorkName(), [model](const QString &text) { model->setNewWorkName(text); },
            [model, c = m_commands] {
                // The name is left in the record here: createWorkGroup() reads it and clears it.
                // Cancelling runs no command, so that path clears the name itself.
                model->setNewWorkOpen(false);
                c->createWorkGroup();
            },
            [model] {
                model->setNewWorkName(QString());
                model->setNewWorkOpen(false);
            },
            m_host);
    });
    // Without a ticket these two have nothing to show; the flag stays until they are closed.
    // An install or app run goes on after 取消 and reports at its end, when the page may be gone
    // (navigation, sign-out) and another sheet may be open: its line still goes to the banner,
    // but it closes only the sheet it came from.
    QPointer<DevicesPagePresentations> self(this);
    QPointer<DevicesPageModel> page(model);
    follow(model->pkgOpen() && ticket.has_value(), m_pkg, [&]() -> QvSheet * {
        // Each sheet remembers its own number. If run 1 is cancelled and a second shelf opens as
        // run 2, the late report of run 1 sets the banner, but 2 != 1 keeps the second shelf open.
        const quint64 run = ++m_pkgRun;
        return new PkgShelfSheet(
            m_api, m_theme, *ticket, model->pkgTargets(), model->isStaff(),
            [self, page, run](const QString &line) {
                if (!page)
                    return;
                page->setBanner(line);
                if (self && self->m_pkgRun == run)
                    page->setPkgOpen(false);
            },
            [model] { model->setPkgOpen(false); }, m_host);
    });
    follow(model->appPickOpen() && ticket.has_value(), m_appPick, [&]() -> QvSheet * {
        const auto purpose = model->appPickPurpose() == AppPickPurpose::uninstall
                                 ? AppPickSheet::Purpose::uninstall
                                 : AppPickSheet::Purpose::run;
        const quint64 run = ++m_appPickRun;
        return new AppPickSheet(
            m_api, m_theme, *ticket, model->appPickIds(), purpose,
            [self, page, run](const QString &line) {
                if (!page)
                    return;
                page->setBanner(line);
                if (self && self->m_appPickRun == run)
                    page->setAppPickOpen(false);
            },
            [model] { model->setAppPickOpen(false); }, m_host);
    });
    follow(model->initConfirmOpen(), m_init, [&]() -> QvSheet * {
        return new DevicesConfirmSheet(
            m_theme, u"初始化"_s, m_commands->initMessage(), u"确定"_s, u"取消"_s, true,
            [model, c = m_commands] {
                model->setInitConfirmOpen(false);
                c->submitInit();
            },
            [model] { model->setInitConfirmOpen(false); }, m_host);
    });
    follow(model->sellConfirmOpen(), m_sell, [&]() -> QvSheet * {
        return new DevicesConfirmSheet(
            m_theme, u"上架可售"_s, m_commands->sellMessage(), u"确认上架"_s, u"再想想"_s, false,
            [model, c = m_commands] {
                model->setSellConfirmOpen(false);
                // 40 is the state that opsLabel() names "上架可售"; the text reaches the banner only
                // if the request succeeds.
                c->setOps(40, u"已上架可售"_s);
            },
            [model] { model->setSellConfirmOpen(false); }, m_host);
    });
}

void DevicesPagePresentations::syncPrompt()
{
    DevicesPageModel *model = m_commands->model();
    const std::optional<DevicePrompt> prompt = model->prompt();
    const QString id = prompt ? prompt->id() : QString();
    // Nothing to do when the id is unchanged and the sheet's presence matches the prompt's. The
    // second test matters when the sheet was destroyed while its prompt stands: the id is the
    // same, yet the sheet has to be rebuilt.
    if (id == m_promptId && (bool(m_prompt) == prompt.has_value()))
        return;
    // Another prompt replaces the sheet; none closes it.
    close(m_prompt);
    m_promptId = id;
    if (!prompt || !m_host)
        return;
    // The callbacks capture this copy, so a confirm submits the prompt its sheet was built for,
    // whatever the record holds by then.
    const DevicePrompt p = *prompt;
    const auto cancel = [model] { model->setPrompt(std::nullopt); };
    DevicesPageCommands *c = m_commands;
    QvSheet *sheet = nullptr;
    switch (p.type()) {
    case DevicePrompt::Case::moveGroup: {
        const QList<DeviceGroup> groups =
            model->session() ? model->session()->deviceGroups() : QList<DeviceGroup>();
        // The chosen folder id travels as text, since submitPrompt() takes a single string;
        // runPrompt() turns it back into a number.
        sheet = new GroupPickSheet(
            m_theme, groups, p.device().folderId,
            [c, p](qint64 folder) { c->submitPrompt(p, QString::number(folder)); }, cancel, m_host);
        break;
    }
    case DevicePrompt::Case::auth:
    case DevicePrompt::Case::move:
    case DevicePrompt::Case::authBatch:
    case DevicePrompt::Case::moveBatch:
        // These four ask for an account and perhaps hours, so they confirm through
        // submitConsent(), which takes the two apart.
        sheet = new OwnershipConsentSheet(
            m_theme, p, c->consentCount(p),
            [c, p](const QString &account, qint64 hours) { c->submitConsent(p, account, hours); }, cancel,
            m_host);
        break;
    default:
        sheet = new DevicePromptSheet(
            m_theme, p, [c, p](const QString &text) { c->submitPrompt(p, text); }, cancel, m_host);
        break;
    }
    m_prompt = sheet;
    sheet->present();
    // promptBusyChanged fires only on a change, so a sheet that opens while an earlier submission
    // still runs has to be given the current state here.
    applyBusy(m_commands->promptBusy());
}

void DevicesPagePresentations::applyBusy(bool busy)
{
    // What gets disabled depends on the sheet: the confirm button of the text prompt, the consent
    // sheet through its own rule, and any other prompt sheet as a whole.
    if (auto *s = qobject_cast<DevicePromptSheet *>(m_prompt.data()))
        s->submitButton()->setEnabled(!busy);
    else if (auto *s = qobject_cast<OwnershipConsentSheet *>(m_prompt.data()))
        s->setBusy(busy); // its own checks still hold "确认" off when the fields are not ready
    else if (m_prompt)
        m_prompt->setEnabled(!busy);
}

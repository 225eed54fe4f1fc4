// The home page's sheets: the remark, grant and transfer prompts with their submission, the
// package shelf and the app picker, each for the one phone of a card.
#include "HomePageView.h"

#include "api/QvApi.h"
#include "session/SessionStore.h"
#include "sheets/ConsentRules.h"
#include "sheets/DevicePromptSheet.h"
#include "sheets/OwnershipConsentSheet.h"
#include "sheets/PkgShelfSheet.h"
#include "sheets/SheetButton.h"

#include <QAbstractButton>
#include <QLineEdit>

void HomePageView::setPrompt(std::optional<DevicePrompt> prompt)
{
    if (m_promptSheet) {
        m_promptSheet->dismiss();
        m_promptSheet->deleteLater();
        m_promptSheet = nullptr;
    }
    m_prompt = std::move(prompt);
    m_promptGen.next();
    if (m_prompt)
        presentPrompt();
    emit promptChanged();
}

void HomePageView::presentPrompt()
{
    const DevicePrompt p = *m_prompt;
    const auto cancel = [this] { setPrompt(std::nullopt); };
    switch (p.type()) {
    case DevicePrompt::Case::remark:
        m_promptSheet = new DevicePromptSheet(
            m_ctx.theme, p, [this](const QString &text) { confirmPrompt(text, 0); }, cancel, this);
        break;
    case DevicePrompt::Case::auth:
    case DevicePrompt::Case::move:
        m_promptSheet = new OwnershipConsentSheet(
            m_ctx.theme, p, 1, [this](const QString &user, qint64 hours) { confirmPrompt(user, hours); },
            cancel, this);
        break;
    default:
        // The home page raises no other prompt; one that arrives anyway is dropped.
        m_prompt.reset();
        return;
    }
    m_promptSheet->present();
}

bool HomePageView::submitting() const
{
    return m_prompt && m_submittingGen == m_promptGen.current();
}

void HomePageView::confirmPrompt(QString value, qint64 hours)
{
    if (!m_prompt || submitting())
        return;
    m_submittingGen = m_promptGen.current();
    // The sheet takes no second confirmation while its request runs: confirm off, fields frozen
    // (an edit would otherwise let the consent sheet turn its confirm back on).
    if (auto *remark = qobject_cast<DevicePromptSheet *>(m_promptSheet)) {
        remark->submitButton()->setEnabled(false);
        remark->field()->setReadOnly(true);
    } else if (auto *consent = qobject_cast<OwnershipConsentSheet *>(m_promptSheet)) {
        consent->confirmButton()->setEnabled(false);
        consent->userField()->setReadOnly(true);
        if (consent->hoursField())
            consent->hoursField()->setReadOnly(true);
        consent->agreeBox()->setEnabled(false);
    }
    QPointer<HomePageView> self(this);
    Async::spawn(this, submitPrompt(*m_prompt, std::move(value), hours), [self](const QString &text) {
        if (self)
            self->setBanner(text);
    });
}

void HomePageView::closePromptIf(quint64 gen)
{
    if (m_prompt && m_promptGen.isCurrent(gen))
        setPrompt(std::nullopt);
}

QCoro::Task<> HomePageView::submitPrompt(DevicePrompt prompt, QString value, qint64 hours)
{
    // The prompt on view now is the one submitted; a later one must not be closed by this.
    const quint64 gen = m_promptGen.current();
    const std::optional<Ticket> t = ticket();
    if (!t) {
        closePromptIf(gen);
        co_return;
    }
    const QString v = value.trimmed();
    const qint64 id = prompt.device().id;
    // A named list: GCC 12 cannot take a braced list inside a co_await.
    const QList<qint64> one{id};
    QPointer<HomePageView> self(this);
    QPointer<SessionStore> store(m_ctx.session);
    QvApi *client = api();
    QString success;
    QString failure;
    bool reload = false;
    try {
        switch (prompt.type()) {
        case DevicePrompt::Case::remark:
            co_await client->setDeviceRemark(*t, id, v);
            success = QStringLiteral("设备名已更新");
            reload = true;
            break;
        case DevicePrompt::Case::auth: {
            // The account and the hours travel as the pair the sheet reported: an account that
            // contains "|" is granted as it is. Hours the request cannot carry are refused.
            const std::optional<int> granted = ConsentRules::grantHours(hours);
            if (!granted) {
                failure = ConsentRules::hoursMissingText;
                break;
            }
            co_await client->authTo(*t, one, v, *granted);
            success = QStringLiteral("授权已提交");
            break;
        }
        case DevicePrompt::Case::move:
            co_await client->moveTo(*t, one, v);
            success = QStringLiteral("移机已提交");
            reload = true;
            break;
        default:
            break;
        }
    } catch (...) {
        failure = Async::errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        if (self) {
            self->setBanner(failure);
            self->closePromptIf(gen);
        }
        co_return;
    }
    if (self && !success.isEmpty())
        self->setBanner(success);
    // The sheet stays up until the list that shows the change has arrived.
    if (reload && store)
        co_await store->refreshDevices();
    if (self)
        self->closePromptIf(gen);
}

void HomePageView::setPkgOpen(bool open)
{
    if (m_pkgSheet) {
        m_pkgSheet->dismiss();
        m_pkgSheet->deleteLater();
        m_pkgSheet = nullptr;
    }
    const quint64 gen = m_pkgGen.next();
    const std::optional<Ticket> t = open ? ticket() : std::nullopt;
    // Without an account there is nothing the shelf could do: it is not shown at all.
    m_pkgOpen = open && t.has_value();
    if (!m_pkgOpen)
        return;
    QPointer<HomePageView> self(this);
    // An install runs on after its sheet has gone; its result still reaches the line, but only
    // the sheet it came from is closed by it.
    m_pkgSheet = new PkgShelfSheet(
        api(), m_ctx.theme, *t, m_pkgTargets, t->role == Role::staff,
        [self, gen](const QString &text) {
            if (!self)
                return;
            self->setBanner(text);
            if (self->m_pkgGen.isCurrent(gen))
                self->setPkgOpen(false);
        },
        [self, gen] {
            if (self && self->m_pkgGen.isCurrent(gen))
                self->setPkgOpen(false);
        },
        this);
    m_pkgSheet->present();
}

void HomePageView::setAppPickOpen(bool open)
{
    if (m_appPickSheet) {
        m_appPickSheet->dismiss();
        m_appPickSheet->deleteLater();
        m_appPickSheet = nullptr;
    }
    const quint64 gen = m_appPickGen.next();
    const std::optional<Ticket> t = open ? ticket() : std::nullopt;
    m_appPickOpen = open && t.has_value();
    if (!m_appPickOpen)
        return;
    QPointer<HomePageView> self(this);
    m_appPickSheet = new AppPickSheet(
        api(), m_ctx.theme, *t, m_pkgTargets, m_appPickPurpose,
        [self, gen](const QString &text) {
            if (!self)
                return;
            self->setBanner(text);
            if (self->m_appPickGen.isCurrent(gen))
                self->setAppPickOpen(false);
        },
        [self, gen] {
            if (self && self->m_appPickGen.isCurrent(gen))
                self->setAppPickOpen(false);
        },
        this);
    m_appPickSheet->present();
}

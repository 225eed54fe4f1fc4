#include "SessionStore.h"

#include "KeychainStore.h"
#include "LoginPrefs.h"
#include "api/ApiConfig.h"
#include "api/LabHosts.h"
#include "async/Async.h"
#include "async/Clock.h"

#include <QPointer>

// Arguments of co_await calls are kept in named locals: GCC 12 mishandles temporaries there.

SessionStore::SessionStore(QvApi *api, QObject *parent) : SessionStore(api, Options{}, parent) {}

SessionStore::SessionStore(QvApi *api, Options options, QObject *parent)
    : QObject(parent), m_api(api),
      m_ownSecrets(options.secrets ? nullptr : std::make_unique<KeychainStore>()),
      m_ownPrefs(options.prefs ? nullptr : std::make_unique<LoginPrefs>()),
      m_secrets(options.secrets ? options.secrets : m_ownSecrets.get()),
      m_prefs(options.prefs ? options.prefs : m_ownPrefs.get()),
      m_clock(options.clock ? options.clock : Clock::system())
{
    // Queued: the refusal is reported from inside a request, whose caller is still suspended.
    if (m_api)
        connect(m_api, &QvApi::ticketRefused, this, &SessionStore::expireTicket, Qt::QueuedConnection);
    // Started from the event loop, so the signed-out screen shows first and observers are
    // connected before anything is published.
    if (options.restoreOnStart) {
        QMetaObject::invokeMethod(
            this, [this] { Async::spawn(this, restore()); }, Qt::QueuedConnection);
    }
}

SessionStore::~SessionStore()
{
    cancelTask(m_avatarRefreshTask);
    cancelTask(m_listPollTask);
}

// ---- published fields

void SessionStore::setTicket(const std::optional<Ticket> &ticket)
{
    if (m_ticket == ticket)
        return;
    m_ticket = ticket;
    ++m_accountGen;
    emit ticketChanged();
}

void SessionStore::setDevices(const QList<DeviceItem> &devices, bool capped)
{
    if (m_devices == devices && m_devicesCapped == capped)
        return;
    m_devices = devices;
    m_devicesCapped = capped;
    emit devicesChanged();
    if (m_greetingNote && m_ticket && *m_greetingNote != devicesCapNote())
        greet();
}

void SessionStore::setDeviceGroups(const QList<DeviceGroup> &groups)
{
    if (m_deviceGroups == groups)
        return;
    m_deviceGroups = groups;
    emit deviceGroupsChanged();
}

void SessionStore::setOpsGroups(const QList<OpsWorkGroup> &groups)
{
    if (m_opsGroups == groups)
        return;
    m_opsGroups = groups;
    emit opsGroupsChanged();
}

void SessionStore::setFlags(const UserFlags &flags)
{
    if (m_flags == flags)
        return;
    m_flags = flags;
    emit flagsChanged();
}

void SessionStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SessionStore::setBanner(const QString &text)
{
    m_greetingNote.reset();
    showBanner(text);
}

void SessionStore::greet()
{
    showBanner(signedInBanner());
    m_greetingNote = devicesCapNote();
}

void SessionStore::showBanner(const QString &text)
{
    if (m_banner == text)
        return;
    m_banner = text;
    emit bannerChanged();
}

void SessionStore::setStaffBlocked(bool blocked)
{
    if (m_staffBlocked == blocked)
        return;
    m_staffBlocked = blocked;
    emit staffBlockedChanged();
}

// ---- helpers

SessionStore::Address SessionStore::chooseAddress(const std::optional<QString> &apiBase, Role role)
{
    QString address = apiBase ? apiBase->trimmed() : QString();
    if (address.isEmpty())
        address = ApiConfig::builtInBase(role);
    if (const std::optional<QString> refusal = LabHosts::rejectInsecureBusinessBase(address))
        return {QString(), *refusal};
    return {address, QString()};
}

QCoro::Task<> SessionStore::storeTicketQuietly(Ticket ticket)
{
    // A failed write only means the session is not restored at the next start.
    try {
        co_await m_secrets->storeTicket(ticket);
    } catch (...) {
    }
}

QCoro::Task<> SessionStore::deleteStoredTicket()
{
    co_await m_secrets->deleteTicket();
}

QCoro::Task<bool> SessionStore::deleteStoredTicketIf(QString token)
{
    QPointer<SessionStore> self(this);
    const std::optional<Ticket> current = co_await m_secrets->loadTicket();
    if (!self || !current || current->token != token)
        co_return false;
    co_await deleteStoredTicket();
    co_return bool(self);
}

void SessionStore::expireTicket(const QString &token, const QString &message)
{
    if (!m_ticket || m_ticket->token != token || m_signingOut > 0)
        return;
    // Treated like a ticket the start-up check refuses. A restore, sign-in or poll still running
    // for this session stops at its next check instead of publishing over the message.
    ++m_sessionGen;
    cancelTask(m_avatarRefreshTask);
    cancelTask(m_listPollTask);
    emit sessionExpired(message);
    dropAccount();
    setBanner(message);
    m_api->resetThumbState();
    setBusy(false);
    Async::spawn(this, [](SessionStore *store, QString dead) -> QCoro::Task<> {
        co_await store->deleteStoredTicketIf(dead);
    }(this, token));
}

void SessionStore::dropAccount()
{
    m_greetingNote.reset();
    setTicket(std::nullopt);
    setDevices({});
    setDeviceGroups({});
    setOpsGroups({});
    setFlags(UserFlags{});
}

QString SessionStore::signedInBanner() const
{
    if (m_devices.isEmpty())
        return QStringLiteral("暂无设备");
    if (m_devicesCapped)
        return QStringLiteral("已登录 · ") + devicesCapNote();
    return QStringLiteral("已登录 · ") + QString::number(m_devices.size()) + QStringLiteral(" 台");
}

// ---- restore

QCoro::Task<> SessionStore::restore()
{
    QPointer<SessionStore> self(this);
    const quint64 gen = m_sessionGen;
    // A sign-in or sign-out while this waits changes the account: from then on this restore has
    // nothing more to publish, arm or clear.
    quint64 account = m_accountGen;
    auto superseded = [&self, this, gen, &account] {
        return !self || m_sessionGen != gen || m_accountGen != account;
    };
    const std::optional<Ticket> loaded = co_await m_secrets->loadTicket();
    if (superseded() || !loaded)
        co_return;
    const Ticket stored = *loaded;
    setBusy(true);

    const TicketCheckResult result = co_await m_api->checkTicketWithText(stored);
    const TicketCheck check = result.check;
    if (superseded())
        co_return;
    if (check == TicketCheck::Unreachable) {
        // No answer about the ticket: keep it for the next start instead of signing the user out,
        // and say why in the transport's or the server's own words.
        setBanner(result.errorText.isEmpty() ? kUncheckedTicketText : result.errorText);
        setBusy(false);
        co_return;
    }
    if (check == TicketCheck::Refused) {
        // Delete only the ticket that was refused, not one a sign-in stored meanwhile.
        const bool deleted = co_await deleteStoredTicketIf(stored.token);
        if (!self)
            co_return;
        if (deleted && m_ticket && m_ticket->token == stored.token)
            setTicket(std::nullopt);
        if (m_sessionGen == gen)
            setBusy(false);
        co_return;
    }

    if (stored.role == Role::staff) {
        bool hasRight = false;
        QString failure;
        bool failed = false;
        try {
            hasRight = co_await m_api->staffHasDeviceOps(stored);
        } catch (...) {
            failed = true;
            failure = Async::errorText(std::current_exception());
        }
        if (!self)
            co_return;
        if (failed) {
            setBanner(failure);
            if (m_sessionGen == gen)
                setBusy(false);
            co_return;
        }
        if (superseded())
            co_return;
        if (!hasRight) {
            setStaffBlocked(true);
            setBanner(QStringLiteral("无运维权限"));
            setTicket(stored);
            setDevices({});
            setBusy(false);
            co_return;
        }
    }

    setTicket(stored);
    setStaffBlocked(false);
    account = m_accountGen;
    co_await refreshDevices();
    if (superseded())
        co_return;
    co_await refreshProfile();
    // Signed out (or in as someone else) meanwhile: no poll for a session that has ended.
    if (superseded())
        co_return;
    armListPoll();
    setBusy(false);
}

// ---- password sign-in

QCoro::Task<> SessionStore::login(Role role, QString username, QString password,
                                  std::optional<QString> apiBase)
{
    QPointer<SessionStore> self(this);
    const quint64 g = ++m_sessionGen;
    // Overtaken: a newer sign-in or a dead ticket moved the generation on, or a sign-out or an SMS
    // sign-in changed the account meanwhile. This sign-in then publishes nothing.
    const quint64 account = m_accountGen;
    const auto overtaken = [&self, this, g, account] {
        return !self || m_sessionGen != g || m_accountGen != account;
    };
    setBusy(true);
    setBanner(QString());
    // staffBlocked stays as it is until a ticket is published: a failed sign-in from the
    // blocked state must not open the shell for the blocked ticket.
    const std::optional<Ticket> previous = m_ticket;

    const Address address = chooseAddress(apiBase, role);
    if (!address.refusal.isEmpty()) {
        setBanner(address.refusal);
        if (m_sessionGen == g)
            setBusy(false);
        co_return;
    }

    Ticket fresh;
    bool hasRight = true;
    QString failure;
    bool failed = false;
    try {
        if (role == Role::staff) {
            fresh = co_await m_api->loginStaff(address.base, username, password);
            if (self)
                hasRight = co_await m_api->staffHasDeviceOps(fresh);
        } else {
            fresh = co_await m_api->loginPersonal(address.base, username, password);
        }
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failed) {
        setBanner(failure);
        if (m_sessionGen == g)
            setBusy(false);
        co_return;
    }

    if (overtaken())
        co_return;
    if (!hasRight) {
        co_await storeTicketQuietly(fresh);
        // Like the shell's ticket below: published only while this is still the current sign-in.
        if (overtaken())
            co_return;
        setStaffBlocked(true);
        setBanner(QStringLiteral("无运维权限"));
        setTicket(fresh);
        setDevices({});
        setBusy(false);
        co_return;
    }

    co_await storeTicketQuietly(fresh);
    // The write is awaited here, so a newer sign-in or a sign-out may have come meanwhile.
    if (overtaken())
        co_return;
    setTicket(fresh);
    setStaffBlocked(false);

    if (previous && previous->token != fresh.token) {
        const Ticket replaced = *previous;
        co_await m_api->logout(replaced);
        if (!self)
            co_return;
    }
    if (m_sessionGen != g)
        co_return;
    co_await refreshDevices();
    if (!self || m_sessionGen != g)
        co_return;
    co_await refreshProfile();
    // Ended meanwhile (signed out, or its ticket refused): no poll, and the banner stays.
    if (!self || !m_ticket)
        co_return;
    armListPoll();
    greet();
    if (m_sessionGen == g)
        setBusy(false);
}

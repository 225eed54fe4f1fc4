/*
 * Signs a customer in by SMS code, runs the requests that work without a ticket (picture code, SMS
 * code, registration, password reset) and records the remembered login. The requests share one
 * path: chooseAddress() either yields a base address or ends the operation with its refusal text,
 * then a failure of the API call is turned into text and shown once the store is known to be
 * alive. Only loginSms() changes the session: it ends the old one, stores and publishes the new
 * ticket, then loads lists and profile before greeting.
 */
#include "SessionStore.h"

#include "LoginPrefs.h"
#include "SecretStore.h"
#include "async/Async.h"

#include <QPointer>

// ---- SMS sign-in and the account operations before sign-in

QCoro::Task<> SessionStore::loginSms(QString tel, QString telUuid, QString code,
                                     std::optional<QString> apiBase)
{
    // The parameters are taken by value, so they live in the coroutine frame and stay valid across
    // every wait, even if the caller or the store is gone. Members do not, hence the check of this
    // pointer after each wait.
    QPointer<SessionStore> self(this);
    setBusy(true);
    setBanner(QString());

    if (m_ticket) {
        // Sign the current session out before trying; it stays signed out if the new one fails.
        const Ticket current = *m_ticket;
        // Both timers stop before the first wait, so neither wakes during the sign-out and sends a
        // request with the ticket being ended.
        cancelTask(m_listPollTask);
        cancelTask(m_avatarRefreshTask);
        // Stays raised until dropAccount() has run, so a refusal of the old ticket during these
        // waits counts as part of this sign-out. The early returns skip the decrement because the
        // counter is gone with the store.
        ++m_signingOut;
        co_await m_api->logout(current);
        if (!self)
            co_return;
        co_await deleteStoredTicket();
        if (!self)
            co_return;
        dropAccount();
        --m_signingOut;
    }
    // Must precede refreshProfile(), which loads nothing while the block is set.
    setStaffBlocked(false);

    const Address address = chooseAddress(apiBase, Role::personal);
    if (!address.refusal.isEmpty()) {
        setBanner(address.refusal);
        setBusy(false);
        co_return;
    }

    Ticket fresh;
    QString failure;
    bool failed = false;
    try {
        fresh = co_await m_api->loginSms(address.base, tel, telUuid, code);
    } catch (...) {
        // Only locals are written here: the store may have been deleted during the wait, so the
        // banner has to wait for the guard check below.
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failed) {
        setBanner(failure);
        setBusy(false);
        co_return;
    }

    co_await storeTicketQuietly(fresh);
    if (!self)
        co_return;
    setTicket(fresh);
    // Read after setTicket(), which advances the generation; a value taken earlier would differ at
    // the checks below and end every sign-in early.
    const quint64 account = m_accountGen;
    co_await refreshDevices();
    // A session that ended meanwhile (its ticket refused) keeps the banner that says why.
    if (!self || m_accountGen != account)
        co_return;
    co_await refreshProfile();
    if (!self || m_accountGen != account)
        co_return;
    // Comes after the device list has loaded, because the greeting depends on whether that list
    // was cut short.
    greet();
    setBusy(false);
}

QCoro::Task<std::optional<QvApi::SmsCaptcha>> SessionStore::fetchCaptcha(std::optional<QString> apiBase)
{
    // Neither this nor sendSms() touches the busy flag or clears the banner beforehand; a success
    // leaves both as they were.
    QPointer<SessionStore> self(this);
    const Address address = chooseAddress(apiBase, Role::personal);
    if (!address.refusal.isEmpty()) {
        setBanner(address.refusal);
        co_return std::nullopt;
    }
    QvApi::SmsCaptcha captcha;
    QString failure;
    bool failed = false;
    try {
        captcha = co_await m_api->fetchCaptcha(address.base);
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!self)
        co_return std::nullopt;
    if (failed) {
        setBanner(failure);
        co_return std::nullopt;
    }
    co_return captcha;
}

QCoro::Task<std::optional<QvApi::SmsCodeSent>> SessionStore::sendSms(QString tel, QString type,
                                                                     std::optional<QString> apiBase,
                                                                     QString captchaUuid, QString captchaCode)
{
    QPointer<SessionStore> self(this);
    const Address address = chooseAddress(apiBase, Role::personal);
    if (!address.refusal.isEmpty()) {
        setBanner(address.refusal);
        co_return std::nullopt;
    }
    QvApi::SmsCodeSent sent;
    QString failure;
    bool failed = false;
    try {
        sent = co_await m_api->sendSms(address.base, tel, type, captchaUuid, captchaCode);
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!self)
        co_return std::nullopt;
    if (failed) {
        setBanner(failure);
        co_return std::nullopt;
    }
    co_return sent;
}

QCoro::Task<bool> SessionStore::registerAccount(QString tel, QString password, QString nick, QString telUuid,
                                                QString code, std::optional<QString> apiBase)
{
    QPointer<SessionStore> self(this);
    setBusy(true);
    setBanner(QString());
    const Address address = chooseAddress(apiBase, Role::personal);
    if (!address.refusal.isEmpty()) {
        setBanner(address.refusal);
        setBusy(false);
        co_return false;
    }
    QString failure;
    bool failed = false;
    try {
        co_await m_api->registerAccount(address.base, tel, password, nick, telUuid, code);
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!self)
        co_return false;
    // Success creates no session: no ticket is set, and the user signs in separately.
    setBanner(failed ? failure : QStringLiteral("注册成功，请登录"));
    setBusy(false);
    co_return !failed;
}

QCoro::Task<bool> SessionStore::forget(QString tel, QString password, QString telUuid, QString code,
                                       std::optional<QString> apiBase)
{
    QPointer<SessionStore> self(this);
    setBusy(true);
    setBanner(QString());
    const Address address = chooseAddress(apiBase, Role::personal);
    if (!address.refusal.isEmpty()) {
        setBanner(address.refusal);
        setBusy(false);
        co_return false;
    }
    QString failure;
    bool failed = false;
    try {
        co_await m_api->forget(address.base, tel, password, telUuid, code);
    } catch (...) {
        failed = true;
        failure = Async::errorText(std::current_exception());
    }
    if (!self)
        co_return false;
    setBanner(failed ? failure : QStringLiteral("密码已重置，请登录"));
    setBusy(false);
    co_return !failed;
}

// ---- remembered login

QCoro::Task<> SessionStore::persistCredentials(QString username, QString password, bool remember)
{
    QPointer<SessionStore> self(this);
    // Name and choice are written before the wait, so they are kept even when the keychain refuses
    // the password.
    m_prefs->setLoginUsername(username);
    m_prefs->setRememberPassword(remember);
    if (remember) {
        try {
            co_await m_secrets->storePassword(password);
        } catch (...) {
            // Not remembered this time; the sign-in itself is unaffected. A password an earlier
            // version left in the preferences stays: until the keychain holds one it is the only
            // copy, and the keychain still holds whatever it held before.
            co_return;
        }
    } else {
        co_await m_secrets->deletePassword();
    }
    if (!self)
        co_return;
    // Reached only once the keychain has taken the new password or the delete has finished.
    m_prefs->removeLegacyPasswordBlob();
}

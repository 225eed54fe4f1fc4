#pragma once

#include "api/QvApi.h"
#include "async/CancelToken.h"
#include "models/DeviceGroup.h"
#include "models/DeviceItem.h"
#include "models/OpsWorkGroup.h"
#include "models/Ticket.h"
#include "models/UserFlags.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class Clock;
class LoginPrefs;
class SecretStore;

// The one observable session state of the program, on the GUI thread: the signed-in ticket, the
// account's phones, folders and work groups, its profile flags, one line of text for the user
// and a busy flag. Its operations never throw: every failure ends up in banner().
//
// Every operation is a coroutine; callers start them as root tasks (Async::spawn). The store may
// be deleted while one is suspended: each checks a guard after every wait. Change signals fire
// when a field's value actually changes. The program sets the organisation and application names
// before it builds the store with the application's settings.
class SessionStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<Ticket> ticket READ ticket NOTIFY ticketChanged)
    Q_PROPERTY(QList<DeviceItem> devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QList<DeviceGroup> deviceGroups READ deviceGroups NOTIFY deviceGroupsChanged)
    Q_PROPERTY(QList<OpsWorkGroup> opsGroups READ opsGroups NOTIFY opsGroupsChanged)
    Q_PROPERTY(qint64 thumbEpoch READ thumbEpoch NOTIFY thumbEpochChanged)
    Q_PROPERTY(UserFlags flags READ flags NOTIFY flagsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString banner READ banner WRITE setBanner NOTIFY bannerChanged)
    Q_PROPERTY(bool staffBlocked READ staffBlocked NOTIFY staffBlockedChanged)

public:
    struct Options
    {
        SecretStore *secrets = nullptr; // not owned; null: the system keychain, owned here
        LoginPrefs *prefs = nullptr;    // not owned; null: the application's settings, owned here
        Clock *clock = nullptr;         // not owned; null: the system clock
        bool restoreOnStart = true;     // start restore() as soon as the event loop runs
    };

    // Shown when a stored ticket could not be checked because the server was not reached; the
    // ticket stays stored and is checked again at the next start.
    static inline const QString kUncheckedTicketText = QStringLiteral("无法连接服务器，登录未恢复");

    explicit SessionStore(QvApi *api, QObject *parent = nullptr);
    SessionStore(QvApi *api, Options options, QObject *parent = nullptr);
    ~SessionStore() override;

    const std::optional<Ticket> &ticket() const { return m_ticket; }
    const QList<DeviceItem> &devices() const { return m_devices; }
    // The last device list stopped at the fetch limit while the server had more phones; it
    // changes with devices() and announces itself through devicesChanged().
    bool devicesCapped() const { return m_devicesCapped; }
    // What the views show beside the phone count while the list is cut short ("已显示前 N 台"),
    // else empty.
    QString devicesCapNote() const;
    const QList<DeviceGroup> &deviceGroups() const { return m_deviceGroups; }
    const QList<OpsWorkGroup> &opsGroups() const { return m_opsGroups; }
    qint64 thumbEpoch() const { return m_thumbEpoch; }
    const UserFlags &flags() const { return m_flags; }
    bool busy() const { return m_busy; }
    const QString &banner() const { return m_banner; }
    // The sign-in view and the shell write their own outcome texts here (which ends the sign-in
    // greeting's following of the list).
    void setBanner(const QString &text);
    bool staffBlocked() const { return m_staffBlocked; }
    // The shell is shown exactly while this holds.
    bool signedIn() const { return m_ticket.has_value() && !m_staffBlocked; }

    QvApi *api() const { return m_api; }
    // The credential storage the sign-in view reads and writes (remembered name and password).
    SecretStore *secrets() const { return m_secrets; }
    LoginPrefs *prefs() const { return m_prefs; }
    quint64 sessionGen() const { return m_sessionGen; }

    // ---- restore and sign-in (SessionStore.cpp)

    // Checks the stored ticket with the server and, when it holds, signs in with it.
    QCoro::Task<> restore();
    // Password sign-in; apiBase none or blank: the role's built-in address.
    QCoro::Task<> login(Role role, QString username, QString password, std::optional<QString> apiBase = {});
    // SMS sign-in of a customer; signs out any current ticket first.
    QCoro::Task<> loginSms(QString tel, QString telUuid, QString code, std::optional<QString> apiBase = {});
    // The picture code that must be answered before an SMS code is sent; none on failure.
    QCoro::Task<std::optional<QvApi::SmsCaptcha>> fetchCaptcha(std::optional<QString> apiBase = {});
    // Asks for an SMS code ("login", "register" or "forget"); none on failure.
    QCoro::Task<std::optional<QvApi::SmsCodeSent>> sendSms(QString tel, QString type,
                                                           std::optional<QString> apiBase,
                                                           QString captchaUuid, QString captchaCode);
    QCoro::Task<bool> registerAccount(QString tel, QString password, QString nick, QString telUuid,
                                      QString code, std::optional<QString> apiBase = {});
    QCoro::Task<bool> forget(QString tel, QString password, QString telUuid, QString code,
                             std::optional<QString> apiBase = {});
    // Records the remembered login after a successful sign-in. Reports nothing.
    QCoro::Task<> persistCredentials(QString username, QString password, bool remember);

    // ---- lists, poll and thumbnail epoch (SessionStoreLists.cpp)

    QCoro::Task<> refreshDevices();
    QCoro::Task<> refreshDeviceGroups();
    QCoro::Task<> refreshOpsGroups();
    QCoro::Task<> refreshDevicesAndThumbs();
    void bumpThumbs();
    void noteCastClosed(qint64 sbid);
    static constexpr qint64 kListPollMs = 60000;
    bool listPollArmed() const { return m_listPollTask.has_value(); }

    // ---- profile, avatar renewal and sign-out (SessionStoreProfile.cpp)

    QCoro::Task<> refreshProfile();
    void applyAvatarUrl(const QString &address);
    QCoro::Task<> logout();
    // The "exp" query item of an avatar address, in seconds since 1970, or none.
    static std::optional<double> expFromMediaUrl(const QString &address);
    // The wait before the next avatar renewal: 60 s before exp, at least 5 s, at most a day
    // (a longer wait is re-evaluated when it ends).
    static qint64 avatarRefreshDelayMs(double exp, double nowSecs);
    static constexpr qint64 kAvatarLeadMs = 60000;
    static constexpr qint64 kAvatarFloorMs = 5000;
    static constexpr qint64 kAvatarMaxWaitMs = 24LL * 3600 * 1000;
    bool avatarRefreshArmed() const { return m_avatarRefreshTask.has_value(); }

signals:
    void ticketChanged();
    void devicesChanged();
    void deviceGroupsChanged();
    void opsGroupsChanged();
    void thumbEpochChanged();
    void flagsChanged();
    void busyChanged();
    void bannerChanged();
    void staffBlockedChanged();
    // The server called the held ticket dead (a request answered "not signed in"): the session
    // ends with message as the banner. Emitted before the ticket is dropped, while the shell is
    // still up, so it can close the phone windows first.
    void sessionExpired(const QString &message);

private:
    void setTicket(const std::optional<Ticket> &ticket);
    void setDevices(const QList<DeviceItem> &devices, bool capped = false);
    void setDeviceGroups(const QList<DeviceGroup> &groups);
    void setOpsGroups(const QList<OpsWorkGroup> &groups);
    void setFlags(const UserFlags &flags);
    void setBusy(bool busy);
    void setStaffBlocked(bool blocked);
    // The held ticket and everything listed for its account go.
    void dropAccount();

    // The address to use, or the refusal text of the address check.
    struct Address
    {
        QString base;
        QString refusal;
    };
    static Address chooseAddress(const std::optional<QString> &apiBase, Role role);
    // Keychain writes and deletes whose failure only means "not restored next time".
    QCoro::Task<> storeTicketQuietly(Ticket ticket);
    QCoro::Task<> deleteStoredTicket();
    // Deletes the stored ticket only while it is still the one with this token (not one a newer
    // sign-in stored meanwhile); true when it was deleted.
    QCoro::Task<bool> deleteStoredTicketIf(QString token);
    // A request with this token was answered "not signed in"; see sessionExpired().
    void expireTicket(const QString &token, const QString &message);
    QString signedInBanner() const;
    // Shows the sign-in greeting. While it is the banner, a list that gets or loses its cut
    // rewrites it, so it never says the list was cut when it is not (nor the other way round).
    void greet();
    void showBanner(const QString &text);

    void armListPoll();
    QCoro::Task<> runListPoll(quint64 gen, CancelToken cancel);
    void armAvatarRefresh();
    QCoro::Task<> runAvatarRefresh(qint64 delayMs, bool reevaluate, CancelToken cancel);
    static void cancelTask(std::optional<CancelToken> &task);

    QvApi *m_api;
    std::unique_ptr<SecretStore> m_ownSecrets;
    std::unique_ptr<LoginPrefs> m_ownPrefs;
    SecretStore *m_secrets;
    LoginPrefs *m_prefs;
    Clock *m_clock;

    std::optional<Ticket> m_ticket;
    QList<DeviceItem> m_devices;
    bool m_devicesCapped = false;
    QList<DeviceGroup> m_deviceGroups;
    QList<OpsWorkGroup> m_opsGroups;
    qint64 m_thumbEpoch = 0;
    UserFlags m_flags;
    bool m_busy = false;
    QString m_banner;
    // The cut note the greeting was written with, while the greeting is the banner.
    std::optional<QString> m_greetingNote;
    bool m_staffBlocked = false;

    std::optional<CancelToken> m_avatarRefreshTask;
    std::optional<CancelToken> m_listPollTask;
    quint64 m_sessionGen = 0;
    // Advances whenever the held ticket changes or is dropped: replies to requests made for an
    // earlier account are dropped instead of published.
    quint64 m_accountGen = 0;
    // Sign-outs the store is running itself: a refusal of the ticket they are ending is theirs.
    int m_signingOut = 0;
};

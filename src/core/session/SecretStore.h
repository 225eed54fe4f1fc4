#pragma once

#include "models/Ticket.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

class LoginPrefs;

// One generic-password item of the keychain, named by service and account.
struct KeychainItem
{
    QString service;
    QString account;

    bool operator==(const KeychainItem &) const = default;
};

// Where the client keeps its secrets: the signed-in ticket and the remembered password.
// KeychainStore is the system keychain; MemorySecretStore stands in for it in tests.
// All operations run on the GUI thread and are awaited; none blocks it.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The item's content, or none: a missing item, a refused or locked keychain and any other
    // failure all read as none.
    virtual QCoro::Task<std::optional<QByteArray>> read(KeychainItem item) = 0;
    // Stores data as the item's content, replacing what it held; nothing is deleted first, so a
    // refused write leaves the previous content. Throws ApiError "Keychain 写入失败 (N)" when the
    // keychain refuses.
    virtual QCoro::Task<> upsert(KeychainItem item, QByteArray data) = 0;
    // Deletes every item that matches; deleting a missing item is harmless. Reports nothing.
    virtual QCoro::Task<> purgeAll(KeychainItem item) = 0;

    // The stored ticket, or none when absent or unreadable (an unreadable item stays in place).
    QCoro::Task<std::optional<Ticket>> loadTicket();
    // Throws like upsert().
    QCoro::Task<> storeTicket(Ticket ticket);
    QCoro::Task<> deleteTicket();

    // The remembered password, or none. A password left in the preferences by an earlier version
    // is moved into the keychain; the preference is removed only once the keychain holds it.
    QCoro::Task<std::optional<QString>> loadPassword(LoginPrefs *prefs);
    // Throws like upsert().
    QCoro::Task<> storePassword(QString password);
    QCoro::Task<> deletePassword();

    // The query of one item: its service and account, nothing else.
    static KeychainItem base(const QString &service, const QString &account) { return {service, account}; }
    static KeychainItem ticketItem();   // "cn.quandrel.qv.mac.ticket" / "current"
    static KeychainItem passwordItem(); // "cn.quandrel.qv.mac.password" / "remembered"
    // The failure every keychain write reports: "Keychain 写入失败 (" status ")".
    static QString writeFailureText(int status);
};

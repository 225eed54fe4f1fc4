#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The stand-in's in-memory world: accounts, sessions, folders, work groups and phones. Seeded
// deterministically (see WorldSeed.cpp) so that tests can rely on counts and on the special phones.
// Modules read and change it directly; /_sim/reset seeds it again.

enum class AccountRole { Customer, Staff };

struct Account
{
    QString username;
    QString password;
    AccountRole role = AccountRole::Customer;
    QStringList rights; // staff rights listed by "auth.json", e.g. "deviceops.view"
    // Profile flags answered by "checklogin.json".
    QString nickname;
    QString mobile;
    QString avatarUrl;
    bool canBuyDevice = true;
    bool canBuyCode = true;
    bool isMasterAgent = false;
    int fLevel = 1;
};

// A customer's folder ("group" in customer device rows).
struct CustomerFolder
{
    qint64 id = 0;
    QString owner; // account name
    QString name;  // may be empty: the client shows it as unnamed
};

// A staff work group; kind 0 is the inbox.
struct OpsGroup
{
    qint64 id = 0;
    QString name;
    int kind = 1;
};

struct Device
{
    qint64 id = 0;
    QString name;       // the remark; empty when none was given
    QString area;       // machine room: "area" in customer rows, "room" in staff rows
    QString expireTime; // lease end "yyyy-MM-dd HH:mm:ss"; empty for idle stock
    QString catalogue;  // model catalogue: "cateName" for customers, "catalogue" for staff
    QString owner;      // the customer account whose list holds the phone; empty for idle stock
    QString lessee;     // "ToUser" in staff rows: normally the owner; a returned phone keeps it while idle
    QString leaseLabel; // staff lease word; "空闲" for idle stock
    qint64 groupId = 0; // the owner's folder, 0 = unfiled
    qint64 opsGroupId = 0;
    QString probeSeverity; // health-probe verdict word, empty when healthy
    QString grantee;       // account the owner granted the phone to, empty when none
    bool underMaintenance = false; // staff at work on it: signing (and stream start) answer "维护"
    int opsState = 0; // staff maintenance state: 10 new, 20 to refurbish, 30 in repair, 40 for sale
};

class World
{
public:
    // `customerDevices` is the number of phones in the list of the customer "demo".
    explicit World(int customerDevices = DefaultDevices);

    static constexpr int DefaultDevices = 300;

    void reset(); // the seeded state again; every session ends

    int seedDevices() const { return m_seedDevices; }
    QDate seedDate() const { return m_seedDate; } // "today" of the seeded expiry dates

    QList<Account> accounts;
    QList<CustomerFolder> folders;
    QList<OpsGroup> opsGroups;
    QList<Device> devices;          // in listing order

    Account *account(const QString &username);
    Account *accountForToken(const QString &token);
    QString openSession(const QString &username); // a new random token
    void closeSession(const QString &token);
    // Ends every live session of the account, as a server does when a ticket expires; returns
    // how many ended.
    int expireSessions(const QString &username);
    // Live sessions outlast a restart, as a real server's do: those left in the file by an earlier
    // run (for accounts that still exist) are taken up, and every change is written back.
    void keepSessionsIn(const QString &path);

    Device *device(qint64 id);
    // A customer's list: the phones the account owns or was granted, in listing order.
    QList<const Device *> customerDevices(const QString &username) const;
    QList<const Device *> staffDevices() const; // every phone

    QString folderName(qint64 id) const;
    QString opsGroupName(qint64 id) const;

private:
    void seed();
    void saveSessions() const;

    QHash<QString, QString> m_sessions; // token -> account name
    QString m_sessionFile;              // empty: sessions end with the process

    int m_seedDevices;
    QDate m_seedDate;
};

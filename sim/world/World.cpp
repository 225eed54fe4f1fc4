/*
 * Keeps the simulated accounts, folders, groups and phones in plain lists searched by linear scan,
 * and sign-in tokens in a hash from token to account name. The constructor and reset() both refill
 * the lists through seed(). A change to the token hash is followed by saveSessions(), which writes
 * nothing until keepSessionsIn() has supplied a path. Returned pointers lead into the lists, so
 * they must not be held across a reset or a change to that list.
 */
#include "world/World.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>

// A negative count becomes 0, which leaves the demo customer without phones but still seeds the
// ten peer and twenty idle ones.
World::World(int customerDevices) : m_seedDevices(qMax(0, customerDevices))
{
    reset();
}

void World::reset()
{
    accounts.clear();
    folders.clear();
    opsGroups.clear();
    devices.clear();
    m_sessions.clear();
    // Must be set before seed(), which computes the expiry dates from it.
    m_seedDate = QDate::currentDate();
    seed();
    // Overwrites the stored tokens too, or the next run would take the ended sessions up again.
    saveSessions();
}

Account *World::account(const QString &username)
{
    for (Account &a : accounts) {
        if (a.username == username)
            return &a;
    }
    return nullptr;
}

Account *World::accountForToken(const QString &token)
{
    if (token.isEmpty())
        return nullptr;
    const auto it = m_sessions.constFind(token);
    // A token whose account has gone from the list also gives null, through account().
    return it == m_sessions.constEnd() ? nullptr : account(*it);
}

QString World::openSession(const QString &username)
{
    // 32 random bytes from the system source: unguessable, different on every sign-in.
    QByteArray raw(32, Qt::Uninitialized);
    // fillRange() counts 32-bit words: 32 bytes / 4 = 8 values, giving a token of 64 hex digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString token = QString::fromLatin1(raw.toHex());
    m_sessions.insert(token, username);
    saveSessions();
    return token;
}

void World::closeSession(const QString &token)
{
    if (m_sessions.remove(token) > 0)
        saveSessions();
}

int World::expireSessions(const QString &username)
{
    int ended = 0;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (*it == username) {
            // erase() already returns the following entry, so the iterator advances only in the
            // other branch.
            it = m_sessions.erase(it);
            ++ended;
        } else {
            ++it;
        }
    }
    if (ended > 0)
        saveSessions();
    return ended;
}

void World::keepSessionsIn(const QString &path)
{
    m_sessionFile = path;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // A missing or unparsable file acts as an empty one, since parsing then yields an empty
        // object.
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject tokens = saved.value(QLatin1String("sessions")).toObject();
        for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it) {
            const QString name = it.value().toString();
            if (!it.key().isEmpty() && account(name))
                m_sessions.insert(it.key(), name);
        }
    }
    // Also drops from the file the tokens whose account was not found.
    saveSessions();
}

void World::saveSessions() const
{
    if (m_sessionFile.isEmpty())
        return;
    QJsonObject tokens;
    for (auto it = m_sessions.constBegin(); it != m_sessions.constEnd(); ++it)
        tokens.insert(it.key(), *it);
    // Written whole or not at all: a sim killed mid-write keeps the previous file.
    QSaveFile file(m_sessionFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("sessions"), tokens}}).toJson(QJsonDocument::Compact));
    file.commit();
}

Device *World::device(qint64 id)
{
    for (Device &d : devices) {
        if (d.id == id)
            return &d;
    }
    return nullptr;
}

QList<const Device *> World::customerDevices(const QString &username) const
{
    QList<const Device *> out;
    // Idle phones have an empty owner and ungranted ones an empty grantee, so an empty name would
    // match them all.
    if (username.isEmpty())
        return out;
    for (const Device &d : devices) {
        if (d.owner == username || d.grantee == username)
            out.append(&d);
    }
    return out;
}

QList<const Device *> World::staffDevices() const
{
    QList<const Device *> out;
    out.reserve(devices.size());
    for (const Device &d : devices)
        out.append(&d);
    return out;
}

// An empty result means either an unknown id, such as 0 for unfiled, or a folder that really has
// no name.
QString World::folderName(qint64 id) const
{
    for (const CustomerFolder &f : folders) {
        if (f.id == id)
            return f.name;
    }
    return {};
}

QString World::opsGroupName(qint64 id) const
{
    for (const OpsGroup &g : opsGroups) {
        if (g.id == id)
            return g.name;
    }
    return {};
}

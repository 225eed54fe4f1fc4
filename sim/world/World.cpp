#include "world/World.h"

#include <QRandomGenerator>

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
    sessions.clear();
    m_seedDate = QDate::currentDate();
    seed();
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
    const auto it = sessions.constFind(token);
    return it == sessions.constEnd() ? nullptr : account(*it);
}

QString World::openSession(const QString &username)
{
    // 32 random bytes from the system source: unguessable, different on every sign-in.
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString token = QString::fromLatin1(raw.toHex());
    sessions.insert(token, username);
    return token;
}

void World::closeSession(const QString &token)
{
    sessions.remove(token);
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

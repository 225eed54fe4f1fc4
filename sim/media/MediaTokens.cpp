/*
 * Keeps one process-wide table from random tokens to phone ids, plus the two addresses that mint
 * copies into its grant, so setAddresses has to run first for a grant to carry them.
 */
#include "media/MediaTokens.h"

#include <QHash>
#include <QRandomGenerator>

namespace {
struct Store
{
    QString ws;
    QString wss;
    QHash<QString, qint64> devices; // token -> phone
};

Store &store()
{
    static Store s;
    return s;
}
} // namespace

MediaGrant MediaTokens::mint(qint64 deviceId)
{
    QByteArray raw(24, Qt::Uninitialized);
    // Six 32-bit words fill the 24 bytes, which become 48 hex characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString token = QString::fromLatin1(raw.toHex());
    store().devices.insert(token, deviceId);
    return MediaGrant{store().ws, store().wss, token, deviceId};
}

std::optional<qint64> MediaTokens::deviceFor(const QString &token)
{
    const auto it = store().devices.constFind(token);
    if (token.isEmpty() || it == store().devices.constEnd())
        return std::nullopt;
    return *it;
}

void MediaTokens::setAddresses(const QString &ws, const QString &wss)
{
    store().ws = ws;
    store().wss = wss;
}

void MediaTokens::clear()
{
    // The addresses stay, so later grants still carry them.
    store().devices.clear();
}

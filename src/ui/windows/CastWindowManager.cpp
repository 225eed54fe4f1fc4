#include "CastWindowManager.h"

#include "cast/DualCast.h"

CastWindowManager *CastWindowManager::shared()
{
    static CastWindowManager *manager = new CastWindowManager; // lives as long as the process
    return manager;
}

CastWindowManager::CastWindowManager()
{
    CastTouchMirror::install(this);
}

CastWindowManager::~CastWindowManager()
{
    if (CastTouchMirror::installed() == this)
        CastTouchMirror::install(nullptr);
}

void CastWindowManager::setSyncOn(bool on)
{
    if (m_syncOn == on)
        return;
    m_syncOn = on;
    emit syncOnChanged(on);
}

void CastWindowManager::mirrorTouch(qint64 fromDeviceId, const QString &text)
{
    if (!m_syncOn)
        return;
    // A copy: a session may leave the registry while the text goes round.
    const auto sessions = m_sessions;
    for (const auto &[id, session] : sessions) {
        if (id == fromDeviceId || !session)
            continue;
        session->sendMirroredTouch(text); // never mirrors further, so nothing comes back
    }
}

void CastWindowManager::registerSession(qint64 deviceId, DualCast *session)
{
    for (auto &entry : m_sessions) {
        if (entry.first == deviceId) {
            entry.second = session;
            return;
        }
    }
    m_sessions.append({deviceId, QPointer<DualCast>(session)});
}

void CastWindowManager::unregisterSession(qint64 deviceId)
{
    m_sessions.removeIf([deviceId](const auto &entry) { return entry.first == deviceId; });
}

DualCast *CastWindowManager::session(qint64 deviceId) const
{
    for (const auto &entry : m_sessions) {
        if (entry.first == deviceId)
            return entry.second;
    }
    return nullptr;
}

QList<qint64> CastWindowManager::registeredIds() const
{
    QList<qint64> ids;
    for (const auto &entry : m_sessions)
        ids << entry.first;
    return ids;
}

void CastWindowManager::closeAll()
{
    // Taken out first: a session may unregister itself while it stops.
    const auto sessions = std::exchange(m_sessions, {});
    for (const auto &entry : sessions) {
        if (entry.second)
            entry.second->stop();
    }
}

#pragma once

#include "cast/DualCastPorts.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <utility>

class DualCast;

// The one manager of the phone windows. So far it knows the window synchronisation switch and the
// registry of open phones (phone id → its session, in the order they were registered), and it
// mirrors a touch made in one phone window to the others. GUI thread only.
class CastWindowManager : public QObject, public CastTouchMirror
{
    Q_OBJECT
    Q_PROPERTY(bool syncOn READ syncOn WRITE setSyncOn NOTIFY syncOnChanged)
public:
    // Created on first use, kept for the whole process.
    static CastWindowManager *shared();

    bool syncOn() const override { return m_syncOn; }
    void setSyncOn(bool on);

    // Hands text to the session of every other registered phone while synchronisation is on.
    void mirrorTouch(qint64 fromDeviceId, const QString &text) override;

    // Filled by the phone windows: one entry per phone, replaced when registered again.
    void registerSession(qint64 deviceId, DualCast *session);
    void unregisterSession(qint64 deviceId);
    DualCast *session(qint64 deviceId) const;
    QList<qint64> registeredIds() const;

    // Ends every registered phone session and empties the registry; sign-out calls it first.
    void closeAll();

signals:
    void syncOnChanged(bool on);

private:
    CastWindowManager();
    ~CastWindowManager() override;

    bool m_syncOn = false;
    QList<std::pair<qint64, QPointer<DualCast>>> m_sessions;
};

/*
 * Forwards the devices page's requests to the phone window registry and keeps no state of its own
 * beyond the pointer. Counts and the sync state are read from the registry on each call.
 */
#include "CastWindowsAccess.h"

#include "windows/CastWindowManager.h"

// The registry is not owned here, and the other methods use the pointer unchecked, so it must
// outlive this object.
CastWindowsAccess::CastWindowsAccess(CastWindowManager *manager)
    : m_manager(manager ? manager : CastWindowManager::shared())
{}

void CastWindowsAccess::open(const Ticket &ticket, const DeviceItem &device,
                             const QList<DeviceItem> &directory)
{
    // The window is not kept: the registry owns it and shows its own refusals.
    m_manager->openReturning(ticket, device, directory, false);
}

void CastWindowsAccess::openGrid(CastGridRequest request)
{
    m_manager->openGrid(std::move(request));
}

int CastWindowsAccess::gridCapacity(int cols, int rows) const
{
    return m_manager->gridCapacity(cols, rows);
}

void CastWindowsAccess::closeAll()
{
    m_manager->closeAll();
}

QString CastWindowsAccess::toggleSync()
{
    return m_manager->toggleSync();
}

bool CastWindowsAccess::syncOn() const
{
    return m_manager->syncOn();
}

int CastWindowsAccess::openCount() const
{
    return int(m_manager->openIds().size());
}

void CastWindowsAccess::watch(QObject *context, std::function<void()> onChange)
{
    // Both connections end when context is destroyed. The callback is not told which of the two
    // changed, so it has to read the state again.
    QObject::connect(m_manager, &CastWindowManager::syncOnChanged, context, [onChange] { onChange(); });
    QObject::connect(m_manager, &CastWindowManager::openIdsChanged, context, [onChange] { onChange(); });
}

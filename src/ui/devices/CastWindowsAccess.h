#pragma once

#include "DevicesWindowAccess.h"

class CastWindowManager;

// The devices page's view of the program's one phone window registry.
class CastWindowsAccess : public DevicesWindowAccess
{
public:
    // manager null: the process-wide registry.
    explicit CastWindowsAccess(CastWindowManager *manager = nullptr);

    void open(const Ticket &ticket, const DeviceItem &device, const QList<DeviceItem> &directory) override;
    void openGrid(CastGridRequest request) override;
    int gridCapacity(int cols, int rows) const override;
    void closeAll() override;
    QString toggleSync() override;
    bool syncOn() const override;
    int openCount() const override;
    void watch(QObject *context, std::function<void()> onChange) override;

private:
    CastWindowManager *m_manager;
};

#pragma once

#include "models/DeviceItem.h"
#include "models/Ticket.h"
#include "windows/CastGridRequest.h"

#include <QList>
#include <QString>
#include <functional>

class QObject;

// What the devices page asks of the phone window registry. The program hands the real registry
// (CastWindowsAccess); tests hand a fake.
class DevicesWindowAccess
{
public:
    virtual ~DevicesWindowAccess() = default;

    // Opens or fronts the phone's window (the registry shows its own refusals).
    virtual void open(const Ticket &ticket, const DeviceItem &device, const QList<DeviceItem> &directory) = 0;
    // Opens the phones as a cols × rows grid of windows, perhaps after asking the user; the text to
    // show goes to request.done.
    virtual void openGrid(CastGridRequest request) = 0;
    // The most windows such a grid opens: its cells that fit on the screen. A registry that knows
    // no screen holds the grid as asked.
    virtual int gridCapacity(int cols, int rows) const { return cols * rows; }
    virtual void closeAll() = 0;
    // The text to show, empty for none.
    virtual QString toggleSync() = 0;
    virtual bool syncOn() const = 0;
    virtual int openCount() const = 0;
    // Calls onChange (while context lives) whenever synchronisation or the open windows change.
    virtual void watch(QObject *context, std::function<void()> onChange) = 0;
};

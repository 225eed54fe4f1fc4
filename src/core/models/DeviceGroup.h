#pragma once

#include <QString>

// A customer's folder; id 0 is the unfiled folder. count is filled in by the session store.
struct DeviceGroup
{
    qint64 id = 0;
    QString name;
    qint64 count = 0;

    bool operator==(const DeviceGroup &) const = default;
};

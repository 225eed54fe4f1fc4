#pragma once

#include <QString>

// An app installed on a phone.
struct DeviceAppItem
{
    QString bundle;
    QString name;
    bool visible = false;
    bool canUninstall = false;

    bool operator==(const DeviceAppItem &) const = default;
};

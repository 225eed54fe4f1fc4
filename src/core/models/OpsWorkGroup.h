#pragma once

#include <QString>

// A staff work group; count as the server reports it.
struct OpsWorkGroup
{
    qint64 id = 0;
    QString name;
    qint64 kind = 0;
    qint64 count = 0;

    bool operator==(const OpsWorkGroup &) const = default;
};

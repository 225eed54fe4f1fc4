#pragma once

#include <QString>

// An installable package on a shelf; key is the object key sent when installing.
struct ShelfPkg
{
    QString name;
    QString key;
    QString profile;

    bool operator==(const ShelfPkg &) const = default;
};

#pragma once

#include <QString>

// Profile and rights of a customer account. A default-constructed value is the neutral one used
// before the profile is known and whenever it cannot be read.
struct UserFlags
{
    bool canBuyDevice = true;
    bool canBuyCode = true;
    bool isAgent = false;
    QString nick;
    QString mobile;
    QString avatarUrl; // signed; its "exp" query item tells when it expires

    bool operator==(const UserFlags &) const = default;
};

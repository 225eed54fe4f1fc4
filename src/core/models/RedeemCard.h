#pragma once

#include <QString>

// A redeem code owned by the account.
struct RedeemCard
{
    QString code;
    QString name;
    qint64 state = 0;
    QString statusLabel;
    bool softExpired = false;
    QString expire;

    bool operator==(const RedeemCard &) const = default;
};

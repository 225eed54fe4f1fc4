#pragma once

#include <QString>

// Result of a checkout: either a QR code to pay by, or the text of the failure.
struct PayOutcome
{
    enum class Kind { needQr, fail };

    Kind kind = Kind::fail;
    QString orderId; // needQr
    QString payUrl;  // needQr
    bool wepay = false; // needQr: which of the two pay channels payUrl belongs to
    QString message; // fail

    static PayOutcome needQr(QString orderId, QString payUrl, bool wepay)
    {
        PayOutcome o;
        o.kind = Kind::needQr;
        o.orderId = std::move(orderId);
        o.payUrl = std::move(payUrl);
        o.wepay = wepay;
        return o;
    }
    static PayOutcome fail(QString message)
    {
        PayOutcome o;
        o.kind = Kind::fail;
        o.message = std::move(message);
        return o;
    }
    bool isNeedQr() const { return kind == Kind::needQr; }
};

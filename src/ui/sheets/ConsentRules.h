#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The rules of the grant / transfer consent sheet, kept apart from the widgets so they can be
// checked on their own.
namespace ConsentRules {

// The hours exactly as typed: an optional "+" or "-", then ASCII digits only, fitting a signed
// 64-bit integer. Blanks anywhere, decimals, an empty text or an overflow are not a number.
std::optional<qint64> parseHours(const QString &text);

// The text a grant without usable hours is refused with, by the sheet and by the pages.
inline const QString hoursMissingText = QStringLiteral("请填写授权小时数");
inline const QString userMissingText = QStringLiteral("请填写对方账号");

// What a field's value is refused with, or empty while it is accepted: the account must not be
// blank once trimmed, a grant's hours must parse to a whole number above 0.
QString userRefusal(const QString &user);
QString hoursRefusal(const QString &hours);

// The hours a grant request can carry: a whole number from 1 up to the largest the request's
// integer holds. Anything else, a count that would wrap when narrowed included, is none: the
// pages refuse it with hoursMissingText instead of granting some other number of hours.
std::optional<int> grantHours(qint64 hours);

// Whether "确认" may be pressed: an account (trimmed) is named, the agreement is ticked and, for
// a grant, the hours are a whole number above 0.
bool ready(bool transfer, const QString &user, bool agree, const QString &hours);

// The outcome of pressing "确认": an error to show, or what to submit.
struct Verdict
{
    QString error;    // empty when the submission goes ahead
    QString user;     // trimmed account
    qint64 hours = 0; // 0 for a transfer
    bool accepted() const { return error.isEmpty(); }
};
// Repeats the checks of ready() in the same order, each with its message.
Verdict confirm(bool transfer, const QString &user, bool agree, const QString &hours);

// The three risk notes of the mode, in the order shown.
QStringList tips(bool transfer);

} // namespace ConsentRules

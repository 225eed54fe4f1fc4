/*
 * Turns loosely typed server replies into C++ values. The as... readers accept few JSON types and
 * return nullopt for the rest, while intVal and firstStr convert more freely. The reply readers
 * use these to find rows, token, user name, success and message, trying several places in a fixed
 * order and taking the first usable one. Only tokenFromLogin throws; the others fall back to an
 * empty, false or caller-supplied result.
 */
#include "ApiJSON.h"

#include "ApiError.h"
#include "models/Ticket.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>

namespace {
// The range of doubles whose integer part fits qint64: [-2^63, 2^63).
constexpr double kInt64Low = -9223372036854775808.0;
constexpr double kInt64High = 9223372036854775808.0;

std::optional<qint64> integralNumber(const QJsonValue &v)
{
    // Qt keeps integers of the JSON text exactly; doubles qualify only with an integral value.
    const qint64 exact = v.toInteger(0);
    // Zero is also the default for a failed conversion, so it alone needs the second look through
    // the double. Larger integers return here with all digits: 9007199254740993 would be rounded
    // as a double.
    if (exact != 0)
        return exact;
    const double d = v.toDouble();
    if (d == 0.0)
        return 0;
    // The range test must precede the cast, which is undefined for values that do not fit. 2.5
    // fails the first test and 1e19 the last; 2^63 itself is excluded because the largest qint64
    // is one less.
    if (d != std::trunc(d) || d < kInt64Low || d >= kInt64High)
        return std::nullopt;
    return qint64(d);
}
} // namespace

// Only 1 and 0 stand in for booleans; 2 or "true" gives nullopt, which lets envelopeOk go on to
// its next key.
std::optional<bool> ApiJSON::asBool(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d == 1.0)
            return true;
        if (d == 0.0)
            return false;
    }
    return std::nullopt;
}

// Unlike intVal, refuses strings and fractions: "200" and 2.5 both give nullopt.
std::optional<qint64> ApiJSON::asInt(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (v.isDouble())
        return integralNumber(v);
    return std::nullopt;
}

std::optional<QString> ApiJSON::asString(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

std::optional<QList<QJsonObject>> ApiJSON::asObjects(const QJsonValue &v)
{
    if (!v.isArray())
        return std::nullopt;
    QList<QJsonObject> out;
    const QJsonArray array = v.toArray();
    out.reserve(array.size());
    for (const QJsonValue &e : array) {
        // One element that is not an object rejects the whole array, whereas an empty array is a
        // valid empty list. rowsOf depends on that difference.
        if (!e.isObject())
            return std::nullopt;
        out.append(e.toObject());
    }
    return out;
}

std::optional<qint64> ApiJSON::intVal(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (v.isDouble()) {
        if (const std::optional<qint64> exact = integralNumber(v))
            return exact;
        // Reached by fractions and by numbers too large for 64 bits: 2.9 becomes 2, -2.9 becomes
        // -2, and 1e19 is refused.
        const double t = std::trunc(v.toDouble());
        if (t < kInt64Low || t >= kInt64High)
            return std::nullopt;
        return qint64(t);
    }
    if (v.isString()) {
        // \z matches only at the very end, where $ would also let a trailing newline through.
        // Blanks and "7.0" fail as well.
        static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
        const QString text = v.toString();
        if (!pattern.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        // toLongLong rejects a leading "+", which the server may send.
        const qint64 n = (text.startsWith(QLatin1Char('+')) ? text.mid(1) : text).toLongLong(&ok, 10);
        // The pattern limits the form but not the size, so twenty nines match it and are refused
        // here as overflow.
        if (!ok)
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

QString ApiJSON::firstStr(const QJsonObject &object, const QStringList &keys)
{
    for (const QString &key : keys) {
        const QJsonValue v = object.value(key);
        QString text;
        if (v.isString()) {
            text = v.toString();
        } else if (v.isBool()) {
            text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        } else if (v.isDouble()) {
            if (const std::optional<qint64> n = integralNumber(v))
                text = QString::number(*n);
            else if (v.toDouble() == std::trunc(v.toDouble()))
                text = QString::number(v.toDouble(), 'f', 0); // integral but beyond 64 bits
            else
                text = QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        }
        // A missing key, null, array or object leaves the text empty and the search moves on, as
        // it does for the literal word "null". A number 0 or false gives "0" and ends the search.
        if (!text.isEmpty() && text != QLatin1String("null"))
            return text;
    }
    return {};
}

QList<QJsonObject> ApiJSON::rowsOf(const QJsonObject &reply)
{
    if (reply.isEmpty())
        return {};
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (std::optional<QList<QJsonObject>> rows = asObjects(data))
        return *rows;
    if (data.isObject()) {
        const QJsonObject inner = data.toObject();
        // The first key holding an array of objects wins, even an empty one. The final empty list
        // covers unreadable shapes too, so callers cannot tell them from no rows.
        for (const char *key : {"list", "rows", "data"}) {
            if (std::optional<QList<QJsonObject>> rows = asObjects(inner.value(QLatin1String(key))))
                return *rows;
        }
    }
    return {};
}

QString ApiJSON::tokenFromLogin(const QJsonObject &reply)
{
    // A token that could not travel in a header line is no token: the sign-in fails.
    const auto usable = [](const QJsonValue &v) {
        return v.isString() && !v.toString().isEmpty() && Ticket::isHeaderSafe(v.toString());
    };
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (data.isObject()) {
        const QJsonValue token = data.toObject().value(QLatin1String("token"));
        if (usable(token))
            return token.toString();
    }
    // The token may also be the data value itself. An object whose token was unusable fails this
    // test and ends in the throw.
    if (usable(data))
        return data.toString();
    const QJsonValue msg = reply.value(QLatin1String("msg"));
    throw ApiError::message(msg.isString() ? msg.toString() : QStringLiteral("登录无 token"));
}

QString ApiJSON::usernameFromLogin(const QJsonObject &reply, const QString &fallback)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (!data.isObject())
        return fallback;
    const QJsonObject object = data.toObject();
    for (const char *key : {"username", "account"}) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty())
            return v.toString();
    }
    return fallback;
}

// The first readable key decides: ok false with code 200 is a failure, while ok "yes" is skipped
// and code 200 then makes it a success.
bool ApiJSON::envelopeOk(const QJsonObject &reply)
{
    if (reply.isEmpty())
        return false;
    if (const std::optional<bool> ok = asBool(reply.value(QLatin1String("ok"))))
        return *ok;
    if (const std::optional<bool> success = asBool(reply.value(QLatin1String("success"))))
        return *success;
    if (const std::optional<qint64> code = asInt(reply.value(QLatin1String("code"))))
        return *code == 0 || *code == 200;
    return false;
}

QString ApiJSON::errMsg(const QJsonObject &reply, const QString &fallback)
{
    QString text;
    for (const char *key : {"msg", "error"}) {
        const QJsonValue v = reply.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty()) {
            text = v.toString();
            break;
        }
    }
    // Drops a single full stop. A message of just "." becomes empty and gives way to the fallback.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.isEmpty() ? fallback : text;
}

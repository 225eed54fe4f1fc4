#pragma once

#include "models/DeviceItem.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Readers of business-server replies. An absent value is an undefined QJsonValue (what
// QJsonObject::value() gives for a missing key); JSON null is distinct only where stated.
namespace ApiJSON {

// The reading conventions every parser follows.
// Boolean: true/false, and the numbers 1 and 0.
std::optional<bool> asBool(const QJsonValue &v);
// Integer: a number with an integral value (within 64 bits), and true/false as 1/0.
std::optional<qint64> asInt(const QJsonValue &v);
// Text: JSON strings only.
std::optional<QString> asString(const QJsonValue &v);
// List of objects: an array whose every element is an object.
std::optional<QList<QJsonObject>> asObjects(const QJsonValue &v);

// Lenient integer: a number's integer part (toward zero), true/false, or a text of an optional
// sign and decimal digits that fits 64 bits.
std::optional<qint64> intVal(const QJsonValue &v);
// The first of the keys holding a non-empty string other than "null", or a number's decimal text.
QString firstStr(const QJsonObject &object, const QStringList &keys);
// The rows of a list reply: "data" as a list, else its "list", "rows" or "data".
QList<QJsonObject> rowsOf(const QJsonObject &reply);

// The session token of a sign-in reply; throws ApiError (the reply's "msg", or "登录无 token").
QString tokenFromLogin(const QJsonObject &reply);
QString usernameFromLogin(const QJsonObject &reply, const QString &fallback);

// Whether the reply's envelope is positive ("ok", else "success", else "code" 0 or 200).
bool envelopeOk(const QJsonObject &reply);
// The reply's "msg" or "error" less one trailing full stop, or the fallback.
QString errMsg(const QJsonObject &reply, const QString &fallback);

// Device rows as the two endpoint families send them. The *Rows functions give the raw rows
// (before rows without a usable id are dropped), which decide whether a page was full.
QList<QJsonObject> personalRows(const QJsonValue &data);
QList<QJsonObject> staffRows(const QJsonValue &data);
std::optional<DeviceItem> personalDevice(const QJsonObject &row);
std::optional<DeviceItem> staffDevice(const QJsonObject &row);
QList<DeviceItem> parsePersonalList(const QJsonValue &data);
QList<DeviceItem> parseStaffList(const QJsonValue &data);

} // namespace ApiJSON

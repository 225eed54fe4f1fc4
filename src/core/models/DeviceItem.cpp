/*
 * Turns a device's stored strings into expiry, severity and room answers for display, using a dash
 * when the text is empty.
 */
#include "DeviceItem.h"

std::optional<qint64> DeviceItem::daysLeft(QDate today) const
{
    // Only the first ten characters are parsed, so a time after the date is ignored. An expiry two
    // days after today gives 2, one day before gives -1.
    const QDate end = QDate::fromString(expire.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!end.isValid() || !today.isValid())
        return std::nullopt;
    return today.daysTo(end);
}

QString DeviceItem::daysLeftLabel(QDate today) const
{
    const std::optional<qint64> days = daysLeft(today);
    // Text that doesn't parse as a date is shown unchanged.
    if (!days)
        return expire.isEmpty() ? QStringLiteral("—") : expire;
    if (*days < 0)
        return QStringLiteral("已到期");
    if (*days == 0)
        return QStringLiteral("今日到期");
    return QStringLiteral("剩 ") + QString::number(*days) + QStringLiteral(" 天");
}

bool DeviceItem::isProbeConfirmed() const
{
    const QString word = probeSeverity.trimmed();
    return word == QStringLiteral("掉线") || word == QStringLiteral("严重") || word == QStringLiteral("重大");
}

QString DeviceItem::roomLabel() const
{
    const QString room = subtitle.trimmed();
    if (!room.isEmpty())
        return room;
    if (!catalogue.isEmpty())
        return catalogue;
    return QStringLiteral("—");
}

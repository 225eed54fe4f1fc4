#pragma once

#include <QDate>
#include <QString>
#include <optional>

// One phone as listed, for either role (the staff-only and customer-only fields stay at their
// neutral values for the other role).
struct DeviceItem
{
    qint64 id = 0;
    QString name;
    QString subtitle;
    QString expire;
    QString catalogue;
    qint64 folderId = 0;
    QString folderLabel;
    QString holder;
    bool leaseIdle = false;
    qint64 opsGroupId = 0;
    QString opsGroupName;
    QString probeSeverity;
    QString authPeer;
    bool isShared = false;

    bool operator==(const DeviceItem &) const = default;

    // Whole days from today to the lease end's date; absent when expire does not begin with a
    // "yyyy-MM-dd" date.
    std::optional<qint64> daysLeft(QDate today = QDate::currentDate()) const;
    QString daysLeftLabel(QDate today = QDate::currentDate()) const;
    bool isProbeConfirmed() const;
    QString roomLabel() const;
};

#pragma once

#include <QString>

// One support chat message.
struct CsMsg
{
    qint64 id = 0;
    QString fromRole;
    QString fromName;
    QString kind; // "text" or "image"
    QString body;
    QString fileName;
    bool hasFile = false;
    QString createdAt;

    bool operator==(const CsMsg &) const = default;

    bool isImage() const;
};

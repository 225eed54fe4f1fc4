#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <variant>

// File names and file input/output of the support drawer's attachments.
namespace SupportFiles {

// The name a save dialog proposes for a file the server named: only what follows the last "/"
// or "\", without control characters, leading dots or blanks, so a hostile name cannot climb
// out of the chosen folder or hide the file. Nothing left gives "cs-<id>" + fallbackExt.
QString saveName(const QString &serverName, qint64 id, const QString &fallbackExt);
inline QString attachmentName(const QString &serverName, qint64 id)
{
    return saveName(serverName, id, QStringLiteral(".bin"));
}
inline QString previewName(const QString &serverName, qint64 id)
{
    return saveName(serverName, id, QStringLiteral(".png"));
}

// "paste-" + whole seconds since 1970 (the fraction dropped) + ".png".
QString pasteName(const QDateTime &at);

// A picked file read for upload: its bytes, or the text for the error line. A file above
// limit bytes is refused by its size before anything is read; one whose size cannot be known
// in advance is read to limit + 1 bytes at most, so the upload refuses it unread past that.
struct TooLarge
{
};
struct Unreadable
{
};
using ReadResult = std::variant<QByteArray, TooLarge, Unreadable>;
ReadResult readForUpload(const QString &path, qint64 limit);

} // namespace SupportFiles

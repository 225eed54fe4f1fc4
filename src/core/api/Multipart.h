#pragma once

#include <QByteArray>
#include <QString>

// The one-file "multipart/form-data" body that the business server's upload endpoints take: a
// single part named "file", built whole in memory, every line break CR LF.
namespace Multipart {

// prefix + a fresh UUID in upper-case canonical form; a new one for every request.
QByteArray newBoundary(const QByteArray &prefix);

// "multipart/form-data; boundary=" + boundary.
QByteArray contentType(const QByteArray &boundary);

// The file name as it goes between the quotes of the part header: UTF-8, with '"', CR and LF
// percent-escaped so that a name can never end the quoted value or add header lines.
QByteArray escapeFileName(const QString &fileName);

// The complete body: opening boundary line, the part's two header lines, an empty line, the
// bytes unchanged, then the closing boundary line.
QByteArray body(const QByteArray &boundary, const QString &fileName, const QByteArray &mediaType,
                const QByteArray &content);

} // namespace Multipart

#pragma once

#include <QByteArray>
#include <QString>

// Strict reading of a one-file multipart upload, byte for byte: the boundary from the Content-Type
// header, "--boundary" CR LF, exactly the two part header lines, an empty line, the content, then
// CR LF "--boundary--" CR LF and nothing after it. Anything else is refused with a reason, so tests
// learn about a malformed body instead of a lenient parser hiding it.
struct UploadBody
{
    QByteArray boundary;
    QByteArray fieldName;
    QByteArray fileName; // as sent between the quotes
    QByteArray contentType;
    QByteArray content;

    // Empty when the body is well formed; otherwise what is wrong with it.
    static QString read(const QByteArray &contentTypeHeader, const QByteArray &body, UploadBody &out);
};

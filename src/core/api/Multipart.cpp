/*
 * Builds an upload body and its matching header value. One boundary from newBoundary must go to
 * both contentType and body, or the receiver cannot find the part.
 */
#include "Multipart.h"

#include <QUuid>

QByteArray Multipart::newBoundary(const QByteArray &prefix)
{
    return prefix + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

QByteArray Multipart::contentType(const QByteArray &boundary)
{
    return QByteArrayLiteral("multipart/form-data; boundary=") + boundary;
}

QByteArray Multipart::escapeFileName(const QString &fileName)
{
    const QByteArray utf8 = fileName.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    // Working bytewise is sound because every byte of a multi-byte UTF-8 character is 0x80 or
    // above, so none equals these three.
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "%22";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray Multipart::body(const QByteArray &boundary, const QString &fileName,
                           const QByteArray &mediaType, const QByteArray &content)
{
    QByteArray out;
    // One UTF-16 unit needs at most three UTF-8 bytes, hence the factor 3.
    out.reserve(content.size() + boundary.size() * 2 + mediaType.size() + fileName.size() * 3 + 128);
    out += "--" + boundary + "\r\n";
    out += "Content-Disposition: form-data; name=\"file\"; filename=\"" + escapeFileName(fileName)
        + "\"\r\n";
    out += "Content-Type: " + mediaType + "\r\n\r\n";
    out += content;
    // The leading CR LF belongs to the delimiter, not to the file's content.
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

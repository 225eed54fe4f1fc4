/*
 * Checks an upload from both ends inwards: read() takes the boundary from the header, matches the
 * first and last lines of the body, then moves one position through the part's headers, and what
 * remains in between is the content. The first mismatch ends the reading with its reason. Fields
 * filled before that keep their values, so the output counts only when the returned text is empty.
 */
#include "backend/UploadBody.h"

#include <algorithm>

namespace {
bool isBoundaryChar(char c)
{
    // RFC 2046 bcharsnospace
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
           || QByteArrayView("'()+_,-./:=?").contains(c);
}

// Reads `prefix` VALUE `quote-suffix` at pos, VALUE without '"', CR or LF.
bool quoted(const QByteArray &body, qsizetype &pos, const QByteArray &prefix, QByteArray &value)
{
    if (!body.mid(pos).startsWith(prefix))
        return false;
    pos += prefix.size();
    const qsizetype end = body.indexOf('"', pos);
    if (end < 0)
        return false;
    value = body.mid(pos, end - pos);
    if (value.contains('\r') || value.contains('\n'))
        return false;
    pos = end + 1;
    return true;
}
} // namespace

QString UploadBody::read(const QByteArray &contentTypeHeader, const QByteArray &body, UploadBody &out)
{
    const QByteArray typePrefix = "multipart/form-data; boundary=";
    if (!contentTypeHeader.startsWith(typePrefix))
        return QStringLiteral("Content-Type 不是 multipart/form-data; boundary=…");
    out.boundary = contentTypeHeader.mid(typePrefix.size());
    // RFC 2046 allows at most 70 characters. A boundary in quotes is refused, as the quote is not
    // in the accepted set.
    if (out.boundary.isEmpty() || out.boundary.size() > 70
        || !std::all_of(out.boundary.cbegin(), out.boundary.cend(), isBoundaryChar))
        return QStringLiteral("boundary 不合法");

    const QByteArray opening = "--" + out.boundary + "\r\n";
    const QByteArray closing = "\r\n--" + out.boundary + "--\r\n";
    if (!body.startsWith(opening))
        return QStringLiteral("缺少开头的 boundary 行");
    // The length test stops both lines from sharing one CR LF. With boundary "b" they need 5 + 9
    // bytes, so the 12-byte body "--b", CR LF, "--b--", CR LF is refused.
    if (!body.endsWith(closing) || body.size() < opening.size() + closing.size())
        return QStringLiteral("缺少结尾的 boundary 行（或其后还有内容）");

    qsizetype pos = opening.size();
    if (!quoted(body, pos, "Content-Disposition: form-data; name=\"", out.fieldName))
        return QStringLiteral("Content-Disposition 行不合法");
    if (!quoted(body, pos, "; filename=\"", out.fileName))
        return QStringLiteral("filename 不合法");
    if (!body.mid(pos).startsWith("\r\nContent-Type: "))
        return QStringLiteral("第二个头行必须是 Content-Type");
    // Length of the CR LF and "Content-Type: " just matched.
    pos += 16;
    const qsizetype typeEnd = body.indexOf("\r\n\r\n", pos);
    if (typeEnd < 0)
        return QStringLiteral("头部后缺少空行");
    out.contentType = body.mid(pos, typeEnd - pos);
    // A line break inside the value would mean a third header line.
    if (out.contentType.isEmpty() || out.contentType.contains('\r') || out.contentType.contains('\n'))
        return QStringLiteral("Content-Type 值不合法");
    pos = typeEnd + 4;

    const qsizetype contentEnd = body.size() - closing.size();
    // Equality is allowed and means empty content.
    if (pos > contentEnd)
        return QStringLiteral("内容与结尾 boundary 重叠");
    out.content = body.mid(pos, contentEnd - pos);
    // Exactly one part: the boundary must not appear inside the content.
    if (out.content.contains(QByteArray("\r\n--" + out.boundary)))
        return QStringLiteral("只能有一个部分");
    return {};
}

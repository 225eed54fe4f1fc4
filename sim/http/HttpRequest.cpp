/*
 * Gives handlers lookups over headers, query items and form fields, and holds the parsers that
 * fill the query and body lists. parseBody() picks its parser from the Content-Type header, so
 * headers and body must be set before it is called; with another type both `fields` and `parts`
 * stay as they were. Names may repeat: a header lookup returns the first match, a field or query
 * lookup the last.
 */
#include "http/HttpRequest.h"

#include <QUrl>

namespace {
QString decodeComponent(QByteArray raw)
{
    // Form encoding writes a space as "+"; a literal plus arrives as "%2B".
    raw.replace('+', ' ');
    // Decoding has to come second: "a%2Bb+c" becomes "a+b c", while the reverse order would turn
    // the real plus into a space as well.
    return QUrl::fromPercentEncoding(raw);
}

// The value of a parameter in a header such as `form-data; name="file"; filename="a.jpg"`.
QByteArray headerParam(const QByteArray &value, QByteArrayView param)
{
    const QList<QByteArray> pieces = value.split(';');
    for (const QByteArray &piece : pieces) {
        const QByteArray p = piece.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().compare(param, Qt::CaseInsensitive) != 0)
            continue;
        QByteArray v = p.mid(eq + 1).trimmed();
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}
} // namespace

QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// Tells a header sent with an empty value from one that is absent, which header() cannot do.
bool HttpRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool HttpRequest::hasField(const QString &name) const
{
    for (const auto &f : fields) {
        if (f.first == name)
            return true;
    }
    return false;
}

QString HttpRequest::field(const QString &name) const
{
    QString value;
    // No early exit, so a later duplicate wins: "a=1&a=2" yields "2".
    for (const auto &f : fields) {
        if (f.first == name)
            value = f.second;
    }
    return value;
}

bool HttpRequest::hasQuery(const QString &name) const
{
    for (const auto &q : query) {
        if (q.first == name)
            return true;
    }
    return false;
}

QString HttpRequest::queryValue(const QString &name) const
{
    QString value;
    for (const auto &q : query) {
        if (q.first == name)
            value = q.second;
    }
    return value;
}

QString HttpRequest::param(const QString &name) const
{
    // A field that is present but empty still hides the query item.
    return hasField(name) ? field(name) : queryValue(name);
}

void HttpRequest::parseBody()
{
    const QByteArray type = header("Content-Type");
    // Only this copy is lower-cased; the boundary is read from `type`, because its case has to
    // match the body.
    const QByteArray mime = type.split(';').value(0).trimmed().toLower();
    if (mime == "application/x-www-form-urlencoded") {
        fields = parseUrlEncoded(body);
    } else if (mime == "multipart/form-data") {
        const QByteArray boundary = headerParam(type, "boundary");
        if (!boundary.isEmpty())
            parts = parseMultipart(body, boundary);
    }
}

QList<QPair<QString, QString>> HttpRequest::parseUrlEncoded(QByteArrayView text)
{
    QList<QPair<QString, QString>> out;
    if (text.isEmpty())
        return out;
    const QList<QByteArray> pairs = text.toByteArray().split('&');
    for (const QByteArray &pair : pairs) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" splits: "a=b=c" gives the value "b=c", and a bare "flag" gives an
        // empty value.
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        out.append({decodeComponent(name), decodeComponent(value)});
    }
    return out;
}

QList<MultipartPart> HttpRequest::parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    QList<MultipartPart> out;
    const QByteArray delimiter = QByteArray("--") + boundary;
    // The line break before a delimiter belongs to the delimiter, so it is kept out of the part's
    // data. The first delimiter is searched without it, as it may open the body.
    const QByteArray separator = QByteArray("\r\n") + delimiter;
    qsizetype pos = body.indexOf(delimiter);
    // At the top of each pass `pos` is at the first dash of a delimiter.
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break; // closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            break;
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        const qsizetype next = body.indexOf(separator, headEnd + 4);
        // A part with no delimiter after it is dropped, while the parts read before it are kept.
        if (next < 0)
            break;
        MultipartPart part;
        const QList<QByteArray> lines = body.mid(pos, headEnd - pos).split('\n');
        for (QByteArray line : lines) {
            line = line.trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
                part.name = QString::fromUtf8(headerParam(value, "name"));
                part.fileName = QString::fromUtf8(headerParam(value, "filename"));
            } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                part.contentType = value;
            }
        }
        part.data = body.mid(headEnd + 4, next - (headEnd + 4));
        out.append(part);
        // Skips the "\r\n" of the separator, so `pos` is at the dashes again as the loop expects.
        pos = next + 2;
    }
    return out;
}

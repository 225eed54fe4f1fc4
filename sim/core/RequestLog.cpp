/*
 * Flattens requests into JSON objects at the moment they arrive and keeps them, oldest first, in a
 * bounded list. Since the entries are complete by then, toJson() just copies them into an array.
 */
#include "core/RequestLog.h"

void RequestLog::record(const HttpRequest &request, const QString &path)
{
    // insert() replaces an existing key, so the last value of a repeated query item stays; form
    // fields below behave alike.
    QJsonObject query;
    for (const auto &q : request.query)
        query.insert(q.first, q.second);
    QJsonObject headers;
    for (const auto &h : request.headers) {
        // HTTP header names ignore case: one spelling makes the log easy to read in tests.
        const QString name = QString::fromLatin1(h.first).toLower();
        const QString value = QString::fromUtf8(h.second);
        // Repeated headers are joined instead: "Accept: a" and "accept: b" become "a, b".
        const QString before = headers.value(name).toString();
        headers.insert(name, before.isEmpty() ? value : before + QStringLiteral(", ") + value);
    }
    QJsonObject fields;
    for (const auto &f : request.fields)
        fields.insert(f.first, f.second);

    QJsonObject entry{
        {QStringLiteral("method"), request.method},
        {QStringLiteral("path"), path},
        {QStringLiteral("query"), query},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("fields"), fields},
        {QStringLiteral("bodySize"), request.body.size()},
    };
    // The key is left out for requests without parts, and a part's size stands in for its content.
    if (!request.parts.isEmpty()) {
        QJsonArray parts;
        for (const MultipartPart &p : request.parts) {
            parts.append(QJsonObject{
                {QStringLiteral("name"), p.name},
                {QStringLiteral("fileName"), p.fileName},
                {QStringLiteral("contentType"), QString::fromLatin1(p.contentType)},
                {QStringLiteral("size"), p.data.size()},
            });
        }
        entry.insert(QStringLiteral("parts"), parts);
    }
    // Making room before appending keeps the list within MaxEntries.
    if (m_entries.size() >= MaxEntries)
        m_entries.removeFirst();
    m_entries.append(entry);
}

QJsonArray RequestLog::toJson() const
{
    QJsonArray out;
    for (const QJsonObject &e : m_entries)
        out.append(e);
    return out;
}

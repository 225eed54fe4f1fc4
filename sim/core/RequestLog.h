#pragma once

#include "http/HttpRequest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// Every business request, as tests read it through GET /_sim/log: method, path relative to
// "/backend", query items, headers (names in lower case), form fields, multipart parts.
class RequestLog
{
public:
    void record(const HttpRequest &request, const QString &path);
    QJsonArray toJson() const;
    void clear() { m_entries.clear(); }
    qsizetype size() const { return m_entries.size(); }

    static constexpr qsizetype MaxEntries = 100000; // oldest dropped first in very long runs

private:
    QList<QJsonObject> m_entries;
};

#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Fault switches for business requests, set through POST /_sim/fault (see sim/README.md).
struct Fault
{
    QString path;                      // relative to "/backend", or "*" for every request
    std::optional<int> status;         // a canned reply replaces the real one when status or body is set
    std::optional<QByteArray> body;
    QByteArray contentType = "application/json; charset=utf-8";
    int delayMs = 0;                   // wait before answering (or before dropping)
    bool drop = false;                 // close the connection without a reply
    int remaining = -1;                // "times": how many more requests it answers; -1 = all
    // Hostile servers (see HostileReply.h): an endless-looking body, a trickle, a redirect, a
    // compressed body that inflates to far too much or breaks off.
    qint64 hugeBytes = 0;              // a 200 reply body this long, streamed
    bool contentLength = true;         // the huge body announced by Content-Length (else no length)
    int trickleMs = 0;                 // the reply ("body", else {"ok":true}) one byte every trickleMs
    QString redirect;                  // "other" (another origin) or "same": a 307 to the same path;
                                       // "to": a 307 to `location`
    QByteArray location;               // the Location of "redirect": "to", sent as given
    QString gzip;                      // a gzip-encoded reply (HostileReply::gzipped): "whole", "bomb", …
    QList<QPair<QString, QString>> fields; // only requests whose form fields hold these values

    bool replacesReply() const { return status.has_value() || body.has_value(); }
    bool isHostile() const
    {
        return hugeBytes > 0 || trickleMs > 0 || !redirect.isEmpty() || !gzip.isEmpty();
    }
};

class FaultTable
{
public:
    // Adds a fault from its JSON form; false with `error` set when the form is wrong.
    bool add(const QJsonObject &def, QString *error);
    // The fault that answers a request to `path` with these form fields, counted as used. A fault
    // naming the exact path wins over "*"; among equals the earliest added.
    std::optional<Fault> take(const QString &path, const QList<QPair<QString, QString>> &fields = {});
    void clear() { m_faults.clear(); }
    bool isEmpty() const { return m_faults.isEmpty(); }

    static QString normalisePath(QString path);

private:
    QList<Fault> m_faults;
};

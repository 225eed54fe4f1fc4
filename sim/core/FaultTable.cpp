/*
 * Turns JSON fault definitions into Fault entries and hands them out to the requests they match.
 * add() checks a definition piece by piece and appends it as its last step, so a rejected one
 * leaves the table as it was. take() compares paths as plain text: add() normalises the stored
 * path, while the caller must pass the request path already relative to "/backend". The order of
 * m_faults decides between equals, and entries with a limited count leave the list when it runs
 * out.
 */
#include "core/FaultTable.h"

// Strips the leading slashes first, so that the prefix test sees the same text with or without
// them: "/backend/client/login" and "client/login" both end as "client/login". "*" passes through
// unchanged.
QString FaultTable::normalisePath(QString path)
{
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.startsWith(QLatin1String("backend/")))
        path.remove(0, 8);
    return path;
}

bool FaultTable::add(const QJsonObject &def, QString *error)
{
    Fault f;
    f.path = normalisePath(def.value(QStringLiteral("path")).toString());
    if (f.path.isEmpty()) {
        *error = QStringLiteral("\"path\" is required (an endpoint path or \"*\")");
        return false;
    }
    if (def.contains(QStringLiteral("status"))) {
        // The default -1 lies outside the range below, so a status that is not a whole number,
        // such as the text "500", is rejected too.
        const int status = def.value(QStringLiteral("status")).toInt(-1);
        if (status < 100 || status > 599) {
            *error = QStringLiteral("\"status\" must be an HTTP status between 100 and 599");
            return false;
        }
        f.status = status;
    }
    if (def.contains(QStringLiteral("body"))) {
        if (!def.value(QStringLiteral("body")).isString()) {
            *error = QStringLiteral("\"body\" must be a string (the raw reply text)");
            return false;
        }
        // An empty text still gives the optional a value, so replacesReply() holds and the reply
        // goes out with an empty body.
        f.body = def.value(QStringLiteral("body")).toString().toUtf8();
    }
    if (def.contains(QStringLiteral("contentType")))
        f.contentType = def.value(QStringLiteral("contentType")).toString().toUtf8();
    // Negative or non-numeric delays become 0 instead of an error.
    f.delayMs = qMax(0, def.value(QStringLiteral("delayMs")).toInt(0));
    f.drop = def.value(QStringLiteral("drop")).toBool(false);
    if (def.contains(QStringLiteral("times"))) {
        // A non-numeric value becomes 0 and fails the test below. Without "times" the entry keeps
        // remaining at -1, which take() does not count down.
        const int times = def.value(QStringLiteral("times")).toInt(0);
        if (times < 1) {
            *error = QStringLiteral("\"times\" must be at least 1 (leave it out for every request)");
            return false;
        }
        f.remaining = times;
    }
    if (def.contains(QStringLiteral("fields"))) {
        const QJsonValue fields = def.value(QStringLiteral("fields"));
        if (!fields.isObject()) {
            *error = QStringLiteral("\"fields\" must be an object of form field names and text values");
            return false;
        }
        const QJsonObject o = fields.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it.value().isString()) {
                *error = QStringLiteral("\"fields\" values must be strings");
                return false;
            }
            f.fields.append({it.key(), it.value().toString()});
        }
    }
    // Read as a double because toInt() falls back to its default for sizes beyond the int range,
    // such as 4294967296.
    f.hugeBytes = qMax(qint64(0), qint64(def.value(QStringLiteral("hugeBytes")).toDouble(0)));
    f.contentLength = def.value(QStringLiteral("contentLength")).toBool(true);
    f.trickleMs = qMax(0, def.value(QStringLiteral("trickleMs")).toInt(0));
    f.redirect = def.value(QStringLiteral("redirect")).toString();
    if (!f.redirect.isEmpty() && f.redirect != QLatin1String("other") &&
        f.redirect != QLatin1String("same") && f.redirect != QLatin1String("to")) {
        *error = QStringLiteral("\"redirect\" must be \"other\", \"same\" or \"to\"");
        return false;
    }
    const QJsonValue location = def.value(QStringLiteral("location"));
    // Compares two truth values, so it rejects "to" without a text location as well as a text
    // location without "to".
    if ((f.redirect == QLatin1String("to")) != location.isString()) {
        *error = QStringLiteral("\"location\" is a text, given with \"redirect\": \"to\" and only with it");
        return false;
    }
    f.location = location.toString().toUtf8();
    f.gzip = def.value(QStringLiteral("gzip")).toString();
    if (!f.gzip.isEmpty() &&
        !QStringList{QStringLiteral("whole"), QStringLiteral("bomb"), QStringLiteral("cut"),
                     QStringLiteral("corrupt"), QStringLiteral("short")}
             .contains(f.gzip)) {
        *error = QStringLiteral("\"gzip\" must be \"whole\", \"bomb\", \"cut\", \"corrupt\" or \"short\"");
        return false;
    }
    // Each comparison counts as 0 or 1: "hugeBytes" with "gzip" adds up to 2 and is refused.
    // Because isHostile() is tested first, "drop" is refused here beside even one of the four.
    if (f.isHostile() &&
        (f.drop || (f.hugeBytes > 0) + (f.trickleMs > 0) + !f.redirect.isEmpty() + !f.gzip.isEmpty() > 1)) {
        *error = QStringLiteral(
            "\"hugeBytes\", \"trickleMs\", \"redirect\", \"gzip\" and \"drop\" exclude each other");
        return false;
    }
    if (f.drop && f.replacesReply()) {
        *error = QStringLiteral("\"drop\" cannot be combined with \"status\" or \"body\"");
        return false;
    }
    m_faults.append(f);
    return true;
}

namespace {
// Every named field is present with that value (the last value of a repeated name counts).
bool fieldsMatch(const Fault &f, const QList<QPair<QString, QString>> &fields)
{
    // A fault without fields skips this loop and so matches whatever the form holds.
    for (const auto &want : f.fields) {
        QString got;
        bool present = false;
        for (const auto &have : fields) {
            if (have.first == want.first) {
                got = have.second;
                present = true;
            }
        }
        if (!present || got != want.second)
            return false;
    }
    return true;
}
} // namespace

std::optional<Fault> FaultTable::take(const QString &path, const QList<QPair<QString, QString>> &fields)
{
    // Holds the first matching "*" entry until an exact path turns up. With "*" at 0 and
    // "client/login" at 1, a request for "client/login" sets 0, then 1, and stops.
    qsizetype found = -1;
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        if (!fieldsMatch(m_faults[i], fields))
            continue;
        if (m_faults[i].path == path) {
            found = i;
            break;
        }
        if (found < 0 && m_faults[i].path == QLatin1String("*"))
            found = i;
    }
    if (found < 0)
        return std::nullopt;
    // Copied before the countdown, since removeAt() may destroy the entry that answers this
    // request.
    Fault f = m_faults[found];
    // With "times" 2 the count goes from 2 to 1 and the entry stays; the next match takes it to 0
    // and removes it. The -1 of an unlimited fault fails the first test and is left alone.
    if (m_faults[found].remaining > 0 && --m_faults[found].remaining == 0)
        m_faults.removeAt(found);
    return f;
}

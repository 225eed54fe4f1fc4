/*
 * Keeps the message list sorted and free of duplicates by binary search on the id, which holds
 * only while every insertion goes through merge.
 */
#include "SupportThread.h"

#include <algorithm>

namespace {
auto byId = [](const CsMsg &m, qint64 id) { return m.id < id; };
} // namespace

bool SupportThread::contains(qint64 id) const
{
    const auto it = std::lower_bound(m_messages.cbegin(), m_messages.cend(), id, byId);
    return it != m_messages.cend() && it->id == id;
}

QList<int> SupportThread::merge(const QList<CsMsg> &incoming, bool fromPoll)
{
    QList<qint64> added;
    for (const CsMsg &msg : incoming) {
        // Comes before the duplicate check, so a poll that brings only known messages still moves
        // the mark forward.
        if (fromPoll)
            m_pollAfter = std::max(m_pollAfter, msg.id);
        const auto it = std::lower_bound(m_messages.begin(), m_messages.end(), msg.id, byId);
        if (it != m_messages.end() && it->id == msg.id)
            continue;
        m_messages.insert(it, msg);
        m_lastId = std::max(m_lastId, msg.id);
        added.append(msg.id);
    }
    // Positions are reported once every message is in, so each names its final row.
    QList<int> rows;
    rows.reserve(added.size());
    for (qint64 id : std::as_const(added)) {
        const auto it = std::lower_bound(m_messages.cbegin(), m_messages.cend(), id, byId);
        rows.append(int(it - m_messages.cbegin()));
    }
    // Incoming order may differ from id order: merging 40 and 20 into 10 and 30 yields rows 3 and
    // 1, returned as 1 and 3.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool SupportThread::isOwnSide(const QString &fromRole)
{
    return fromRole == QLatin1String("user") || fromRole == QLatin1String("client");
}

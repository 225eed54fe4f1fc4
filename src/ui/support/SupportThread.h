#pragma once

#include "models/CsMsg.h"

#include <QList>

// The conversation's messages: unique ids in ascending order, whatever order or how often the
// server delivers them. lastId is the highest id listed; pollAfter is the highest id a poll (or
// the opening) delivered, which is what the next poll asks after: a message the desk wrote just
// before the user's own send, whose reply came back first, is still fetched.
class SupportThread
{
public:
    const QList<CsMsg> &messages() const { return m_messages; }
    qint64 lastId() const { return m_lastId; }
    qint64 pollAfter() const { return m_pollAfter; }
    bool contains(qint64 id) const;

    // Lists every message whose id is not listed yet, at its place in id order. fromPoll marks a
    // poll's (or the opening's) reply. Returns the positions of the new rows, ascending, as they
    // stand after the whole merge.
    QList<int> merge(const QList<CsMsg> &incoming, bool fromPoll);

    // The user's own messages are drawn on the right; any other role (empty, "User", "agent"…)
    // is the desk's.
    static bool isOwnSide(const QString &fromRole);

private:
    QList<CsMsg> m_messages;
    qint64 m_lastId = 0;
    qint64 m_pollAfter = 0;
};

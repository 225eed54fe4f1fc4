#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QNetworkReply;

// Bounds on one reply the client reads whole: a size cap checked while it downloads (the length
// the server announces and the bytes that arrived), and optionally an overall deadline. Either
// aborts the reply at once; afterwards the caller asks which one fired. It also notes whether a
// redirect was followed on the way. Attach it right after the request is made, before the event
// loop runs.
class ReplyLimit
{
public:
    static constexpr qint64 kBusinessBytes = 16 << 20;
    static constexpr qint64 kImageBytes = 16 << 20;              // stills, screenshots, avatars
    static constexpr qint64 kSupportFileBytes = 5242880 + 65536; // the upload limit and a margin

    ReplyLimit(QNetworkReply *reply, qint64 maxBytes, int deadlineMs = 0);

    bool tooLarge() const;
    bool timedOut() const;
    // Qt followed at least one redirect for this reply.
    bool redirected() const;

    static QString tooLargeText(); // "响应过大"

private:
    struct State;
    std::shared_ptr<State> m_state;
};

#pragma once

#include "http/HttpResponder.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Replies of a hostile business server, for the client's limits: a body far larger than any real
// reply (announced by Content-Length or not), a reply that trickles in, and a redirect.
namespace HostileReply {

// 200 with a JSON-looking body of `bytes` bytes, written as fast as the client reads it;
// `onWritten` hears of every piece handed to the socket, so a test sees how much a client took.
void huge(const ResponderPtr &responder, qint64 bytes, bool withLength,
          std::function<void(qint64)> onWritten = {});
// 200 with `body`, one byte every `everyMs` milliseconds.
void trickle(const ResponderPtr &responder, const QByteArray &body, int everyMs);
// 307 to `location`.
void redirect(const ResponderPtr &responder, const QByteArray &location);

} // namespace HostileReply

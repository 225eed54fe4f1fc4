#pragma once

#include "http/HttpResponder.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Replies of a hostile business server, for the client's limits: a body far larger than any real
// reply (announced by Content-Length or not), a reply that trickles in, a redirect, and compressed
// bodies that inflate to far too much or break off.
namespace HostileReply {

// 200 with a JSON-looking body of `bytes` bytes, written as fast as the client reads it;
// `onWritten` hears of every piece handed to the socket, so a test sees how much a client took.
void huge(const ResponderPtr &responder, qint64 bytes, bool withLength,
          std::function<void(qint64)> onWritten = {});
// 200 with `body`, one byte every `everyMs` milliseconds.
void trickle(const ResponderPtr &responder, const QByteArray &body, int everyMs);
// 307 to `location`.
void redirect(const ResponderPtr &responder, const QByteArray &location);
// `status` with "Content-Encoding: gzip": `how` "whole" is `body` well compressed, for comparison;
// the others cannot be read whole: "bomb" (about
// 1 MB that inflates to 1 GiB of a JSON-looking text), "cut" (the gzip stream of `body` stops half-way;
// the transfer itself is whole), "corrupt" (noise over the middle of the stream) or "short" (the whole
// stream announced by Content-Length, the connection closed after half of it). An empty `body` stands
// for a JSON reply of about 60 KB.
void gzipped(const ResponderPtr &responder, const QString &how, int status, const QByteArray &contentType,
             const QByteArray &body);

} // namespace HostileReply

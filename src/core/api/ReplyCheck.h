#pragma once

#include "api/ApiError.h"

#include <QtGlobal>

#include <optional>

class QNetworkReply;

// Whether a finished picture download arrived whole. Qt reports an HTTP status as soon as the
// head is in, so a reply can carry status 200 and still have lost its connection half-way; a
// cut-off picture must never pass for a good one.
namespace ReplyCheck {

// The failure of a finished transfer that its HTTP status does not explain: the connection's own
// errors (refused, closed early, time-out, TLS, cancel), proxy and protocol errors, or a body
// shorter than its Content-Length, with the transport's text. None when the body arrived whole,
// whatever its status.
std::optional<TransportError> transferFailure(const QNetworkReply *reply, qsizetype bodySize);

} // namespace ReplyCheck

#pragma once

#include "http/HttpResponder.h"
#include "thumbs/ThumbState.h"

#include <QSize>
#include <QString>

class World;

// Answers one picture request of the gateway or the business server's snapshot route: the phone's
// screen as a JPEG, unless a fault of that route says otherwise. Counts the request in flight until
// its answer is on its way (or the client has gone).
namespace PictureReply {

void answer(ThumbState &state, World &world, const QString &route, qint64 sbid, QSize size,
            const ResponderPtr &responder);

// Sends reply, or with cutAfter >= 0 announces its full length and closes the connection after
// that many body bytes.
void send(const ResponderPtr &responder, const HttpReply &reply, int cutAfter);

} // namespace PictureReply

#include "core/HostileReply.h"

#include <QTimer>

#include <memory>

namespace {
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kInFlight = 1024 * 1024; // written but not yet sent: keeps the stand-in small too
} // namespace

void HostileReply::huge(const ResponderPtr &responder, qint64 bytes, bool withLength,
                        std::function<void(qint64)> onWritten)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (withLength)
        headers.append({"Content-Length", QByteArray::number(bytes)});
    if (!responder->beginStream(200, "application/json; charset=utf-8", headers))
        return;
    if (!responder->context())
        return;
    const QByteArray head = R"({"ok":true,"pad":")";
    responder->write(head);
    auto sent = std::make_shared<qint64>(head.size());
    const QByteArray chunk(kChunk, 'x');
    auto *timer = new QTimer(responder->context());
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, timer, [responder, bytes, sent, chunk, timer, onWritten] {
        while (*sent < bytes && responder->pendingBytes() < kInFlight) {
            const qint64 n = qMin(kChunk, bytes - *sent);
            if (!responder->write(n == kChunk ? chunk : chunk.left(n)))
                break;
            *sent += n;
            if (onWritten)
                onWritten(n);
        }
        if (*sent >= bytes) {
            timer->stop();
            responder->end();
        }
    });
    timer->start();
}

void HostileReply::trickle(const ResponderPtr &responder, const QByteArray &body, int everyMs)
{
    if (!responder->beginStream(200, "application/json; charset=utf-8",
                                {{"Content-Length", QByteArray::number(body.size())}})
        || !responder->context())
        return;
    auto next = std::make_shared<qsizetype>(0);
    auto *timer = new QTimer(responder->context());
    timer->setInterval(everyMs);
    QObject::connect(timer, &QTimer::timeout, timer, [responder, body, next, timer] {
        if (*next < body.size())
            responder->write(body.mid((*next)++, 1));
        if (*next >= body.size()) {
            timer->stop();
            responder->end();
        }
    });
    timer->start();
}

void HostileReply::redirect(const ResponderPtr &responder, const QByteArray &location)
{
    HttpReply reply = HttpReply::text("moved\n", 307);
    reply.headers.append({"Location", location});
    responder->send(reply);
}

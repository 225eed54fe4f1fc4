#include "thumbs/PictureReply.h"

#include "JpegFixtures.h"
#include "thumbs/PhoneScreen.h"
#include "world/World.h"

#include <QDateTime>
#include <QTimer>

#include <memory>

namespace {
// One request in flight; finishing twice (sent, then torn down) counts once. It may outlive the
// state (a delayed reply still pending at shutdown), so it holds the state weakly.
struct Flight
{
    std::weak_ptr<ThumbState *> state;
    bool done = false;
    explicit Flight(ThumbState &s) : state(s.handle)
    {
        ++s.inFlight;
        s.maxInFlight = qMax(s.maxInFlight, s.inFlight);
    }
    void finish()
    {
        if (done)
            return;
        done = true;
        if (const auto s = state.lock())
            --(*s)->inFlight;
    }
    ~Flight() { finish(); }
};

QString nameOf(World &world, qint64 sbid)
{
    const Device *d = world.device(sbid);
    if (d && !d->name.isEmpty())
        return d->name;
    return QStringLiteral("设备 ") + QString::number(sbid);
}

HttpReply jpegReply(const QByteArray &body)
{
    HttpReply r;
    r.contentType = "image/jpeg";
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return r;
}

HttpReply build(PictureFault::Mode mode, World &world, qint64 sbid, QSize size)
{
    using M = PictureFault::Mode;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    switch (mode) {
    case M::NotFound:
        return HttpReply::text("not found", 404);
    case M::Json: {
        // A real picture under the wrong type: clients must go by the type, not by the bytes.
        HttpReply r = jpegReply(PhoneScreen::jpeg(sbid, nameOf(world, sbid), size, now));
        r.contentType = "application/json; charset=utf-8";
        return r;
    }
    case M::Tiny:
        return jpegReply(QByteArrayLiteral("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\xFF\xD9"));
    case M::Broken:
        // The head of a real picture, cut inside its tables: no frame header ever arrives.
        return jpegReply(PhoneScreen::jpeg(sbid, nameOf(world, sbid), size, now).left(60));
    case M::Empty:
        return jpegReply(QByteArray());
    case M::Cut:
        return jpegReply(JpegFixtures::cutShort(PhoneScreen::jpeg(sbid, nameOf(world, sbid), size, now)));
    case M::Corrupt:
        return jpegReply(JpegFixtures::corruptScan(PhoneScreen::jpeg(sbid, nameOf(world, sbid), size, now)));
    case M::Huge:
        return jpegReply(JpegFixtures::declaredOnly(20000, 20000));
    case M::Placeholder: {
        HttpReply r = jpegReply(PhoneScreen::jpeg(0, QStringLiteral("画面准备中"), size, now));
        r.headers.append(qMakePair(QByteArray("X-Snapshot-Status"), QByteArray("placeholder")));
        return r;
    }
    case M::None:
    case M::Drop:
        break;
    }
    return jpegReply(PhoneScreen::jpeg(sbid, nameOf(world, sbid), size, now));
}
} // namespace

void PictureReply::send(const ResponderPtr &responder, const HttpReply &reply, int cutAfter)
{
    if (cutAfter < 0) {
        responder->send(reply);
        return;
    }
    // The whole length is announced, then the connection ends early: a transfer cut short.
    QList<QPair<QByteArray, QByteArray>> headers = reply.headers;
    headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(reply.body.size())));
    if (responder->beginStream(reply.status, reply.contentType, headers))
        responder->write(reply.body.left(cutAfter));
    responder->end();
}

void PictureReply::answer(ThumbState &state, World &world, const QString &route, qint64 sbid, QSize size,
                          const ResponderPtr &responder)
{
    const PictureFault fault = state.takeFault(route, sbid).value_or(PictureFault());
    auto flight = std::make_shared<Flight>(state);
    World *w = &world;
    auto deliver = [flight, responder, fault, w, sbid, size] {
        if (fault.mode == PictureFault::Mode::Drop || flight->state.expired()) {
            flight->finish();
            responder->drop();
            return;
        }
        const HttpReply reply = build(fault.mode, *w, sbid, size);
        flight->finish(); // before the bytes leave, so a client's next request never overlaps it
        send(responder, reply, fault.cutAfter);
    };
    if (fault.delayMs > 0)
        QTimer::singleShot(fault.delayMs, responder->context(), deliver);
    else
        deliver();
}

#include "thumbs/StillDecode.h"

#include "thumbs/MjpegParser.h"

#include <QCoroFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace {
// Two threads: stills never take every core from the live streams and the video decoders.
struct StillPool : QThreadPool
{
    StillPool()
    {
        setObjectName(QStringLiteral("qv.thumb.still"));
        setMaxThreadCount(2);
    }
};

QThreadPool *pool()
{
    static StillPool instance;
    return &instance;
}
} // namespace

QCoro::Task<QImage> StillDecode::run(QByteArray bytes, Decoder decoder)
{
    if (!decoder)
        decoder = &MjpegParser::decode;
    // The picture travels beside the future: a promise dropped unrun finishes it cancelled, which
    // must read as "no picture", not as a missing result.
    auto picture = std::make_shared<QImage>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    pool()->start([promise, picture, bytes = std::move(bytes), decoder = std::move(decoder)] {
        *picture = decoder(bytes);
        promise->finish();
    });
    co_await done;
    co_return *picture;
}

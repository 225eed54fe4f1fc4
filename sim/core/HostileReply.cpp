/*
 * Produces oversized, slow, redirected and damaged replies through a responder. The huge and
 * trickled bodies are streamed from a QTimer owned by the responder's context, so they advance in
 * small steps on the event loop instead of blocking it. The gzip bodies are put together by hand
 * from raw deflate pieces, which lets one compressed block be repeated and a finished stream be
 * damaged afterwards. Apart from the "short" case, which needs a stream, they go out as ordinary
 * whole replies.
 */
#include "core/HostileReply.h"

#include <QTimer>

#include <memory>
#include <zlib.h>

namespace {
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kInFlight = 1024 * 1024; // written but not yet sent: keeps the stand-in small too

// The length is given because the data contains zero bytes, which would end it early as a C
// string.
const QByteArray kGzipHead("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);

// Raw deflate data of `in` ending on a full flush: byte-aligned and independent of anything before,
// so copies of it can follow each other in one stream.
QByteArray deflateFlushed(const QByteArray &in, int level, int strategy)
{
    // The negative window size asks zlib for raw deflate without its own header or checksum; the
    // callers add the gzip framing themselves.
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, -15, 9, strategy);
    // deflate() is called just once, so the buffer has to hold the whole result; the extra 64
    // bytes leave room for the flush marker.
    QByteArray out(qsizetype(deflateBound(&s, uLong(in.size()))) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    // A full flush does not mark the last block as final. The stream stays open for more blocks,
    // and the caller has to append the final one.
    deflate(&s, Z_FULL_FLUSH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

void appendLittleEndian(QByteArray &out, quint32 value)
{
    // Lowest byte first, as the gzip trailer wants it: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

// One gzip member: header, the deflate data, an empty final block, CRC-32 and length.
QByteArray gzipOf(const QByteArray &in)
{
    QByteArray out = kGzipHead + deflateFlushed(in, 9, Z_DEFAULT_STRATEGY) + QByteArray("\x03\x00", 2);
    // Both trailer values describe the uncompressed input, not the deflate data.
    appendLittleEndian(out,
                       quint32(crc32(0, reinterpret_cast<const Bytef *>(in.constData()), uInt(in.size()))));
    appendLittleEndian(out, quint32(in.size()));
    return out;
}

// A valid gzip member of about 1 MB whose content is a JSON head and then 1 GiB of "x". One block
// of 1 MiB is compressed once and repeated; built on first use and kept.
const QByteArray &gzipBomb()
{
    static const QByteArray bomb = [] {
        const QByteArray head = R"({"ok":true,"pad":")";
        const QByteArray chunk(1 << 20, 'x');
        constexpr int copies = 1024;
        // Z_RLE looks for runs of a single byte, which is all this chunk consists of.
        const QByteArray block = deflateFlushed(chunk, 9, Z_RLE);
        QByteArray out = kGzipHead + deflateFlushed(head, 9, Z_DEFAULT_STRATEGY);
        out.reserve(out.size() + copies * block.size() + 16);
        for (int i = 0; i < copies; ++i)
            out += block;
        out += QByteArray("\x03\x00", 2);
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(head.constData()), uInt(head.size()));
        const uLong chunkCrc =
            crc32(0, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()));
        // Folds the checksum of one chunk in 1024 times, which gives the CRC of the whole content
        // without running over 1 GiB. The order matters: the head comes first, as in the stream.
        for (int i = 0; i < copies; ++i)
            crc = crc32_combine(crc, chunkCrc, z_off_t(chunk.size()));
        appendLittleEndian(out, quint32(crc));
        // The head has 18 bytes, so the value is 18 + 1024 * 1048576 = 1073741842.
        appendLittleEndian(out, quint32(head.size() + qint64(copies) * chunk.size())); // modulo 2^32
        return out;
    }();
    return bomb;
}

// A reply of the JSON kind the client reads, about 60 KB, that compresses like real data.
QByteArray sampleJson()
{
    QByteArray out = R"({"ok":true,"count":2000,"data":[)";
    for (int i = 0; i < 2000; ++i) {
        if (i > 0)
            out += ',';
        // The multiplication scatters the names (0, 919, 838 for the first three rows), so that
        // the rows are not plain repeats of each other.
        out += R"({"devId":)" + QByteArray::number(100001 + i) + R"(,"name":"phone )" +
               QByteArray::number(i * 7919 % 1000) + R"(","area":"zone )" + QByteArray::number(i % 13) +
               R"("})";
    }
    out += "]}";
    return out;
}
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
    // Starts at the head's 18 bytes because they count towards `bytes`. For 1000000 bytes, three
    // full chunks bring it to 786450 and a last piece of 213550 completes it.
    auto sent = std::make_shared<qint64>(head.size());
    const QByteArray chunk(kChunk, 'x');
    // As a child of the context the timer is deleted with it, which ends the stream when the
    // context goes away.
    auto *timer = new QTimer(responder->context());
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, timer, [responder, bytes, sent, chunk, timer, onWritten] {
        // Fills up to the in-flight limit and then returns to the event loop. A client that stops
        // reading therefore halts the writing, and the counts given to onWritten stay close to
        // what it took.
        while (*sent < bytes && responder->pendingBytes() < kInFlight) {
            const qint64 n = qMin(kChunk, bytes - *sent);
            // Full pieces share the one prepared chunk; a shortened copy is made for a smaller
            // last piece. A refused write is not counted in `sent`.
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
        // Tested in the same tick as the write, so the end follows the last byte at once and an
        // empty body ends on the first tick. The 11 bytes of {"ok":true} at 100 ms take about 1.1
        // seconds.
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

void HostileReply::gzipped(const ResponderPtr &responder, const QString &how, int status,
                           const QByteArray &contentType, const QByteArray &body)
{
    // "bomb" ignores `body`. The QByteArray copy shares its data until it is changed, so the kept
    // bomb is not duplicated here.
    QByteArray encoded =
        how == QLatin1String("bomb") ? gzipBomb() : gzipOf(body.isEmpty() ? sampleJson() : body);
    if (how == QLatin1String("cut")) {
        encoded.truncate(encoded.size() / 2);
    } else if (how == QLatin1String("corrupt")) {
        // Overwrites at most 64 bytes from one third on and stays clear of the 8-byte trailer: in
        // a stream of 3000 bytes, 1000 to 1063. The noise depends on the index alone, so the same
        // body is damaged the same way each time.
        for (qsizetype i = encoded.size() / 3; i < encoded.size() / 3 + 64 && i < encoded.size() - 8; ++i)
            encoded[i] = char(0x5A ^ (i * 31));
    }
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Encoding", "gzip"}};
    // Streamed, because the announced length must differ from what is written: the header names
    // the full size, half of it follows, and end() closes the reply.
    if (how == QLatin1String("short")) {
        headers.append({"Content-Length", QByteArray::number(encoded.size())});
        if (responder->beginStream(status, contentType, headers))
            responder->write(encoded.left(encoded.size() / 2));
        responder->end();
        return;
    }
    HttpReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = encoded;
    reply.headers = headers;
    responder->send(reply);
}

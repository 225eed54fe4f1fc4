#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <functional>
#include <optional>

// One JPEG frame cut out of a live thumbnail stream, with the picture decoded for its check so
// the receiver need not decode it again.
struct MjpegFrame
{
    QByteArray bytes;
    QImage image;
};

// Turns the bytes of one HTTP/1.1 MJPEG response into checked JPEG frames: reads the response
// head, decodes a chunked body, cuts parts introduced by "--frame", and hands on at most one
// frame per 0.45 s. Malformed input is skipped, never reported. Memory stays bounded whatever the
// server sends. Not thread-safe: its owner serialises calls.
class MjpegParser
{
public:
    using NowMs = std::function<qint64()>; // a monotonic clock in milliseconds
    using OnFrame = std::function<void(MjpegFrame &&)>;
    using Decode = std::function<QImage(QByteArrayView)>; // a null image rejects the part

    // Memory per stream. Between two batches the body buffer holds less than the declared length
    // of the part being read (at most kMaxPart), or else at most kMaxBuffer; the chunk buffer at
    // most kMaxChunkBuffer. More than that is a stream gone astray: the body's tail is read again
    // as the start of a response, an overfull chunk buffer ends the response. A batch adds its own
    // bytes for the time of the call.
    static constexpr qsizetype kMaxPart = 8 * 1024 * 1024;     // one part's body
    static constexpr qsizetype kMaxBuffer = 2 * 1024 * 1024;   // body bytes outside a part awaited
    static constexpr qsizetype kOverflowKeep = 256 * 1024;     // kept when that overflows
    static constexpr qsizetype kNoBoundaryLimit = 65536;       // buffered without any boundary
    static constexpr qsizetype kMaxPartHeaders = 512;          // part headers with their empty line
    static constexpr qsizetype kMaxChunkLine = 32;             // a size line ends CR LF within it
    // One chunk may carry a whole part: boundary line, headers, body and the CR LF after it.
    static constexpr qsizetype kMaxChunk = 9 + kMaxPartHeaders + kMaxPart + 2;
    // The chunk awaited, after its size line and CR LF, with the CR LF that ends it.
    static constexpr qsizetype kMaxChunkBuffer = kMaxChunkLine + 2 + kMaxChunk + 2;
    static constexpr qsizetype kMinPart = 129;
    static constexpr int kMaxSteps = 64;                       // parts or resync steps per batch
    static constexpr qint64 kFrameGapMs = 450;
    static constexpr int kUnreadable = -1;
    // The largest picture decoded, in either orientation (shorter side, longer side). The largest
    // picture the gateway sends is a full-scale screenshot (scale 100) of the phone's screen, which
    // also becomes its cached still: 720 by 1280 from the stand-in, 1080 by 1920 to 2400 on larger
    // phones; a 1440 by 3200 screen would still fit. 32 MiB of pixels at most; anything larger is
    // refused from its declared size alone.
    static constexpr QSize kMaxPicture{2048, 4096};

    explicit MjpegParser(NowMs now = {}, Decode decode = {});

    // One batch of received bytes: minus the status for 401, 403 and 429; -1 for any other status
    // than 200 and for a chunked body that cannot be read; else the frames handed on (0 or more).
    int onBytes(QByteArrayView data, const OnFrame &onFrame);

    // Empties the buffers and forgets the response head (a new connection).
    void parseReset();
    // The parse reset, and the per-connection counts.
    void fullReset();

    // Counters the loader reads and resets.
    int authFails = 0;
    int stallRestarts = 0;
    int frames = 0;
    int rejected = 0;
    bool gotBytes = false;
    std::optional<qint64> lastPaint;

    qsizetype bufferedBytes() const { return m_buf.size() - m_off; }
    qsizetype chunkBytes() const { return m_chunkRaw.size() - m_chunkOff; }
    // Memory the two buffers hold, used or not.
    qsizetype reservedBytes() const { return m_buf.capacity() + m_chunkRaw.capacity(); }
    qint64 need() const { return m_need; }
    bool headerDone() const { return m_headerDone; }
    bool chunked() const { return m_chunked; }
    // Decoded pictures so far (the throttle keeps this near one per 0.45 s).
    int decodes() const { return m_decodes; }

    // Helpers, public for tests.
    static std::optional<qint64> contentLength(QByteArrayView headerText);
    static bool isCompleteJpeg(QByteArrayView bytes);
    // A picture of at least 32 by 64 pixels and within kMaxPicture, decoded without any warning
    // of damaged data, or a null image.
    static QImage decode(QByteArrayView bytes);
    // Whether a declared size is within kMaxPicture, in either orientation.
    static bool withinBound(QSize declared);
    // Decimal or hexadecimal text with an optional sign, overflow-checked; nothing otherwise.
    static std::optional<qint64> parseInteger(QByteArrayView text, int base);

private:
    int consume(const OnFrame &onFrame);
    // Decodes the complete chunks at the front of the chunk buffer into the body buffer; false
    // when the next size line cannot be read.
    bool pullChunks();
    // Adds received body bytes, decoding them first when chunked; false when the chunked body
    // cannot be read.
    bool addBody(QByteArrayView bytes);
    void appendBody(QByteArrayView bytes);
    // The bound on the body buffer between batches (see kMaxBuffer).
    void keepWithinBound();
    void dropBody(qsizetype n);
    QByteArrayView body() const { return QByteArrayView(m_buf).sliced(m_off); }
    // Drop consumed bytes from the front of the body buffer, or of both buffers.
    void compactBody();
    void compact();

    NowMs m_now;
    Decode m_decode;
    QByteArray m_buf;
    qsizetype m_off = 0;
    QByteArray m_chunkRaw;
    qsizetype m_chunkOff = 0;
    qint64 m_need = -1;
    bool m_headerDone = false;
    bool m_chunked = false;
    int m_decodes = 0;
};

#include "thumbs/MjpegParser.h"

#include "api/JpegCheck.h"

#include <QStringDecoder>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <jpeglib.h>

namespace {
constexpr QByteArrayView kBoundary("--frame\r\n");
constexpr QByteArrayView kCrLf("\r\n");
constexpr QByteArrayView kHeadEnd("\r\n\r\n");

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::optional<QString> utf8(QByteArrayView bytes)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = dec(bytes);
    if (dec.hasError())
        return std::nullopt;
    return text;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringView trimSpacesTabs(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t')))
        ++b;
    while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t')))
        --e;
    return s.sliced(b, e - b);
}

QByteArrayView trimSpacesTabs(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.sliced(b, e - b);
}

// The status code: the second blank-separated token of the whole head (line breaks belong to
// tokens), or -1.
int statusOf(QByteArrayView headBytes)
{
    const std::optional<QString> head = utf8(headBytes);
    if (!head)
        return -1;
    const QStringView h(*head);
    int index = 0;
    qsizetype i = 0;
    while (i < h.size()) {
        while (i < h.size() && h[i] == QLatin1Char(' '))
            ++i;
        const qsizetype start = i;
        while (i < h.size() && h[i] != QLatin1Char(' '))
            ++i;
        if (i > start && ++index == 2) {
            const std::optional<qint64> v = MjpegParser::parseInteger(h.sliced(start, i - start).toUtf8(), 10);
            if (!v || *v < std::numeric_limits<int>::min() / 2 || *v > std::numeric_limits<int>::max() / 2)
                return -1;
            return int(*v);
        }
    }
    return -1;
}

bool startsWithChunkLine(QByteArrayView rest)
{
    const qsizetype crlf = rest.indexOf(kCrLf);
    return crlf >= 0 && crlf <= 15 && MjpegParser::parseInteger(rest.first(crlf), 16).has_value();
}
} // namespace

MjpegParser::MjpegParser(NowMs now, Decode decode)
    : m_now(now ? std::move(now) : NowMs(steadyMs)), m_decode(decode ? std::move(decode) : Decode(&MjpegParser::decode))
{
}

std::optional<qint64> MjpegParser::parseInteger(QByteArrayView text, int base)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    const qint64 limit = std::numeric_limits<qint64>::max();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        if (d >= base || value > (limit - d) / base)
            return std::nullopt;
        value = value * base + d;
    }
    return negative ? -value : value;
}

std::optional<qint64> MjpegParser::contentLength(QByteArrayView headerText)
{
    const std::optional<QString> text = utf8(headerText);
    if (!text)
        return std::nullopt;
    const QStringView all(*text);
    static const QString key = QStringLiteral("content-length:");
    qsizetype i = 0;
    while (i < all.size()) {
        qsizetype end = i;
        while (end < all.size() && !isLineBreak(all[end]))
            ++end;
        const QStringView line = trimSpacesTabs(all.sliced(i, end - i));
        i = end + 1;
        if (line.isEmpty())
            continue;
        if (!line.startsWith(key, Qt::CaseInsensitive))
            continue;
        return parseInteger(trimSpacesTabs(line.sliced(key.size())).toUtf8(), 10);
    }
    return std::nullopt;
}

bool MjpegParser::isCompleteJpeg(QByteArrayView b)
{
    const qsizetype n = b.size();
    return n > 128 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8 && uchar(b[n - 2]) == 0xFF && uchar(b[n - 1]) == 0xD9;
}

namespace {
struct JpegErrors
{
    jpeg_error_mgr mgr;
    std::jmp_buf escape;
};

[[noreturn]] void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->escape, 1);
}

void jpegQuiet(j_common_ptr) {}

// libjpeg only warns about damaged data (cut short, corrupt entropy codes, stray bytes) and goes
// on to fill the picture with grey or garbage. Any warning ends the decode as a failure: the rest
// of a damaged picture is not worth decoding. Trace messages (level 0 and up) are ignored.
void jpegMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    ++info->err->num_warnings;
    jpegFail(info);
}

// On the size libjpeg itself read (at most 65500 a side), before it sets up any buffer for it.
bool fitsBound(JDIMENSION width, JDIMENSION height)
{
    return MjpegParser::withinBound(QSize(int(width), int(height)));
}

// Pixel rows for the decoder, owned by the QImage that wraps them (freed with its last copy).
struct Pixels
{
    uchar *raw = nullptr;
    uchar *first = nullptr;
    qsizetype stride = 0;
};

void freePixels(void *raw)
{
    std::free(raw);
}

// Rows start 4 bytes past a 16-byte boundary on purpose: libjpeg-turbo writes aligned output rows
// with non-temporal stores, which on pictures this small nearly double the decode time and leave
// the pixels out of the cache for whoever paints them next.
bool allocatePixels(Pixels *px, JDIMENSION width, JDIMENSION height)
{
    const qsizetype stride = (qsizetype(width) * 4 + 15) & ~qsizetype(15);
    if (stride > std::numeric_limits<int>::max()
        || qsizetype(height) > std::numeric_limits<int>::max() / stride)
        return false;
    px->raw = static_cast<uchar *>(std::malloc(size_t(stride) * height + 16));
    if (!px->raw)
        return false;
    px->first = px->raw + ((4 - (reinterpret_cast<quintptr>(px->raw) & 15)) & 15);
    px->stride = stride;
    return true;
}

// The whole libjpeg run, with no C++ object in it for the error escape to skip; the state the
// escape needs lives behind pointers, in memory (hence never inlined). On success `px` holds the
// picture's rows.
[[gnu::noinline]] bool runJpeg(jpeg_decompress_struct *info, JpegErrors *errors, QByteArrayView bytes,
                               Pixels *px)
{
    if (setjmp(errors->escape)) {
        jpeg_destroy_decompress(info);
        std::free(px->raw);
        px->raw = nullptr;
        return false;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(bytes.data()), (unsigned long)bytes.size());
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK || info->image_width < 32 || info->image_height < 64
        || !fitsBound(info->image_width, info->image_height)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    info->out_color_space = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_start_decompress(info);
    if (!allocatePixels(px, info->output_width, info->output_height)) {
        jpeg_destroy_decompress(info);
        return false;
    }
    while (info->output_scanline < info->output_height) {
        JSAMPROW rows[16];
        JDIMENSION n = 0;
        for (; n < 16 && info->output_scanline + n < info->output_height; ++n)
            rows[n] = px->first + qsizetype(info->output_scanline + n) * px->stride;
        if (jpeg_read_scanlines(info, rows, n) == 0)
            break; // finishing short of the last row fails below
    }
    // Damaged data never gets this far: its first warning failed the decode (jpegMessage), and
    // stray bytes before the end marker warn here.
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    return true;
}

// Straight into the pixel layout the owner paints (RGB32): no conversion later, and any fault of
// the data, a truncated entropy segment included, rejects the picture.
QImage decodeJpeg(QByteArrayView bytes)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegFail;
    errors.mgr.output_message = jpegQuiet;
    errors.mgr.emit_message = jpegMessage;
    Pixels px;
    if (!runJpeg(&info, &errors, bytes, &px))
        return {};
    QImage image(px.first, int(info.output_width), int(info.output_height), px.stride, QImage::Format_RGB32,
                 freePixels, px.raw);
    if (image.isNull())
        std::free(px.raw);
    return image;
}
} // namespace

QImage MjpegParser::decode(QByteArrayView bytes)
{
    // The declared size first: a picture too small to show is not worth decoding, and one too
    // large is refused before anything is allocated for it.
    const std::optional<QSize> declared = JpegCheck::jpegPixelSize(bytes);
    if (!declared || declared->width() < 32 || declared->height() < 64 || !withinBound(*declared))
        return {};
    QImage image = decodeJpeg(bytes);
    if (image.width() < 32 || image.height() < 64)
        return {};
    return image;
}

bool MjpegParser::withinBound(QSize declared)
{
    const int shorter = qMin(declared.width(), declared.height());
    const int longer = qMax(declared.width(), declared.height());
    return shorter <= kMaxPicture.width() && longer <= kMaxPicture.height();
}

void MjpegParser::parseReset()
{
    m_buf.clear();
    m_off = 0;
    m_chunkRaw.clear();
    m_chunkOff = 0;
    m_need = -1;
    m_headerDone = false;
    m_chunked = false;
    gotBytes = false;
}

void MjpegParser::fullReset()
{
    parseReset();
    frames = 0;
    rejected = 0;
}

namespace {
// A buffer that grew for a large part gives that memory back once the part has gone: a stream
// keeps only what its ordinary parts need.
void squeezeLarge(QByteArray &b)
{
    if (b.capacity() > MjpegParser::kMaxBuffer && b.size() * 4 < b.capacity())
        b.squeeze();
}
} // namespace

void MjpegParser::compactBody()
{
    if (m_off > 0 && (m_off >= m_buf.size() || m_off > 65536 || m_off * 2 > m_buf.size())) {
        m_buf.remove(0, m_off);
        m_off = 0;
    }
    squeezeLarge(m_buf);
}

void MjpegParser::compact()
{
    compactBody();
    if (m_chunkOff > 0 && (m_chunkOff >= m_chunkRaw.size() || m_chunkOff * 2 > m_chunkRaw.size())) {
        m_chunkRaw.remove(0, m_chunkOff);
        m_chunkOff = 0;
    }
    squeezeLarge(m_chunkRaw);
}

void MjpegParser::appendBody(QByteArrayView bytes)
{
    compactBody(); // not the chunk buffer: pullChunks appends from a view into it
    m_buf.append(bytes.data(), bytes.size());
}

void MjpegParser::dropBody(qsizetype n)
{
    m_off = qMin(m_buf.size(), m_off + qMax<qsizetype>(0, n));
}

bool MjpegParser::pullChunks()
{
    for (;;) {
        const QByteArrayView raw = QByteArrayView(m_chunkRaw).sliced(m_chunkOff);
        if (raw.isEmpty())
            return true;
        const qsizetype crlf = raw.indexOf(kCrLf);
        if (crlf < 0)
            return raw.size() <= kMaxChunkLine; // a size line must end within its first 32 bytes
        if (crlf > kMaxChunkLine - 1)
            return false;
        QByteArrayView sizeText = raw.first(crlf);
        const qsizetype semi = sizeText.indexOf(';');
        if (semi >= 0)
            sizeText = sizeText.first(semi);
        sizeText = trimSpacesTabs(sizeText);
        const std::optional<qint64> size = parseInteger(sizeText, 16);
        if (sizeText.isEmpty() || !size || *size < 0 || *size > kMaxChunk)
            return false;
        if (raw.size() - crlf - 2 < *size + 2)
            return true; // the chunk is not complete yet
        appendBody(raw.sliced(crlf + 2, *size));
        m_chunkOff += crlf + 2 + *size + 2;
        if (*size == 0)
            return true;
    }
}

bool MjpegParser::addBody(QByteArrayView bytes)
{
    if (!m_chunked) {
        appendBody(bytes);
        return true;
    }
    m_chunkRaw.append(bytes.data(), bytes.size());
    return pullChunks() && chunkBytes() <= kMaxChunkBuffer;
}

void MjpegParser::keepWithinBound()
{
    // A part body being read holds less than its declared length; anything else is bounded by
    // kMaxBuffer. Past that the stream has gone astray: its tail is read again as the start of a
    // response, with the next batch.
    if (bufferedBytes() <= (m_need >= 0 ? m_need : kMaxBuffer))
        return;
    m_buf = body().last(kOverflowKeep).toByteArray();
    m_off = 0;
    m_need = -1;
    m_headerDone = false;
    m_chunked = false;
    m_chunkRaw.clear();
    m_chunkOff = 0;
}

int MjpegParser::onBytes(QByteArrayView data, const OnFrame &onFrame)
{
    gotBytes = true;
    const auto unreadable = [this] {
        parseReset();
        gotBytes = true;
        return kUnreadable;
    };
    if (m_headerDone) {
        if (!addBody(data))
            return unreadable();
    } else {
        appendBody(data);
        const qsizetype headEnd = body().indexOf(kHeadEnd);
        if (headEnd < 0) {
            keepWithinBound();
            compact();
            return 0;
        }
        const QByteArrayView head = body().first(headEnd);
        const int status = statusOf(head);
        const bool headChunked = utf8(head).has_value() && head.toByteArray().toLower().contains("chunked");
        const QByteArray rest = body().sliced(headEnd + 4).toByteArray();
        m_chunked = headChunked || startsWithChunkLine(rest);
        m_buf.clear();
        m_off = 0;
        m_headerDone = true;
        if (status == 401 || status == 403 || status == 429) {
            ++authFails;
            return -status;
        }
        if (status != 200)
            return -1;
        if (!addBody(rest))
            return unreadable();
    }

    const int handed = consume(onFrame);
    frames += handed;
    keepWithinBound();
    compact();
    return handed;
}

int MjpegParser::consume(const OnFrame &onFrame)
{
    int handed = 0;
    for (int step = 0; step < kMaxSteps; ++step) {
        if (m_need < 0) {
            const qsizetype at = body().indexOf(kBoundary);
            if (at < 0) {
                // Keep a boundary that the batch edge may have cut.
                if (bufferedBytes() > kNoBoundaryLimit)
                    dropBody(bufferedBytes() - 32);
                return handed;
            }
            dropBody(at);
            const QByteArrayView b = body();
            if (b.size() <= kBoundary.size())
                return handed;
            const qsizetype from = kBoundary.size();
            const QByteArrayView window = b.sliced(from, qMin<qsizetype>(kMaxPartHeaders, b.size() - from));
            const qsizetype end = window.indexOf(kHeadEnd);
            if (end < 0) {
                if (b.size() - from < kMaxPartHeaders)
                    return handed; // wait for the rest of the headers
                dropBody(1);
                continue;
            }
            const std::optional<qint64> length = contentLength(window.first(end));
            if (!length || *length < kMinPart || *length > kMaxPart) {
                dropBody(1);
                continue;
            }
            const qsizetype bodyAt = from + end + 4;
            if ((b.size() > bodyAt && uchar(b[bodyAt]) != 0xFF)
                || (b.size() > bodyAt + 1 && uchar(b[bodyAt + 1]) != 0xD8)) {
                dropBody(1);
                continue;
            }
            m_need = *length;
            dropBody(bodyAt);
        }
        if (bufferedBytes() < m_need)
            return handed;
        const QByteArrayView part = body().first(m_need);
        const qsizetype partSize = m_need;
        m_need = -1;
        const qint64 now = m_now();
        bool accepted = false;
        if ((!lastPaint || now - *lastPaint >= kFrameGapMs) && isCompleteJpeg(part)) {
            ++m_decodes;
            QImage image = m_decode(part);
            if (!image.isNull()) {
                accepted = true;
                lastPaint = now;
                authFails = 0;
                stallRestarts = 0;
                MjpegFrame frame{part.toByteArray(), std::move(image)};
                dropBody(partSize);
                ++handed;
                if (onFrame)
                    onFrame(std::move(frame));
            }
        }
        if (!accepted) {
            dropBody(partSize);
            ++rejected;
        }
    }
    return handed;
}

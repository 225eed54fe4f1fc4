/*
 * Reads a JPEG's declared size from its segment headers without decoding pixels. isRealJpeg checks
 * length and opening marker first, then has jpegPixelSize walk the segments.
 */
#include "JpegCheck.h"

namespace {
quint32 be16(QByteArrayView b, qsizetype at)
{
    // The quint8 casts stop bytes of 0x80 and above from sign-extending where char is signed.
    return (quint32(quint8(b[at])) << 8) | quint32(quint8(b[at + 1]));
}

bool isFrameHeader(quint8 m)
{
    switch (m) {
    case 0xC0: case 0xC1: case 0xC2: case 0xC3:
    case 0xC5: case 0xC6: case 0xC7:
    case 0xC9: case 0xCA: case 0xCB:
        return true;
    default:
        return false;
    }
}
} // namespace

std::optional<QSize> JpegCheck::jpegPixelSize(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    if (n < 11)
        return std::nullopt;
    qsizetype i = 2;
    // i + 8 is the last byte of a frame header's width, so the fixed-offset reads below stay in
    // range.
    while (i + 8 < n) {
        if (quint8(bytes[i]) != 0xFF) {
            ++i;
            continue;
        }
        const quint8 m = quint8(bytes[i + 1]);
        // These markers stand alone, with no length field to read.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {
            i += 2;
            continue;
        }
        // The length counts its own two bytes: a segment at 2 with length 16 puts the next marker
        // at 20.
        const quint32 len = be16(bytes, i + 2);
        if (len < 2 || i + 2 + qsizetype(len) > n)
            return std::nullopt;
        if (isFrameHeader(m)) {
            if (len < 7)
                return std::nullopt;
            const int height = int(be16(bytes, i + 5));
            const int width = int(be16(bytes, i + 7));
            return QSize(width, height);
        }
        if (m == 0xDA)
            return std::nullopt;
        i += 2 + qsizetype(len);
    }
    return std::nullopt;
}

bool JpegCheck::isRealJpeg(QByteArrayView bytes)
{
    if (bytes.size() < 32 || quint8(bytes[0]) != 0xFF || quint8(bytes[1]) != 0xD8)
        return false;
    const auto size = jpegPixelSize(bytes);
    return size && size->width() >= 3 && size->height() >= 3;
}

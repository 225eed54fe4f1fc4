/*
 * Cuts a start-code separated message into units with one forward scan. Each unit runs from behind
 * its start code to the next one, or to the end of the data, and the low five bits of its first
 * byte decide whether it is dropped, copied, or also kept as a parameter set. Nothing carries over
 * between calls.
 */
#include "H264AnnexB.h"

namespace H264AnnexB {

namespace {
constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kNalAud = 9;

void appendUnit(QByteArray &out, const uchar *unit, qsizetype len)
{
    const auto n = quint32(len);
    const char prefix[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    out.append(prefix, 4);
    out.append(reinterpret_cast<const char *>(unit), len);
}
} // namespace

ParsedFrame parseSinglePass(QByteArrayView data)
{
    ParsedFrame out;
    const qsizetype len = data.size();
    if (len < 4)
        return out;
    const auto *d = reinterpret_cast<const uchar *>(data.data());
    // Each 3-byte start code becomes a 4-byte length, so output can outgrow input by one byte per
    // unit; beyond eight of those, append simply reallocates.
    out.avcc.reserve(len + 8);

    qsizetype i = 0;
    while (i + 4 <= len) {
        qsizetype codeLen = 0;
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
            codeLen = 3;
        else if (i + 3 < len && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1)
            codeLen = 4;
        if (codeLen == 0) {
            ++i; // bytes before the first start code are skipped
            continue;
        }
        const qsizetype s = i + codeLen;
        if (s >= len)
            break;
        qsizetype e = len;
        // A unit of fewer than five bytes runs to the end without a search.
        if (s + 4 < len) {
            for (qsizetype j = s + 1; j + 3 < len; ++j) {
                // Example: 00 00 01 09 F0 00 00 00 01 65 88 ends the first unit at index 5, so 09
                // F0 is dropped; 65 88 then runs to the end and sets keyframe.
                if (d[j] == 0 && d[j + 1] == 0 && (d[j + 2] == 1 || (d[j + 2] == 0 && d[j + 3] == 1))) {
                    e = j;
                    break;
                }
            }
        }
        const uchar *unit = d + s;
        const qsizetype unitLen = e - s;
        switch (unit[0] & 0x1f) {
        case kNalAud:
            break;
        case kNalSps:
            out.sps = QByteArray(reinterpret_cast<const char *>(unit), unitLen);
            appendUnit(out.avcc, unit, unitLen);
            break;
        case kNalPps:
            out.pps = QByteArray(reinterpret_cast<const char *>(unit), unitLen);
            appendUnit(out.avcc, unit, unitLen);
            break;
        case kNalIdr:
            out.keyframe = true;
            appendUnit(out.avcc, unit, unitLen);
            break;
        default:
            appendUnit(out.avcc, unit, unitLen);
            break;
        }
        i = e;
    }
    return out;
}

} // namespace H264AnnexB

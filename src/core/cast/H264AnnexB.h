#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Cuts one binary message of the raw H.264 stream (start-code separated NAL units) into the
// length-prefixed sample the decoder consumes, and picks out the parameter sets on the way.
// Pure: every message is framed on its own.
namespace H264AnnexB {

struct ParsedFrame
{
    std::optional<QByteArray> sps; // last NAL unit of type 7, header byte included
    std::optional<QByteArray> pps; // last NAL unit of type 8
    bool keyframe = false;         // at least one IDR slice (type 5)
    QByteArray avcc;               // every kept unit as 4-byte big-endian length + bytes; AUDs dropped
};

// One forward pass; the sample buffer is allocated once (input length + 8) and the parameter
// sets are the only other copies. Never fails: input that is not H.264 yields whatever units
// the scan finds, usually none.
ParsedFrame parseSinglePass(QByteArrayView data);

} // namespace H264AnnexB

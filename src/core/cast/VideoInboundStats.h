#pragma once

#include <QtGlobal>

// What the video socket delivered since the last connect, and what of it waited for the decoder.
struct VideoInboundStats
{
    qint64 received = 0; // binary messages taken from the socket
    qint64 texts = 0;    // text messages taken from the socket
    qint64 fed = 0;      // handed to the decoder
    qint64 dropped = 0;  // given up in favour of a fresh key frame
    int peakCount = 0;   // most messages waiting at once
    qint64 peakBytes = 0;
};

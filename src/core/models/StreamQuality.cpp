/*
 * Maps each quality level to its text key, display label, bit rate and frame rate. fromText() has
 * no table of its own: it tries text() on each entry of all(), so a level left out of all() could
 * be written but not read back.
 */
#include "StreamQuality.h"

QList<StreamQuality> StreamQualities::all()
{
    return {StreamQuality::low, StreamQuality::mid, StreamQuality::high};
}

QString StreamQualities::text(StreamQuality q)
{
    switch (q) {
    case StreamQuality::low:
        return QStringLiteral("low");
    case StreamQuality::mid:
        return QStringLiteral("mid");
    case StreamQuality::high:
        // high shares the return after the switch, which also gives a value outside the
        // enumeration an answer.
        break;
    }
    return QStringLiteral("high");
}

std::optional<StreamQuality> StreamQualities::fromText(const QString &text)
{
    for (StreamQuality q : all()) {
        // The match is exact and case-sensitive: "mid" gives mid, "Mid" gives none.
        if (StreamQualities::text(q) == text)
            return q;
    }
    return std::nullopt;
}

QString StreamQualities::label(StreamQuality q)
{
    switch (q) {
    case StreamQuality::low:
        return QStringLiteral("低清");
    case StreamQuality::mid:
        return QStringLiteral("标清");
    case StreamQuality::high:
        break;
    }
    return QStringLiteral("超清");
}

int StreamQualities::bitRate(StreamQuality q)
{
    switch (q) {
    case StreamQuality::low:
        return 1000000;
    case StreamQuality::mid:
        return 1800000;
    case StreamQuality::high:
        break;
    }
    return 2500000;
}

int StreamQualities::frameRate(StreamQuality q)
{
    return q == StreamQuality::low ? 24 : 30;
}

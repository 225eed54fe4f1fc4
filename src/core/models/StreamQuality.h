/*
 * Names the quality levels and the functions that translate them; only fromText() can answer none,
 * for a text it doesn't know.
 */
#pragma once

#include <QList>
#include <QString>
#include <optional>

enum class StreamQuality { low, mid, high };

namespace StreamQualities {
QList<StreamQuality> all(); // low, mid, high
QString text(StreamQuality q);
std::optional<StreamQuality> fromText(const QString &text);
QString label(StreamQuality q);
int bitRate(StreamQuality q);   // bit/s
int frameRate(StreamQuality q); // frames/s
} // namespace StreamQualities

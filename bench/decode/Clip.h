#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The benchmark's test clip: 720x1280, 30 fps, baseline, no B-frames, one slice, made from a test
// source by the ffmpeg tool, cut into access units the way the gateway sends them.
namespace Clip {

// Makes `path` with ffmpeg unless it exists; false with `error` when ffmpeg fails.
bool ensure(const QString &ffmpeg, const QString &path, int seconds, QString *error);

// Access units of a raw stream that carries access unit delimiters, one per message.
QList<QByteArray> accessUnits(const QByteArray &stream);

} // namespace Clip

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QImage>

#include <functional>

// Decodes still thumbnails away from the main thread: a still may be as large as a full-scale
// screenshot, and a wall of cards decodes one each on every restart.
namespace StillDecode {

using Decoder = std::function<QImage(QByteArrayView)>;

// Runs `decoder` (null: MjpegParser::decode) over the bytes on a small pool of its own and
// resumes the caller on its own thread with the picture, or a null image. Always resumes: a
// decode the pool never ran gives a null image.
QCoro::Task<QImage> run(QByteArray bytes, Decoder decoder = {});

} // namespace StillDecode

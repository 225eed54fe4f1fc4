#pragma once

#include <QByteArrayView>
#include <QSize>

#include <optional>

// Decides whether a gateway reply is a picture worth showing, by walking the JPEG markers by
// hand: the gateway answers failures with tiny or broken bodies that an image decoder would
// partly accept.
namespace JpegCheck {

// Width and height declared by the first frame header, or nothing.
std::optional<QSize> jpegPixelSize(QByteArrayView bytes);

// At least 32 bytes, starts with the start-of-image marker, and declares at least 3 by 3 pixels.
bool isRealJpeg(QByteArrayView bytes);

} // namespace JpegCheck

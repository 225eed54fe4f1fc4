#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

// The synthetic screen of one phone: a colour band of its own, its name and id, and a clock, so
// that a picture shows which phone and roughly when it was taken.
namespace PhoneScreen {

// Full size of a phone screen in pixels; scale 100 is this size.
inline constexpr QSize fullSize{720, 1280};

QImage render(qint64 deviceId, const QString &name, QSize size, const QDateTime &now);

// The picture scaled to `percent` of the full size (at least 1 by 1 pixel).
QSize scaledSize(int percent);

// The screen encoded as a baseline JPEG.
QByteArray jpeg(qint64 deviceId, const QString &name, QSize size, const QDateTime &now, int quality = 80);

} // namespace PhoneScreen

/*
 * Paints a phone's screen into a QImage and encodes it as a JPEG in memory. The colours follow
 * from the device id and the clock from the time passed in, so nothing is kept between calls.
 * Drawing text needs a running QGuiApplication.
 */
#include "thumbs/PhoneScreen.h"

#include <QBuffer>
#include <QFont>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

QSize PhoneScreen::scaledSize(int percent)
{
    percent = std::clamp(percent, 1, 400);
    // Integer division rounds down: 15 percent gives 108 by 192, 1 percent 7 by 12.
    return QSize(std::max(1, fullSize.width() * percent / 100), std::max(1, fullSize.height() * percent / 100));
}

QImage PhoneScreen::render(qint64 deviceId, const QString &name, QSize size, const QDateTime &now)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Neighbouring ids lie 47 degrees apart on the colour wheel: id 1 gives 47, id 8 gives 376 %
    // 360 = 16.
    const int hue = int((deviceId * 47) % 360);
    QLinearGradient bg(0, 0, 0, size.height());
    bg.setColorAt(0, QColor::fromHsv(hue, 140, 90));
    bg.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 160, 40));
    // Filled before the scaling is set, because the rectangle and gradient are in real pixels.
    p.fillRect(image.rect(), bg);

    // Everything is laid out in the full-size frame and scaled down, so small stills look alike.
    p.scale(double(size.width()) / fullSize.width(), double(size.height()) / fullSize.height());
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(64);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 80, fullSize.width(), 90), Qt::AlignCenter, now.toUTC().toString(QStringLiteral("HH:mm:ss")));
    font.setPixelSize(44);
    p.setFont(font);
    p.drawText(QRect(20, 480, fullSize.width() - 40, 80), Qt::AlignCenter, name);
    font.setBold(false);
    font.setPixelSize(34);
    p.setFont(font);
    p.drawText(QRect(20, 580, fullSize.width() - 40, 60), Qt::AlignCenter,
               QStringLiteral("#") + QString::number(deviceId));
    // A row of app icons so the picture is not a flat field.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(QColor::fromHsv((hue + 70 * (i + 1)) % 360, 120, 230));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(70 + i * 160, 1000, 110, 110), 24, 24);
    }
    // The painter has to let go of the image before it is handed out.
    p.end();
    return image;
}

QByteArray PhoneScreen::jpeg(qint64 deviceId, const QString &name, QSize size, const QDateTime &now, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(render(deviceId, name, size, now));
    return out;
}

#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

class QPainter;

// The signed-out screen's artwork, drawn in code: the backdrops ("LoginNight", "LoginDay"), the
// logos ("LogoOskraGold", "LogoOskraDay") and the field icons ("IconPhoneGold", "IconLockGold").
namespace LoginArt {

// The backdrop's own proportions; the screen scales it to fill and keeps its right edge.
inline constexpr QSize backdropSize{1600, 1000};
QImage backdrop(bool night, const QSize &size);
// Where a backdrop of backdropSize lands when scaled to fill a W x H area with its right edge kept.
QRectF backdropFrame(const QSizeF &area);

// The logo's natural proportions (width : height).
inline constexpr qreal logoAspect = 220.0 / 72.0;
// Draws the logo scaled to fit r, centred.
void paintLogo(QPainter &p, const QRectF &r, bool night);
// The logo's drawn rectangle inside r.
QRectF logoRect(const QRectF &r);

enum class Icon
{
    phone,
    lock
};
void paintIcon(QPainter &p, const QRectF &r, Icon icon);

} // namespace LoginArt

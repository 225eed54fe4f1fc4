#pragma once

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

// The arithmetic of a phone view: how the phone's picture is fitted into the view (whole,
// centred, aspect kept, upright or turned a quarter turn to the left) and which phone pixel lies
// under a point of the view. Sizes below 1 (view) or 2 (picture) count as 1, so nothing divides
// by zero.
namespace PhoneGeometry {

struct Fit
{
    double k = 1;          // view points per phone pixel
    QRectF onScreen;       // the picture's area in view coordinates (already turned in landscape)
    QSizeF upright;        // the picture's size before the turn: W × k by H × k
};

Fit fit(QSizeF bounds, QSize frame, bool landscape);

// The phone pixel under p (view coordinates, y down), clamped to the picture.
QPoint mapToDevice(QPointF p, QSizeF bounds, QSize frame, bool landscape);

} // namespace PhoneGeometry

/*
 * Fits the phone's picture into the view and maps view points back to phone pixels. fit() and
 * mapToDevice() each work out the same scale from dims(), so a change to the fitting must be made
 * in both, or touches land beside what is shown. Neither keeps any state.
 */
#include "PhoneGeometry.h"

#include <algorithm>
#include <cmath>

namespace {
struct Dims
{
    double wb, hb; // view bounds, at least 1
    double w, h;   // picture size, 1 when below 2
};

Dims dims(QSizeF bounds, QSize frame)
{
    return Dims{std::max(1.0, bounds.width()), std::max(1.0, bounds.height()),
                frame.width() < 2 ? 1.0 : double(frame.width()), frame.height() < 2 ? 1.0 : double(frame.height())};
}
} // namespace

PhoneGeometry::Fit PhoneGeometry::fit(QSizeF bounds, QSize frame, bool landscape)
{
    const Dims d = dims(bounds, frame);
    Fit f;
    f.k = landscape ? std::min(d.hb / d.w, d.wb / d.h) : std::min(d.wb / d.w, d.hb / d.h);
    f.upright = QSizeF(d.w * f.k, d.h * f.k);
    const QSizeF shown = landscape ? f.upright.transposed() : f.upright;
    f.onScreen = QRectF(QPointF((d.wb - shown.width()) / 2, (d.hb - shown.height()) / 2), shown);
    return f;
}

QPoint PhoneGeometry::mapToDevice(QPointF p, QSizeF bounds, QSize frame, bool landscape)
{
    const Dims d = dims(bounds, frame);
    double x = 0, y = 0;
    if (!landscape) {
        const double k = std::min(d.hb / d.h, d.wb / d.w);
        x = (p.x() - (d.wb - d.w * k) / 2) / k;
        y = (p.y() - (d.hb - d.h * k) / 2) / k;
    } else {
        // Phone x grows upwards from the picture's bottom edge, phone y rightwards from its left.
        const double k = std::min(d.hb / d.w, d.wb / d.h);
        // In a 1334 × 750 view of a 750 × 1334 phone k is 1, so the bottom-left point (0, 750)
        // gives x = 750 − 0 − 750 = 0 and y = 0.
        x = (d.hb - (d.hb - d.w * k) / 2 - p.y()) / (d.w * k) * d.w;
        y = (p.x() - (d.wb - d.h * k) / 2) / (d.h * k) * d.h;
    }
    // std::round rounds halves away from zero.
    const int maxX = std::max(0, frame.width() - 1);
    const int maxY = std::max(0, frame.height() - 1);
    const auto clampRound = [](double v, int hi) {
        // Converting NaN or infinity to int is undefined, so such values give 0.
        if (!std::isfinite(v))
            return 0;
        return int(std::clamp(std::round(v), 0.0, double(hi)));
    };
    return QPoint(clampRound(x, maxX), clampRound(y, maxY));
}

#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

// Shapes and small helpers shared by the custom-painted controls.
namespace ChromePaint {

// A rounded rectangle with continuous (smoothly curving) corners. Falls back to circular
// corners where the rectangle is too small for the longer continuous curve.
QPainterPath continuousRect(const QRectF &rect, qreal radius);

// Fully rounded ends (radius = half the shorter side).
QPainterPath capsule(const QRectF &rect);

QColor withAlpha(QColor color, qreal alpha);

// Pressed feedback of plain-style buttons that define no pressed look of their own.
inline constexpr qreal plainPressedOpacity = 0.75;

} // namespace ChromePaint

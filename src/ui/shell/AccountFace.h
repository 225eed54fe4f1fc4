#pragma once

#include "theme/QvPalette.h"

#include <QImage>
#include <QRectF>

class QPainter;

// The account's round face: the avatar thumbnail filling a circle, or the "person.fill" symbol
// at glyphPx when there is none, on a faint disc with a thin ring.
void paintAccountFace(QPainter &painter, const QRectF &rect, const QImage &avatar, int glyphPx,
                      const QvPalette &palette);

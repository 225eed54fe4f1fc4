/*
 * Holds the colour values of both themes, each accessor handing its dark variant first and its
 * light one second to pick. Nothing is cached, so a call simply builds the colour for the theme
 * this palette was made for.
 */
#include "QvPalette.h"

namespace {
// Replaces the alpha of its own copy and leaves red, green and blue alone.
QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

// A change of look means the other object, not a changed one: a kept reference stays with its old
// theme.
const QvPalette &QvPalette::of(bool isDark)
{
    static const QvPalette dark(true);
    static const QvPalette light(false);
    return isDark ? dark : light;
}

QColor QvPalette::textSecondary() const
{
    return pick(QColor(139, 148, 163), QColor(139, 126, 106));
}
QColor QvPalette::primary() const
{
    return pick(QColor(232, 163, 61), QColor(232, 135, 30));
}
QColor QvPalette::surface2() const
{
    return pick(QColor(38, 46, 60), QColor(255, 247, 237));
}
QColor QvPalette::btnGradTop() const
{
    return pick(QColor(255, 233, 138), QColor(255, 173, 51));
}
QColor QvPalette::btnGradBottom() const
{
    return pick(QColor(194, 120, 42), QColor(230, 115, 0));
}
QColor QvPalette::success() const
{
    return pick(QColor(0, 229, 200), QColor(47, 107, 79));
}
QColor QvPalette::previewBg() const
{
    return pick(QColor(18, 22, 30), QColor(44, 38, 32));
}
QColor QvPalette::danger() const
{
    return pick(QColor(255, 71, 87), QColor(220, 38, 38));
}
QColor QvPalette::pageBg() const
{
    return pick(QColor(38, 52, 69), QColor(245, 242, 235));
}

QColor QvPalette::textPrimary() const
{
    return pick(QColor(255, 255, 255), QColor(28, 25, 23));
}
// Differs from textPrimary in the dark theme only.
QColor QvPalette::textHighlight() const
{
    return pick(QColor(242, 244, 247), QColor(28, 25, 23));
}
QColor QvPalette::cardFill() const
{
    return pick(QColor(30, 37, 48), QColor(255, 255, 255));
}

QColor QvPalette::hairline() const
{
    // Translucent in the dark theme, so it takes on what lies beneath; opaque in the light one.
    return pick(withAlpha(Qt::white, 0.06), QColor(232, 227, 218));
}

QColor QvPalette::chipFill() const
{
    return pick(withAlpha(Qt::white, 0.06), withAlpha(Qt::black, 0.04));
}

QColor QvPalette::chipFillHover() const
{
    return pick(withAlpha(Qt::white, 0.10), withAlpha(Qt::black, 0.07));
}

QColor QvPalette::btnInk() const
{
    return pick(QColor(26, 18, 11), QColor(255, 255, 255));
}

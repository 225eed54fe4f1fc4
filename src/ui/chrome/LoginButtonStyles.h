#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizePolicy>
#include <variant>

class QPainter;

// The signed-out screen's own button looks. Each takes its day or night look from the flag it
// is built with (not from the theme store), and dims to 0.88 while pressed.

// Main actions (sign in, submit): gold gradient, fills the offered width.
struct GoldGradientButtonStyle
{
    bool night = true;
    int height = 48;

    QFont font() const; // 16 bold from a height of 48 up, else 13 bold
    QColor ink() const;
    void paint(QPainter &p, const QRectF &r, const QString &label, bool pressed) const;
};

// Compact "获取验证码" buttons: solid gold, fixed width and height.
struct GoldFillButtonStyle
{
    bool night = true;
    int height = 46;
    int width = 108;

    QFont font() const;
    QColor ink() const;
    void paint(QPainter &p, const QRectF &r, const QString &label, bool pressed) const;
};

// Secondary action ("取消"): quiet fill, outlined by day, fills the offered width, 40 high.
struct GhostButtonStyle
{
    bool night = true;
    QColor ink;

    static constexpr int height = 40;
    QFont font() const;
    void paint(QPainter &p, const QRectF &r, const QString &label, bool pressed) const;
};

using LoginButtonStyle = std::variant<GoldGradientButtonStyle, GoldFillButtonStyle, GhostButtonStyle>;

namespace LoginButtonStyles {
inline constexpr qreal pressedOpacity = 0.88;
inline constexpr qreal cornerRadius = 6;
} // namespace LoginButtonStyles

#pragma once

#include <QColor>

// The signed-out screen's own colours: it follows the colour scheme it is shown in (night or
// day), not the shared palette.
struct LoginColors
{
    bool night = true;

    QColor goldHi() const { return night ? QColor(232, 163, 61) : QColor(232, 135, 30); }
    QColor lineIdle() const { return night ? QColor(255, 255, 255, 26) : QColor(226, 232, 240); }
    QColor glass() const { return night ? QColor(21, 26, 36) : QColor(Qt::white); }
    QColor fieldBg() const { return night ? QColor(28, 34, 46) : QColor(248, 249, 250); }
    QColor phColor() const { return night ? QColor(139, 148, 163) : QColor(139, 126, 106); }
    QColor linkGray() const { return night ? QColor(154, 148, 138) : QColor(139, 126, 106); }
    QColor inputText() const { return night ? QColor(255, 246, 232) : QColor(28, 25, 23); }

    // The border of the login card and of the overlay card: none at night.
    QColor cardBorder() const { return night ? QColor(Qt::transparent) : QColor(232, 227, 218); }
    static QColor errorRed() { return {255, 71, 87}; }
};

#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The bundled icon set, looked up by the symbol names the views use ("house", "iphone",
// "arrow.clockwise", ...). Icons are single-colour drawings tinted when drawn. An unknown name
// draws a neutral placeholder, so a missing drawing never breaks a view.
namespace QvIcons {

bool has(const QString &name);
QStringList names();

// A size x size (logical pixels) picture in colour, rendered for the device pixel ratio dpr.
QPixmap pixmap(const QString &name, int size, const QColor &color, qreal dpr = 1.0);

// The same as an icon (menus, tool buttons); disabled states are left to the style.
QIcon icon(const QString &name, const QColor &color, int size = 16);

// Square box for a symbol drawn beside text of the given pixel size.
inline int boxFor(int fontPx)
{
    return (fontPx * 5 + 2) / 4;
}

} // namespace QvIcons

/*
 * Builds the interface's fonts by pixel size and works out a tight line height for them.
 */
#include "QvFont.h"

#include <QGuiApplication>
#include <QtMath>

QFont QvFont::px(int px, QFont::Weight weight)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(px);
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

int QvFont::lineHeight(const QFont &font)
{
    // pixelSize() is -1 for a font set in points. For 13 px, 15.6 rounds up to 16.
    const int size = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF());
    return qCeil(size * 1.2);
}

void QvFont::installApplicationFont()
{
    QGuiApplication::setFont(px(defaultPx));
}

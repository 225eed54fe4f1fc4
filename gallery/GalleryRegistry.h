#pragma once

#include "common/AppContext.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

// The views the gallery renders. A view file registers itself at start-up:
//
//     static const bool registered = GalleryRegistry::add(
//         QStringLiteral("home-page"), [](AppContext &ctx, const QvPalette &p) { ... }, {1000, 700});
//
// The factory builds the view with fixture data (no server) for the theme in force; the gallery
// owns and deletes what it returns. Names become file names: lower-case letters, digits, '-'.
class GalleryRegistry
{
public:
    using Factory = std::function<QWidget *(AppContext &ctx, const QvPalette &palette)>;

    struct Entry
    {
        QString name;
        Factory factory;
        QSize size;
    };

    // False (and nothing registered) for an invalid or repeated name or an empty size; the
    // gallery reports such mistakes and fails.
    static bool add(const QString &name, Factory factory, QSize size);

    // In name order.
    static QList<Entry> entries();
    static QStringList problems();
};

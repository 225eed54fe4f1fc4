#pragma once

#include <QWidget>

// A layer shown over a window's controls that keeps the keyboard to itself (a document the user
// reads before agreeing) carries this mark. Whatever lies under it (a sheet's default button)
// leaves keys alone while one is shown.
namespace ModalLayer {

inline void mark(QWidget *layer)
{
    layer->setProperty("qvModalLayer", true);
}

inline bool isMarked(const QWidget *widget)
{
    return widget && widget->property("qvModalLayer").toBool();
}

} // namespace ModalLayer

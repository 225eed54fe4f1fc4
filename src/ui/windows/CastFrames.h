#pragma once

#include <QMargins>

class QWidget;

// The window manager's frame (title bar and borders) around the program's windows. A window has
// none until the window manager has framed it, some time after its first show; every decorated
// window of the program gets the same frame, so one seen on any of them stands in until then.
// GUI thread only.
namespace CastFrames {

// The window's own frame margins; none while it is not framed (or there is no window manager).
QMargins own(const QWidget *window);
// The frame the window has, or will have once framed.
QMargins expected(const QWidget *window);
// The frame last seen around a decorated window of the program; none when nothing was framed yet.
QMargins known();

} // namespace CastFrames

#pragma once

#include <QMargins>
#include <QRect>

#include <optional>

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
// Where the window system has a window now, its client area and the window manager's frame
// around it (the client area itself where nothing frames it), both in screen coordinates.
struct Placement
{
    QRect client;
    QRect frame;
};
// None where the window system cannot say (without X11). The program's own geometry may lag
// behind: a window manager that resizes the client before it moves the frame leaves the program
// the old position with the new size. While the window manager is between the two, the client
// area does not sit in the frame by its margins.
std::optional<Placement> onScreen(const QWidget *window);

} // namespace CastFrames

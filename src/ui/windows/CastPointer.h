#pragma once

// The state of the mouse as the window system has it, outside the program's own events: a window
// manager that drags a window's frame holds the pointer, and the program sees none of it.
// GUI thread only.
namespace CastPointer {

enum class Buttons
{
    up,
    held,
    unknown, // the window system cannot say (without X11)
};

// Whether a mouse button is held down.
Buttons buttons();

// Tests: answers unknown from now on, as a window system without the state does.
void setStateHidden(bool hidden);

} // namespace CastPointer

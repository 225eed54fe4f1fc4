#pragma once

// The state of the mouse as the window system has it, outside the program's own events: a window
// manager that drags a window's frame holds the pointer, and the program sees none of it.
// GUI thread only.
namespace CastPointer {

// A mouse button is held down; false where the window system cannot say (without X11).
bool buttonHeld();

} // namespace CastPointer

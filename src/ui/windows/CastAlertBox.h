#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QObject;
struct CastAlert;

// The window registry's notices and questions as message boxes. A box with one short line would
// be as narrow as its button, and the window manager would cut the program's name in its title
// bar; every box is at least as wide as that title bar needs and its texts stand whole.
namespace CastAlertBox {

// The narrowest box, whatever its title.
inline constexpr int kMinWidth = 360;
// Room a window manager's title bar takes on each side of a centred title: the window's icon or
// its buttons (close, minimise, maximise).
inline constexpr int kTitleBarSide = 120;

// The least width of a box titled `title`.
int minimumWidth(const QString &title);

// The box for the alert, not shown: titled `title`, buttons in the alert's order (the first is the
// default), at least minimumWidth(title) wide once shown.
QMessageBox *create(const CastAlert &alert, const QString &title);

// Shows the box, titled with the program's name, application-modal, and never waits for it:
// answered (if set) later gets the index of the button pressed, -1 for none. Once owner (if set)
// has gone, the box closes unanswered.
void show(const CastAlert &alert, QObject *owner, std::function<void(int)> answered);

} // namespace CastAlertBox

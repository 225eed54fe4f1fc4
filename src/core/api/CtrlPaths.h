#pragma once

#include "models/Role.h"

#include <QString>

// Turns a control action ("reboot", "clear_bg", or a full path of either endpoint family) into the
// endpoint path of the caller's own role. Stateless; every input yields a path.
namespace CtrlPaths {

QString resolve(const QString &action, Role role);

// The action with one leading "/", a "client/" prefix and a "device.….json" wrapping removed.
QString normalise(const QString &action);

} // namespace CtrlPaths

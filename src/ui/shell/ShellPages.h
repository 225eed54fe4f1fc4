#pragma once

#include "common/AppContext.h"

#include <QWidget>
#include <functional>

// The pages and the support drawer the shell shows, each built afresh when it comes on view.
// ctx carries the shell's ShellNav. Pages that are still to come are placeholders with their
// title; they are replaced here, the shell stays as it is.
namespace ShellPages {

QWidget *home(const AppContext &ctx, QWidget *parent);
QWidget *devices(const AppContext &ctx, QWidget *parent);
// One page for buying, switching, renewing and redeeming; it follows ShellNav::page itself.
QWidget *commerce(const AppContext &ctx, QWidget *parent);
QWidget *settings(const AppContext &ctx, QWidget *parent);
// Fills the whole window; onClose when the user closes it.
QWidget *supportDrawer(const AppContext &ctx, std::function<void()> onClose, QWidget *parent);

} // namespace ShellPages

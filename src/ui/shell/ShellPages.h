#pragma once

#include "common/AppContext.h"

#include <QWidget>
#include <functional>

// The pages and the support drawer the shell shows, each built afresh when it comes on view.
// ctx carries the shell's ShellNav.
namespace ShellPages {

QWidget *home(const AppContext &ctx, QWidget *parent);
QWidget *devices(const AppContext &ctx, QWidget *parent);
// One page for buying, switching, renewing and redeeming; it follows ShellNav::page itself.
QWidget *commerce(const AppContext &ctx, QWidget *parent);
QWidget *settings(const AppContext &ctx, QWidget *parent);
// Fills the whole window; onClose when the user closes it.
QWidget *supportDrawer(const AppContext &ctx, std::function<void()> onClose, QWidget *parent);
// Shows a notice a navigation left for the page in its status line (devices and home pages;
// others have none to show it in).
void showNotice(QWidget *page, const QString &text);

} // namespace ShellPages

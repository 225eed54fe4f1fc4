/*
 * Lets callers build a ShellView without including its header.
 */
#include "ShellSeam.h"

#include "shell/ShellView.h"

QWidget *createShellView(const AppContext &ctx, QWidget *parent)
{
    return new ShellView(ctx, parent);
}

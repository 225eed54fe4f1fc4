#pragma once

#include "common/AppContext.h"

#include <QList>
#include <QWidget>

// Shows command sheets as they sit over a window: embedded side by side on the window backdrop
// under a light dimmer, so a still picture shows the sheet and what it covers.
QWidget *sheetsOnWindow(AppContext &ctx, const QList<QWidget *> &sheets);

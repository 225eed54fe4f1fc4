#pragma once

#include "common/AppContext.h"

class QWidget;

// Builds the signed-in shell for the root switch: a new one each time the user signs in.
QWidget *createShellView(const AppContext &ctx, QWidget *parent = nullptr);

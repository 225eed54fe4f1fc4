#pragma once

#include "theme/QvPalette.h"
#include "theme/ThemeStore.h"

class QvApi;
class SessionStore;
class CastWindowManager;
class ShellNav;

// The stores and services a view needs, handed down through constructors. The pointers are
// owned elsewhere (program entry, shell) and outlive the views; any may be null where a view
// does not need it (gallery, tests).
struct AppContext
{
    QvApi *api = nullptr;
    ThemeStore *theme = nullptr;
    SessionStore *session = nullptr;
    CastWindowManager *windows = nullptr;
    ShellNav *nav = nullptr;

    // The palette of the look in force; dark without a theme store.
    const QvPalette &palette() const { return theme ? theme->palette() : QvPalette::of(true); }
};

#include "DiDurApp.h"

#if __has_include("windows/CastWindowManager.h")
#include "windows/CastWindowManager.h"
#define ZQ_HAS_CAST_WINDOWS 1
#endif

namespace {
// The window manager learns to tile together with the phone windows; until then the command
// has nothing to arrange.
template <class Manager> void tileWith([[maybe_unused]] Manager &&manager)
{
    if constexpr (requires { manager->tile(); })
        manager->tile();
    else if constexpr (requires { manager.tile(); })
        manager.tile();
}
} // namespace

void tileCastWindows()
{
#ifdef ZQ_HAS_CAST_WINDOWS
    tileWith(CastWindowManager::shared());
#endif
}

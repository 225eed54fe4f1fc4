#include "ShellCasts.h"

#include "windows/CastWindowManager.h"

namespace {
// The manager learns to tile together with the phone windows themselves; until then there is
// no phone window to arrange.
template <class Manager> void tileWith([[maybe_unused]] Manager *manager)
{
    if constexpr (requires { manager->tile(); })
        manager->tile();
}
} // namespace

void ShellCasts::tile()
{
    tileWith(CastWindowManager::shared());
}

void ShellCasts::closeAll()
{
    CastWindowManager::shared()->closeAll();
}

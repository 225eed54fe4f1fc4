#include "ShellCasts.h"

#include "windows/CastWindowManager.h"

void ShellCasts::tile()
{
    CastWindowManager::shared()->tile();
}

void ShellCasts::closeAll()
{
    CastWindowManager *windows = CastWindowManager::shared();
    windows->closeAll();
    // Synchronisation belonged to the account signing out; the next one starts without it.
    windows->setSync(false);
}

#include "ShellCasts.h"

#include "windows/CastWindowManager.h"

void ShellCasts::tile()
{
    CastWindowManager::shared()->tile();
}

void ShellCasts::closeAll()
{
    CastWindowManager::shared()->closeAll();
}

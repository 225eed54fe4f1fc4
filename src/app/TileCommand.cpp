/*
 * Hands the tile command to the shared cast window manager.
 */
#include "DiDurApp.h"

#include "windows/CastWindowManager.h"

void tileCastWindows()
{
    CastWindowManager::shared()->tile();
}

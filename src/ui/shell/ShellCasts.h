#pragma once

// What the shell asks of the phone-window manager: tile the open phone windows, and close them
// all (synchronisation off) before a sign-out.
namespace ShellCasts {

void tile();
void closeAll();

} // namespace ShellCasts

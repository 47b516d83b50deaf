#pragma once

#include <windows.h>

// Waits on the GUI thread for `handle` while the thread's windows keep answering: the messages
// are handled as the program's loop handles them (the toolkit's windows first), and the windows
// the user could act on are disabled meanwhile, as a modal dialog disables its owner (the ones it
// disabled come back afterwards). The program's exit message that arrives meanwhile is kept and
// posted again once the wait ends, so the program's loop still ends. GUI thread only.
void WaitPumping(HANDLE handle);

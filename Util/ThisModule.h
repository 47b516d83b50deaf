#pragma once

#include <windows.h>

// The module (program or DLL) that this code is linked into, found from the address of this
// function: the base library is linked statically into each module, so a window class or a
// resource registered with it belongs to the module that asks. Any thread.
HINSTANCE ThisModule();

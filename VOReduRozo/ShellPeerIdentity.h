#pragma once

#include <windows.h>

#include "Util/ProcessIdentity.h"

// Who owns a window that asks to receive the user's paths. A registration is taken only from the
// same user in the same session (IsSameUserAndSession), so no other account's process is ever
// sent a path. Any thread.
using ShellPeerIdentity = ProcessIdentity;

// Reads the identity of the process that owns `window`. False when the window, its process or
// its token cannot be read.
bool ReadWindowOwnerIdentity(HWND window, ShellPeerIdentity* identity);

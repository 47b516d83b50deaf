#pragma once

#include <windows.h>

#include <string>

#include "Util/ProcessIdentity.h"

// Who owns a window that asks to receive the user's paths. A registration is taken only from the
// same user in the same session (IsSameUserAndSession), so no other account's process is ever
// sent a path. Any thread.
using ShellPeerIdentity = ProcessIdentity;

// Reads the identity of the process that owns `window`. False when the window, its process or
// its token cannot be read.
bool ReadWindowOwnerIdentity(HWND window, ShellPeerIdentity* identity);

// The same for a window that may be a shell extension's: false also when the window belongs to
// this process (its own windows would take link records for requests of their own) or to a
// process that is no shell host (IsShellHostImage).
bool ReadShellPeerIdentity(HWND window, ShellPeerIdentity* identity);

// True for the programs the extension lives in: explorer.exe (in the Windows folder or its
// system32), and system32's regsvr32.exe and verclsid.exe, of the Windows folder
// `windows_folder` (any case).
bool IsShellHostImage(const std::wstring& image_path, const std::wstring& windows_folder);

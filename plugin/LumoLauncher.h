#pragma once

#include <windows.h>

#include <string>

// Starting Lumo, which lies in the plug-in's own folder. The plug-in does not wait for it; a
// Lumo that already runs answers the second start itself (single instance). Any thread.
namespace lumo_jump {

// "<folder of `module`>\Lumo.exe"; empty when the module's full path cannot be read or the
// result would not fit in MAX_PATH.
std::wstring LumoPathBeside(HINSTANCE module);

// Runs `path` with the command line "\"<path>\"", the caller's environment and current folder.
// False (and logged) when the process cannot be started.
bool StartLumo(const std::wstring& path);

}  // namespace lumo_jump

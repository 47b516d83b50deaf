#pragma once

#include <windows.h>

#include <string>

// The folder a loaded module (a program or a library) was loaded from, with a trailing '\';
// null names the running program. Empty when the system cannot say. Libraries and helper
// programs that ship beside a module are loaded from here by absolute path. Any thread.
std::wstring ModuleFolder(HMODULE module);

// The folder of the running program (Lumo.exe, or a test program): ModuleFolder(nullptr).
std::wstring RunningProgramFolder();

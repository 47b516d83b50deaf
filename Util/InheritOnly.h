#pragma once

#include <windows.h>

#include <string>

// Starts a program that inherits exactly one handle of this process: `output`, which becomes
// its standard output and error. A plain CreateProcess with inheritance on hands the child every
// inheritable handle the process holds at that moment (another thread's pipes, sockets, files),
// which keeps them open as long as the child lives and lets it use them. The handle must be
// inheritable. Any thread; the caller owns the handles in `started`.
bool StartInheritingOnly(const std::wstring& program, std::wstring* command_line, HANDLE output, DWORD flags,
                         PROCESS_INFORMATION* started);

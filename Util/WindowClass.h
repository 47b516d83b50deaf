#pragma once

#include <windows.h>

// Window classes of the module this code is linked into (ThisModule()). Call on the thread
// that makes the windows.

// Registers the class once: later calls succeed, as does a class this module already has.
// False when it cannot be registered.
bool RegisterModuleWindowClass(const wchar_t* class_name, WNDPROC procedure, HCURSOR cursor = nullptr);

// A message-only window of the class (registered here with DefWindowProcW when needed) that
// carries `user_data` (GWLP_USERDATA) and runs `procedure` from then on: the window through
// which a worker thread hands results to the thread that made it. Null on failure.
HWND CreateMessageWindow(const wchar_t* class_name, WNDPROC procedure, void* user_data);

#pragma once

#include <windows.h>

// Opening the user-interface privilege filter (UIPI) for messages that come from other
// processes, which may run at another integrity level: the shell extension's registration
// message 0x464 to the engine's window, WM_COPYDATA to the extension's window, the skin
// manager's registered message. The filter functions are bound at run time from the system's
// user32.dll, so the program still starts where they do not exist. Any thread.

// Lets `message` through to `window`, or to every window of the process when `window` is null.
// Returns the filter's extended status (MSGFLTINFO_*) for the window form, 0 for the process
// form, -1 when the function is missing or fails; a failure is reported as
// "ChangeWindowMessageFilter%s failed with %lu" (suffix "Ex" for the window form).
int AllowWindowMessage(HWND window, UINT message);

// Adds (`add` > 0) or removes the registered message "HALVIXDSkinCreated" for the whole
// process. The filter function's result, 0 when it is not available.
BOOL ChangeSkinMessageFilter(int add);

// Where AllowWindowMessage reports failures: the log (module 24) unless a test or the shell
// extension points it elsewhere. Null restores the log.
using MessageFilterFailureReporter = void (*)(const wchar_t* line);
void SetMessageFilterFailureReporter(MessageFilterFailureReporter reporter);

// The filter functions AllowWindowMessage calls. Tests put stand-ins in; a null member stands
// for a function the system lacks. A null `functions` binds them from user32.dll again. Called
// by tests on their main thread only.
struct MessageFilterFunctions {
  BOOL(WINAPI* change)(UINT message, DWORD action);
  BOOL(WINAPI* change_ex)(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT status);
};
void SetMessageFilterFunctionsForTesting(const MessageFilterFunctions* functions);

#pragma once

#include <windows.h>

// The message boxes of the platform services go through ShowMessageBox, so a test can see what
// would be shown instead of blocking on a modal box. Any thread; the handler is process-wide.

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

using MessageBoxHandler = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// Routes ShowMessageBox to `handler` (null: back to MessageBoxW); returns the previous handler.
MessageBoxHandler SetMessageBoxHandlerForTesting(MessageBoxHandler handler);

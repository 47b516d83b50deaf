#pragma once

#include <windows.h>

#include <string>

#include "services/safeedit/SafeEditInterfaces.h"

// Loads the secure password edit, creates it on a window with the look the windows share, and
// unloads it again. GUI thread.

// One per window that shows the edit.
struct SafeEditHolder {
  HMODULE module = nullptr;
  IZRSafeEdit* edit = nullptr;
};

extern const wchar_t kSafeEditFileName[];  // "ZRSafeEdit.dat"

// The module's path: the program's folder and the file name. The edit is loaded only from
// there, by absolute path.
std::wstring SafeEditModulePath();

// Loads the module into the holder, gets the edit, creates it over `rect` (the parent's client
// coordinates) and starts it: 1 on success. Each failing step shows its numbered message box
// on the parent ("安全控件创建失败[n]。", caption "提示") and returns 0, leaving what was made in
// the holder for ReleaseSafeEdit.
int CreateSafeEdit(SafeEditHolder* holder, const RECT& rect, HWND parent);
// The same from a given module file (tests).
int CreateSafeEditFromModule(const std::wstring& module_path, SafeEditHolder* holder, const RECT& rect, HWND parent);

// Detaches and releases the edit, unloads the module, and empties the holder.
void ReleaseSafeEdit(SafeEditHolder* holder);

// The creation record for `rect` on `parent`.
ZRSafeEditCreateInfo BuildSafeEditCreateInfo(const RECT& rect, HWND parent);

#include "Util/WindowClass.h"

#include "Util/ThisModule.h"

bool RegisterModuleWindowClass(const wchar_t* class_name, WNDPROC procedure, HCURSOR cursor) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(ThisModule(), class_name, &existing)) return true;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = ThisModule();
  wc.hCursor = cursor;
  wc.lpszClassName = class_name;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateMessageWindow(const wchar_t* class_name, WNDPROC procedure, void* user_data) {
  if (!RegisterModuleWindowClass(class_name, DefWindowProcW)) return nullptr;
  HWND window = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
  if (!window) return nullptr;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(user_data));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
  return window;
}

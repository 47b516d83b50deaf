// The tests' probe of the context-menu registration, built as menuprobe\Lumo.exe so that the
// extension agrees to load into it (it lives only in Explorer, the system's registration
// programs and Lumo). For files ("*") and for folders ("Directory") it reads the class that
// our handler entry names, makes it through COM as Explorer would and asks it for its menu.
//
//   Lumo.exe
//
// Exit code: 0 both entries made our menu; 2 an entry is missing or names no class; 3 COM
// could not make the class; 4 the object made no "Lumo" item.

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>

namespace {

int Probe(const wchar_t* handler_key) {
  wchar_t text[64] = {};
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_CLASSES_ROOT, handler_key, nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
    std::printf("no entry\n");
    return 2;
  }
  CLSID clsid = {};
  if (FAILED(CLSIDFromString(text, &clsid))) {
    std::printf("no class id\n");
    return 2;
  }
  IContextMenu* menu = nullptr;
  const HRESULT made =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu, reinterpret_cast<void**>(&menu));
  if (FAILED(made)) {
    std::printf("not made: 0x%08lx\n", static_cast<unsigned long>(made));
    return 3;
  }
  HMENU popup = CreatePopupMenu();
  const HRESULT items = menu->QueryContextMenu(popup, 0, 1, 100, CMF_NORMAL);
  wchar_t name[32] = {};
  GetMenuStringW(popup, 1, name, 32, MF_BYPOSITION);
  DestroyMenu(popup);
  menu->Release();
  if (HRESULT_CODE(items) != 3 || lstrcmpW(name, L"Lumo") != 0) {
    std::printf("not our menu\n");
    return 4;
  }
  return 0;
}

}  // namespace

int wmain() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = Probe(L"*\\shellex\\ContextMenuHandlers\\Lumo");
  if (result == 0) result = Probe(L"Directory\\shellex\\ContextMenuHandlers\\Lumo");
  std::fflush(stdout);
  // The extension's link threads are still running: end without waiting for them.
  ExitProcess(static_cast<UINT>(result));
}

/*
 * Loads the secure edit module from the program's folder by absolute path, takes the edit object
 * from its ZREGetModule export, creates it over a rectangle with a fixed look and starts it. The
 * holder is the shared state: each step stores into it before the next check. A failing step shows
 * its numbered box and returns 0, and ReleaseSafeEdit undoes whatever the holder still has.
 */
#include "services/safeedit/SafeEditLoader.h"

#include <cstring>

#include "Util/MessageBoxSeam.h"
#include "Util/ProgramFolder.h"

const wchar_t kSafeEditFileName[] = L"ZRSafeEdit.dat";

namespace {

// Indexed by step, 1 to 5; entry 0 is never shown.
const wchar_t* const kFailureTexts[] = {
    L"",
    L"安全控件创建失败[1]。",
    L"安全控件创建失败[2]。",
    L"安全控件创建失败[3]。",
    L"安全控件创建失败[4]。",
    L"安全控件创建失败[5]。",
};

int Fail(HWND parent, int step) {
  ShowMessageBox(parent, kFailureTexts[step], L"提示", MB_ICONINFORMATION);
  return 0;
}

// GetModuleHandleW only finds a module already loaded; otherwise the field stays null.
FARPROC SystemProc(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  return handle ? GetProcAddress(handle, name) : nullptr;
}

}  // namespace

std::wstring SafeEditModulePath() {
  const std::wstring folder = RunningProgramFolder();
  return folder.empty() ? std::wstring() : folder + kSafeEditFileName;
}

ZRSafeEditCreateInfo BuildSafeEditCreateInfo(const RECT& rect, HWND parent) {
  ZRSafeEditCreateInfo info;
  // Zeroing first leaves every font field not set below, and any padding, at 0.
  std::memset(&info, 0, sizeof(info));
  info.parent = parent;
  info.load_library_a = SystemProc(L"kernel32.dll", "LoadLibraryA");
  info.send_message_a = SystemProc(L"user32.dll", "SendMessageA");
  info.left = rect.left;
  info.top = rect.top;
  // RECT {20, 30, 220, 56} gives width 200 and height 26.
  info.width = rect.right - rect.left;
  info.height = rect.bottom - rect.top;
  info.password_char = L'*';
  info.frame_colour = 0xD8E9EC;
  info.back_colour = 0xFFFFFF;
  info.font.lfHeight = 12;
  info.font.lfWeight = FW_NORMAL;
  info.font.lfCharSet = GB2312_CHARSET;
  info.font.lfOutPrecision = OUT_RASTER_PRECIS;  // 6
  lstrcpynW(info.font.lfFaceName, L"宋体", LF_FACESIZE);
  return info;
}

int CreateSafeEdit(SafeEditHolder* holder, const RECT& rect, HWND parent) {
  return CreateSafeEditFromModule(SafeEditModulePath(), holder, rect, parent);
}

int CreateSafeEditFromModule(const std::wstring& module_path, SafeEditHolder* holder, const RECT& rect, HWND parent) {
  // An absolute path only: the module is never looked for in the current or a search folder.
  holder->module = module_path.empty() ? nullptr
                                       : LoadLibraryExW(module_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!holder->module) return Fail(parent, 1);
  const auto get_module =
      reinterpret_cast<ZREGetModuleFn>(reinterpret_cast<void*>(GetProcAddress(holder->module, "ZREGetModule")));
  if (!get_module) return Fail(parent, 2);
  // Success is judged by the edit pointer, not by the return value.
  get_module(&holder->edit);
  if (!holder->edit) return Fail(parent, 3);
  const ZRSafeEditCreateInfo info = BuildSafeEditCreateInfo(rect, parent);
  if (holder->edit->Create(&info) != 0) return Fail(parent, 4);
  if (holder->edit->Start() != 0) return Fail(parent, 5);
  return 1;
}

// Detach and Release run before FreeLibrary, which unloads the code they run in; nulling each
// field makes a second call do nothing.
void ReleaseSafeEdit(SafeEditHolder* holder) {
  if (holder->edit) {
    holder->edit->Detach(0);
    holder->edit->Release();
    holder->edit = nullptr;
  }
  if (holder->module) {
    FreeLibrary(holder->module);
    holder->module = nullptr;
  }
}

/*
 * Finds and creates the login control. It tries the control's ProgID in a host window first; if
 * that fails, it falls back to the control's DLL under the Common Files folder, picked by the
 * sign-on component's version in the registry. In the fallback, the DLL is loaded directly and its
 * class factory makes the control, which is then attached to an empty host window. Every failure
 * path destroys the window it made, so a caller gets either a window with one control reference or
 * nothing.
 */
#include "services/sso/LoginControlSource.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>

#include "Util/ComPtr.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/SuiteRegistry.h"
#include "services/sso/ControlHostWindow.h"

namespace KTSSO {
namespace {

// Read under HKEY_LOCAL_MACHINE by ReadSignOnComponentVersion.
const wchar_t kSignOnComponentKey[] = L"SOFTWARE\\Morvane\\DIVER";
// 259 characters leaves room for the terminator within MAX_PATH (260).
const size_t kMaxPathCharacters = MAX_PATH - 1;

std::wstring Capped(std::wstring path) {
  if (path.size() > kMaxPathCharacters) path.resize(kMaxPathCharacters);
  return path;
}

class CHostedLoginControlSource : public ILoginControlSource {
 public:
  // Tries the ProgID first. The file route runs only when no ProgID window could be made.
  int CreateControl(HWND parent, HWND* host, ILoginControl** control) override {
    *host = nullptr;
    *control = nullptr;
    HWND window = CreateControlHostWindow(parent, kLoginControlProgId);
    if (window) {
      // The window exists but its control lacks ILoginControl, or gave back null; that is failure
      // 5, not a fallback to the file.
      if (FAILED(GetHostedControl(window, IID_ILoginControl, reinterpret_cast<void**>(control))) || !*control) {
        DestroyWindow(window);
        return kLoginControlNoInterface;
      }
      *host = window;
      return kLoginControlCreated;
    }
    // An empty host window is made first, so kLoginControlNoHostWindow is reported before any file
    // lookup.
    window = CreateControlHostWindow(parent, nullptr);
    if (!window) return kLoginControlNoHostWindow;
    std::wstring path;
    if (!FindLoginControlFile(&path)) {
      DestroyWindow(window);
      return kLoginControlFileNotFound;
    }
    utils::TComPtr<ILoginControl> made;
    if (FAILED(CreateLoginControlFromFile(path, made.Receive())) || !made) {
      DestroyWindow(window);
      return kLoginControlNotInFile;
    }
    if (FAILED(AttachControlToHost(window, made.get()))) {
      DestroyWindow(window);
      return kLoginControlAttachFailed;
    }
    *host = window;
    *control = made.Detach();
    return kLoginControlCreated;
  }
};

}  // namespace

// A function-local static, so one source lives for the whole program. The protected destructor
// keeps callers from deleting it through the interface.
ILoginControlSource* HostedLoginControlSource() {
  static CHostedLoginControlSource source;
  return &source;
}

bool LocateLoginControlFile(const std::wstring& version, const std::wstring& common_files, std::wstring* path) {
  std::wstring folder = common_files;
  // Only one trailing separator is dropped. For "C:\X\", the paths are built from "C:\X"; "C:\X\\"
  // would keep one separator.
  if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  if (folder.empty()) return false;
  if (!version.empty()) {
    const std::wstring versioned =
        Capped(folder + L"\\Morvane\\DIVER\\" + version + L"\\Bin\\" + kLoginControlFileName);
    if (RegularFileExists(FilePath(versioned))) {
      *path = versioned;
      return true;
    }
  }
  const std::wstring plain = Capped(folder + L"\\Morvane\\DIVER\\Bin\\" + kLoginControlFileName);
  if (!RegularFileExists(FilePath(plain))) return false;
  *path = plain;
  return true;
}

// The buffer is MAX_PATH bytes, not characters, so a value needs at least 7 bytes and at most 260
// bytes to be accepted.
std::wstring ReadSignOnComponentVersion() {
  uint8_t buffer[MAX_PATH] = {};
  size_t read = 0;
  DWORD type = REG_NONE;
  if (!ReadHKLMValue(kSignOnComponentKey, L"Version", buffer, sizeof(buffer), &read, &type)) return std::wstring();
  if (type != REG_SZ || read < 7) return std::wstring();
  std::wstring version(reinterpret_cast<const wchar_t*>(buffer), read / sizeof(wchar_t));
  const size_t end = version.find(L'\0');
  if (end != std::wstring::npos) version.resize(end);
  return version;
}

bool FindLoginControlFile(std::wstring* path) {
  wchar_t common[MAX_PATH] = {};
  // SHGFP_TYPE_CURRENT asks for the folder's present location rather than its default one.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, common))) {
    return false;
  }
  return LocateLoginControlFile(ReadSignOnComponentVersion(), common, path);
}

HRESULT CreateLoginControlFromFile(const std::wstring& path, ILoginControl** control) {
  if (!control) return E_POINTER;
  *control = nullptr;
  // The path is absolute: the control is never looked for in the current or a search folder.
  HMODULE module = GetModuleHandleW(path.c_str());
  // Reuses a module that is already loaded. Otherwise CoLoadLibrary loads the file with auto-free
  // set.
  if (!module) module = CoLoadLibrary(const_cast<LPOLESTR>(path.c_str()), TRUE);
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  const auto get_class_object =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  // A DLL without DllGetClassObject is not a COM server and gives CO_E_ERRORINDLL.
  if (!get_class_object) return CO_E_ERRORINDLL;
  utils::TComPtr<IClassFactory> factory;
  HRESULT hr = get_class_object(CLSID_KORVACtrl, IID_IClassFactory, reinterpret_cast<void**>(factory.Receive()));
  if (FAILED(hr)) return hr;
  if (!factory) return E_FAIL;
  hr = factory->CreateInstance(nullptr, IID_ILoginControl, reinterpret_cast<void**>(control));
  // A factory that reports success but gives no object is turned into E_FAIL, so callers can rely
  // on a non-null control whenever the result is a success.
  if (SUCCEEDED(hr) && !*control) return E_FAIL;
  return hr;
}

}  // namespace KTSSO

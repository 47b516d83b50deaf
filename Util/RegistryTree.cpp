#include "Util/RegistryTree.h"

#include <vector>

#include "Util/ScopedWinHandle.h"
#include "Util/SystemLibrary.h"

namespace {

using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// RegDeleteKeyExW picks the view; systems without it have only one view.
LONG DeleteOneKey(HKEY parent, const std::wstring& name, REGSAM view) {
  static CSystemLibrary advapi32(L"advapi32.dll");
  static const auto delete_key_ex = advapi32.Bind<RegDeleteKeyExFn>("RegDeleteKeyExW");
  if (delete_key_ex != nullptr) return delete_key_ex(parent, name.c_str(), view, 0);
  return RegDeleteKeyW(parent, name.c_str());
}

bool KeyExists(HKEY root, const std::wstring& subkey, REGSAM view) {
  ScopedRegKey key;
  return RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | view, key.receive()) == ERROR_SUCCESS;
}

void DeleteChildren(HKEY root, const std::wstring& subkey, REGSAM view) {
  std::vector<std::wstring> children;
  {
    ScopedRegKey key;
    if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | view, key.receive()) != ERROR_SUCCESS) return;
    // Key names are at most 255 characters.
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
      DWORD length = 256;
      if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      children.emplace_back(name, length);
    }
  }
  for (const std::wstring& child : children) {
    const std::wstring path = subkey + L"\\" + child;
    DeleteChildren(root, path, view);
    DeleteOneKey(root, path, view);
  }
}

}  // namespace

bool DeleteRegistryTree(HKEY root, const std::wstring& subkey, REGSAM view) {
  if (subkey.empty()) return false;  // never the root itself
  DeleteChildren(root, subkey, view);
  DeleteOneKey(root, subkey, view);
  return !KeyExists(root, subkey, view);
}

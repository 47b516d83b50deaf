#include "framework/PluginLoader.h"

#include <cwchar>

CPluginLoader::CPluginLoader(std::wstring install_dir, LoadLibraryFn load, FreeLibraryFn free)
    : install_dir_(std::move(install_dir)), load_(load), free_(free) {}

bool CPluginLoader::IsPlainFileName(const wchar_t* name) {
  if (!name || !*name) return false;
  const size_t length = wcslen(name);
  if (length >= MAX_PATH) return false;
  if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) return false;
  for (const wchar_t* p = name; *p; ++p) {
    if (*p < 0x20 || wcschr(L"\\/:*?\"<>|", *p)) return false;
  }
  return true;
}

bool CPluginLoader::IsAbsoluteFolder(const std::wstring& folder) {
  if (folder.size() >= 3 && iswalpha(folder[0]) && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) {
    return true;
  }
  return folder.size() >= 3 && folder[0] == L'\\' && folder[1] == L'\\' && folder[2] != L'\\';
}

std::wstring CPluginLoader::JoinPath(const std::wstring& folder, const wchar_t* name) {
  std::wstring path = folder;
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  path += L'\\';
  path += name;
  return path;
}

std::wstring CPluginLoader::Key(const wchar_t* name) {
  std::wstring key = name;
  if (!key.empty()) CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
  return key;
}

HMODULE CPluginLoader::LoadByFullPath(const wchar_t* full_path) {
  // The library's own dependencies are looked for beside it first.
  return LoadLibraryExW(full_path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void CPluginLoader::FreeByHandle(HMODULE module) {
  if (module) FreeLibrary(module);
}

bool CPluginLoader::LibraryAgreesToUnload(HMODULE module) {
  if (!module) return true;
  typedef HRESULT(STDAPICALLTYPE * CanUnloadNowFn)();
  auto can_unload = reinterpret_cast<CanUnloadNowFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  return can_unload && can_unload() == S_OK;
}

HMODULE CPluginLoader::Load(const wchar_t* name) {
  if (!IsPlainFileName(name) || !IsAbsoluteFolder(install_dir_)) return nullptr;
  const std::wstring key = Key(name);
  auto it = loaded_.find(key);
  if (it != loaded_.end()) return it->second;
  HMODULE module = load_(JoinPath(install_dir_, name).c_str());
  if (module) loaded_[key] = module;
  return module;
}

bool CPluginLoader::IsLoaded(const wchar_t* name) const {
  return name && loaded_.count(Key(name)) != 0;
}

bool CPluginLoader::Unload(const wchar_t* name) {
  if (!name) return false;
  auto it = loaded_.find(Key(name));
  if (it == loaded_.end()) return false;
  if (!LibraryAgreesToUnload(it->second)) return false;
  free_(it->second);
  loaded_.erase(it);
  return true;
}

int CPluginLoader::LoadPluginService(void* context, void* param) {
  auto* loader = static_cast<CPluginLoader*>(context);
  return loader && loader->Load(static_cast<const wchar_t*>(param)) ? 0 : -1;
}

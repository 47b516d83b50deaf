#include "Util/SystemLibrary.h"

std::wstring SystemFolderFile(const wchar_t* file_name) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  std::wstring path(folder, length);
  if (path.back() != L'\\') path += L'\\';
  return path + file_name;
}

CSystemLibrary::CSystemLibrary(const wchar_t* file_name) {
  const std::wstring path = SystemFolderFile(file_name);
  if (!path.empty()) module_ = LoadLibraryW(path.c_str());
}

CSystemLibrary::~CSystemLibrary() {
  if (module_ != nullptr) FreeLibrary(module_);
}

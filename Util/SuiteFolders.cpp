#include "Util/SuiteFolders.h"

#include <windows.h>

#include <cstring>

#include "Util/EnvironmentText.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/ScopedWinHandle.h"

namespace {

bool ExpandEnvironment(const wchar_t* text, std::wstring* expanded) {
  // An unset variable stays as written; such a path is no folder of ours.
  return ExpandEnvironmentText(text, expanded) && expanded->find(L'%') == std::wstring::npos;
}

}  // namespace

bool CreateDirectoryChain(const std::wstring& path) {
  if (path.size() < 3 || !IsDriveLetterPath(path) || !FilePath::IsSeparator(path[2])) return false;
  return CreateDirectoryTree(FilePath(path));
}

bool GetCommonAppDataDir(std::wstring* dir) {
  static const wchar_t* const kCandidates[] = {
      L"%ALLUSERSPROFILE%\\Application Data\\Morvane\\Halvix\\",
      L"%ALLUSERSPROFILE%\\Morvane\\Halvix\\",
  };
  for (const wchar_t* candidate : kCandidates) {
    std::wstring expanded;
    if (ExpandEnvironment(candidate, &expanded) && CreateDirectoryChain(expanded)) {
      *dir = expanded;
      return true;
    }
  }
  dir->clear();
  return false;
}

bool GetCommonAppDataDir(wchar_t* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return false;
  out[0] = L'\0';
  std::wstring dir;
  if (!GetCommonAppDataDir(&dir) || dir.size() >= capacity) return false;
  std::memcpy(out, dir.c_str(), (dir.size() + 1) * sizeof(wchar_t));
  return true;
}

bool FileExists(const std::wstring& path) {
  ScopedKernelHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  return file.valid();
}

#include "VOReduRozo/syncfolder/RecycleOrHold.h"

#include <windows.h>
#include <shlobj.h>

#include "Util/FileUtil.h"
#include "Util/ScopedWinHandle.h"
#include "Util/StringUtil.h"

namespace {

RecycleCall g_recycle = &RecyclePath;

// The candidates "name.ext", "name (2).ext", ... tried before a holding folder counts as full.
constexpr unsigned kLastHeldNumber = 9999;

std::wstring HeldName(const std::wstring& folder, const std::wstring& name, unsigned n) {
  if (n == 1) return FilePath(folder).Append(name).value();
  const std::wstring extension = FilePath(name).Extension();
  const std::wstring stem = name.substr(0, name.size() - extension.size());
  return FilePath(folder).Append(stem + L" (" + std::to_wstring(n) + L")" + extension).value();
}

bool NameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// How many names the file at `path` has; 0 when it cannot be asked.
DWORD LinkCount(const std::wstring& path) {
  ScopedKernelHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      0, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return 0;
  return info.nNumberOfLinks;
}

// Gives the file at `path` a second name in `folder`; false when the folder's volume takes no
// link (another volume, or a file system without links).
bool LinkInto(const std::wstring& path, const std::wstring& folder, std::wstring* held) {
  if (!CreateDirectoryTree(FilePath(folder))) return false;
  const std::wstring name = FilePath(path).BaseName().value();
  for (unsigned n = 1; n <= kLastHeldNumber; ++n) {
    const std::wstring candidate = HeldName(folder, name, n);
    if (CreateHardLinkW(candidate.c_str(), path.c_str(), nullptr)) {
      *held = candidate;
      return true;
    }
    if (!NameTaken(GetLastError()) && !PathExists(FilePath(candidate))) return false;
  }
  return false;
}

// Moves the file into `folder` (copied across volumes), never over another file.
bool MoveInto(const std::wstring& path, const std::wstring& folder, std::wstring* held) {
  if (!CreateDirectoryTree(FilePath(folder))) return false;
  const std::wstring name = FilePath(path).BaseName().value();
  for (unsigned n = 1; n <= kLastHeldNumber; ++n) {
    const std::wstring candidate = HeldName(folder, name, n);
    if (MoveFileExW(path.c_str(), candidate.c_str(), MOVEFILE_COPY_ALLOWED)) {
      *held = candidate;
      return true;
    }
    if (!NameTaken(GetLastError()) && !PathExists(FilePath(candidate))) return false;
  }
  return false;
}

bool IsGoneFromDisk(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

std::vector<std::wstring> HoldingFoldersFor(const std::wstring& sync_root) {
  std::vector<std::wstring> folders;
  const FilePath root = FilePath(sync_root).StripTrailingSeparators();
  const FilePath parent = root.DirName();
  if (!root.empty() && parent != root && parent.value() != FilePath::kCurrentDirectory) {
    folders.push_back(parent.Append(kHoldingFolderName).value());
  }
  wchar_t local[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local)) && local[0]) {
    folders.push_back(FilePath(local).Append(L"Lumo").Append(kHoldingFolderName).value());
  }
  return folders;
}

PutAwayResult RecycleOrHold(const std::wstring& path, const std::vector<std::wstring>& holding_folders) {
  PutAwayResult result;
  if (IsGoneFromDisk(path)) {
    result.where = PutAway::kNothingThere;
    return result;
  }
  std::wstring link;
  for (const std::wstring& folder : holding_folders) {
    if (LinkInto(path, folder, &link)) break;
  }
  // The holding folder stays only while it holds something.
  const auto let_go = [&link] {
    DeleteFileW(link.c_str());
    RemoveDirectoryW(FilePath(link).DirName().value().c_str());
  };
  if (link.empty()) {
    // No second name anywhere: whether the bin would hold the file cannot be seen afterwards.
    for (const std::wstring& folder : holding_folders) {
      if (MoveInto(path, folder, &result.held)) {
        result.where = PutAway::kHoldingFolder;
        return result;
      }
    }
    return result;  // kStayed
  }
  const DWORD names_before = LinkCount(link);
  g_recycle(FilePath(path));
  if (!IsGoneFromDisk(path)) {
    let_go();
    return result;  // kStayed
  }
  // Moved into the bin, the file keeps both names; deleted for good, it lost the one it had here.
  const DWORD names_after = LinkCount(link);
  if (names_before != 0 && names_after >= names_before) {
    let_go();
    result.where = PutAway::kRecycleBin;
    return result;
  }
  result.where = PutAway::kHoldingFolder;
  result.held = link;
  return result;
}

void SetRecycleCallForTesting(RecycleCall call) { g_recycle = call != nullptr ? call : &RecyclePath; }

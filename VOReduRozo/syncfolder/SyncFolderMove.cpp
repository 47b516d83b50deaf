#include "VOReduRozo/syncfolder/SyncFolderMove.h"

#include <unordered_map>

#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/FolderListing.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"

namespace {

bool SameDrive(const std::wstring& a, const std::wstring& b) {
  return a.size() >= 2 && b.size() >= 2 && a[1] == L':' && b[1] == L':' && towupper(a[0]) == towupper(b[0]);
}

bool IsCacheFolder(const FolderEntry& entry) {
  return entry.isDirectory && EqualsIgnoreCase(entry.name, kSyncCacheFolderName) == 0;
}

// Copies the tree `from` into the new folder `to`; false at the first entry that cannot be read
// or written, with `*error` set. `*made` tells whether `to` was made here.
bool CopyTree(const std::wstring& from, const std::wstring& to, bool top, DWORD* error, bool* made) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(from, &entries)) {
    *error = GetLastError();
    return false;
  }
  if (!CreateDirectoryW(to.c_str(), nullptr)) {
    *error = GetLastError();
    return false;
  }
  if (made) *made = true;
  for (const FolderEntry& e : entries) {
    if (top && IsCacheFolder(e)) continue;
    const std::wstring source = from + L"\\" + e.name, target = to + L"\\" + e.name;
    if (e.isDirectory) {
      if (!CopyTree(source, target, false, error, nullptr)) return false;
    } else if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
      *error = GetLastError();
      return false;
    }
  }
  return true;
}

// True when every entry of `from` is at `to` with the same kind and size: the copy is whole, and
// nothing came into the old folder while it was made.
bool CopyIsWhole(const std::wstring& from, const std::wstring& to, bool top) {
  std::vector<FolderEntry> source, target;
  if (!ListFolder(from, &source) || !ListFolder(to, &target)) return false;
  std::unordered_map<std::wstring, const FolderEntry*> copies;
  for (const FolderEntry& t : target) copies[t.name] = &t;
  for (const FolderEntry& e : source) {
    if (top && IsCacheFolder(e)) continue;
    const auto found = copies.find(e.name);
    if (found == copies.end() || found->second->isDirectory != e.isDirectory) return false;
    const FolderEntry* copy = found->second;
    if (e.isDirectory ? !CopyIsWhole(from + L"\\" + e.name, to + L"\\" + e.name, false) : copy->size != e.size) {
      return false;
    }
  }
  return true;
}

// Deletes the tree `folder` as far as it goes; the files that would not go are added to
// `leftovers` (their folders stay too).
void DeleteTree(const std::wstring& folder, std::vector<std::wstring>* leftovers) {
  std::vector<FolderEntry> entries;
  ListFolder(folder, &entries);
  for (const FolderEntry& e : entries) {
    const std::wstring path = folder + L"\\" + e.name;
    if (e.isDirectory) {
      DeleteTree(path, leftovers);
      continue;
    }
    if (e.attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), e.attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!DeleteFileW(path.c_str()) && leftovers) leftovers->push_back(path);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

SyncFolderMoveOutcome MoveSyncFolder(const std::wstring& from, const std::wstring& to) {
  SyncFolderMoveOutcome outcome;
  if (!DirectoryExists(FilePath(from)) || PathExists(FilePath(to)) || FilePath(from).IsParent(FilePath(to))) {
    outcome.error = ERROR_INVALID_PARAMETER;
    return outcome;
  }
  const FilePath parent = FilePath(to).DirName();
  if (!DirectoryExists(parent) && !CreateDirectoryTree(parent)) {
    outcome.error = GetLastError();
    return outcome;
  }
  // On one volume a rename moves everything at once, or nothing. Windows refuses it while a file
  // inside is open; the copy below then moves what it can.
  if (SameDrive(from, to) && MoveFileExW(from.c_str(), to.c_str(), 0)) {
    outcome.result = SyncFolderMoveResult::kMoved;
    return outcome;
  }
  bool made = false;
  if (!CopyTree(from, to, true, &outcome.error, &made) || !CopyIsWhole(from, to, true)) {
    if (outcome.error == 0) outcome.error = ERROR_FILE_CORRUPT;
    if (made) DeleteTree(to, nullptr);  // only our own partial copy
    return outcome;
  }
  DeleteTree(from, &outcome.leftovers);
  outcome.result =
      outcome.leftovers.empty() ? SyncFolderMoveResult::kMoved : SyncFolderMoveResult::kMovedWithLeftovers;
  return outcome;
}

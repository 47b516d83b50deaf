/*
 * Works out the hidden cache folder beneath a sync root and makes it, picks the folder downloads
 * land in, names cache files, empties the folder and tests whether a path lies in it.
 * DownloadCacheFolderFor ties the others together: it makes the sync root's cache folder first,
 * then keeps it only when FolderSurvivesNarrowPaths passes. Otherwise it tries a folder under the
 * app data folder.
 */
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"

#include <windows.h>

#include <vector>

#include "Util/CodePage.h"
#include "Util/Digest.h"
#include "Util/FileHash.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/FolderListing.h"

std::wstring SyncCacheFolderOf(const std::wstring& sync_root) {
  return FilePath(sync_root).Append(kSyncCacheFolderName).value();
}

bool EnsureSyncCacheFolder(const std::wstring& cache_folder) {
  const FilePath folder(cache_folder);
  if (DirectoryExists(folder)) return true;
  // A failed create still counts when another caller made the folder in between, so the folder is
  // there and is a directory.
  if (!CreateDirectoryW(cache_folder.c_str(), nullptr) &&
      !(GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(folder))) {
    return false;
  }
  // The attributes are replaced by HIDDEN alone. The result is not checked, so a folder that
  // cannot be hidden is still used.
  SetFileAttributesW(cache_folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
  return true;
}

bool FolderSurvivesNarrowPaths(const std::wstring& folder) {
  // Converting to the ANSI code page and back gives a different string when a character has no
  // narrow form, so equality means the long path reaches the engines whole.
  if (MultiByteToWide(WideToMultiByte(folder, CP_ACP), CP_ACP) == folder) return true;
  std::wstring short_form(MAX_PATH, L'\0');
  // On success the return is the length without the terminator. When the buffer is too small it is
  // the size needed, so n >= MAX_PATH means the short form does not fit.
  const DWORD n = GetShortPathNameW(folder.c_str(), &short_form[0], MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  short_form.resize(n);
  // A volume without 8.3 names gives back the long form here, which fails the same test again.
  return MultiByteToWide(WideToMultiByte(short_form, CP_ACP), CP_ACP) == short_form;
}

std::wstring DownloadCacheFolderFor(const std::wstring& sync_root, const std::wstring& app_data) {
  const std::wstring cache = SyncCacheFolderOf(sync_root);
  if (!EnsureSyncCacheFolder(cache)) return std::wstring();
  // With no app data folder there is no other place, so the cache folder is returned even when it
  // fails the test.
  if (FolderSurvivesNarrowPaths(cache) || app_data.empty()) return cache;
  const std::wstring own = FilePath(app_data).Append(kDownloadCacheFolderName).value();
  // A folder left from an earlier call makes the create fail and is accepted. This folder is not
  // hidden.
  if ((CreateDirectoryW(own.c_str(), nullptr) || DirectoryExists(FilePath(own))) && FolderSurvivesNarrowPaths(own)) {
    return own;
  }
  return cache;
}

std::wstring SyncCacheNameFor(const std::wstring& cache_folder, const std::wstring& local_path) {
  const std::wstring name = FilePath(local_path).BaseName().value();
  uint8_t md5[kMd5DigestSize];
  // Only the base name is hashed, as UTF-16 bytes. Two files with the same name in different
  // folders get the same cache name.
  ComputeMd5(name.data(), name.size() * sizeof(wchar_t), md5);
  std::wstring path = FilePath(cache_folder).Append(BytesToHexW(md5, sizeof(md5))).value();
  if (path.size() > 256) path.resize(255);
  return path;
}

size_t EmptySyncCacheFolder(const std::wstring& cache_folder) {
  std::vector<FolderEntry> entries;
  // A folder that cannot be listed counts as nothing deleted.
  if (!ListFolder(cache_folder, &entries)) return 0;
  size_t deleted = 0;
  for (const FolderEntry& entry : entries) {
    // Subfolders and what they hold are left in place.
    if (entry.isDirectory) continue;
    if (DeleteFileW(FilePath(cache_folder).Append(entry.name).value().c_str())) ++deleted;
  }
  return deleted;
}

bool IsInsideSyncCacheFolder(const std::wstring& cache_folder, const std::wstring& path) {
  const FilePath folder = FilePath(cache_folder).NormalizeSeparators();
  const FilePath candidate = FilePath(path).NormalizeSeparators();
  for (const std::wstring& part : candidate.GetComponents()) {
    // Any "." or ".." is refused before the prefix test. Otherwise "cache\..\x" would pass it
    // component by component.
    if (part == L"." || part == L"..") return false;
  }
  return folder.IsParent(candidate);
}

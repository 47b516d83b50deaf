#pragma once

#include <cstddef>
#include <string>

// The hidden folder ".Lumo.Cache" inside the sync folder, where uploads are copied from and
// downloads land before they go into place, and the names of the files in it. Pure path work
// except EnsureSyncCacheFolder. Any thread.

inline constexpr wchar_t kSyncCacheFolderName[] = L".Lumo.Cache";

// <sync folder>\.Lumo.Cache
std::wstring SyncCacheFolderOf(const std::wstring& sync_root);

// Creates the cache folder when it is missing and hides it (an existing folder's attributes
// are left alone). False when it cannot be made. Only the cache folder itself is made: a sync
// folder that is gone (a drive unplugged, the folder renamed away) stays gone, for a task that
// made it again would leave the engine an empty folder where the user's was.
bool EnsureSyncCacheFolder(const std::wstring& cache_folder);

// The cache folder joined with the upper-case hex MD5 of the path's last name as UTF-16LE
// bytes; a result longer than 256 characters is cut to 255.
std::wstring SyncCacheNameFor(const std::wstring& cache_folder, const std::wstring& local_path);

// The transfer engines take a download's path in the system's narrow (ANSI) code page, or in the
// short form of its folder when the long one does not fit it. True when the folder `folder`
// (which exists) reaches them whole so: a sync folder named outside the code page, on a volume
// that keeps no short names, does not, and every download into it would fail.
bool FolderSurvivesNarrowPaths(const std::wstring& folder);

// Where downloads land before they go into place: the sync folder's cache folder (made here when
// missing), or, when its path does not reach the transfer engines whole, the folder
// "DownloadCache" in the engine's data folder `app_data` when that one does. Empty when the
// sync folder's cache folder cannot be made (the sync folder is gone: nothing comes down until it
// is back). The caller empties the second one with the first.
inline constexpr wchar_t kDownloadCacheFolderName[] = L"DownloadCache";
std::wstring DownloadCacheFolderFor(const std::wstring& sync_root, const std::wstring& app_data);

// Deletes every file directly in the cache folder and returns how many went. Only while no task
// runs: then nothing in it is in use.
size_t EmptySyncCacheFolder(const std::wstring& cache_folder);

// True when `path` names an entry beneath `cache_folder` (compared component by component,
// ignoring case, after '/' is read as '\\'; "." and ".." are refused). Paths reported by the
// transfer engines are used only when this holds.
bool IsInsideSyncCacheFolder(const std::wstring& cache_folder, const std::wstring& path);

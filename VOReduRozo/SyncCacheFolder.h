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

// Deletes every file directly in the cache folder and returns how many went. Only while no task
// runs: then nothing in it is in use.
size_t EmptySyncCacheFolder(const std::wstring& cache_folder);

// True when `path` names an entry beneath `cache_folder` (compared component by component,
// ignoring case, after '/' is read as '\\'; "." and ".." are refused). Paths reported by the
// transfer engines are used only when this holds.
bool IsInsideSyncCacheFolder(const std::wstring& cache_folder, const std::wstring& path);

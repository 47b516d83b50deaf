/*
 * Compares a file's current size and last-write time on disk with what its record stored at sync;
 * the pure comparison is split from the disk lookup so it can be tested without files.
 */
#include "VOReduRozo/filetask/StillAsSynced.h"

#include <windows.h>

bool LooksAsSynced(const FileRecord& record, uint64_t size, uint64_t last_write) {
  return !record.bDir && size == record.ullLocalSize && last_write == record.ullLocalMTime;
}

bool FileStillAsSynced(const FileRecord& record, const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // FILETIME's two 32-bit halves are joined high half first into one count of 100 ns, the form the
  // record stores.
  const uint64_t write = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return LooksAsSynced(record, size, write);
}

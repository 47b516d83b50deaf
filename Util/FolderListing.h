#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// One level of a folder as the file system reports it, with the values the sync engine compares
// against its records, read in the same call that lists the names (no second look at each file).
// Pure file-system reads; any thread.
struct FolderEntry {
  std::wstring name;      // the entry's own name, no folder
  bool isDirectory = false;
  uint64_t lastWrite = 0;  // FILETIME as a 64-bit count of 100 ns
  uint64_t creation = 0;
  uint64_t size = 0;       // 0 for folders
  DWORD attributes = 0;
};

// Lists `folder` one level deep ("." and ".." left out), in the order the file system gives.
// False, with `entries` empty, when the folder cannot be listed to its end (missing, access
// denied, an error half way): a caller must never read a failed listing as an empty folder.
bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>* entries);

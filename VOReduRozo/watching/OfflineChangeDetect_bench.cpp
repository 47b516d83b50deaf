// Offline change detection over a sync folder with nothing changed, against the physical limit:
// a bare breadth-first FindFirstFileExW walk of the same tree, measured in the same run.
//
//   OfflineChangeDetect_bench.exe [files] [folders]      (default 10000 files in 500 folders)
//
// Makes the tree in a fresh temporary folder (folders two levels deep, the files spread evenly
// over them) and records every entry as synced, then runs the walk and the detection in five
// alternating rounds and prints the best files/s of each and their ratio. The bar: the detection
// keeps at least half the walk's rate (comparing with the records must not dominate).

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "Util/FilePath.h"
#include "VOReduRozo/watching/OfflineChangeDetect.h"
#include "VOReduRozo/tasks/RecordTransaction.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "Util/testing/BenchClock.h"

namespace {

uint64_t Value(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// The reference: every entry of the tree visited once, breadth first, nothing else done.
size_t BareWalk(const std::wstring& root) {
  size_t files = 0;
  std::deque<std::wstring> queue{root};
  WIN32_FIND_DATAW data;
  while (!queue.empty()) {
    const std::wstring folder = queue.front();
    queue.pop_front();
    HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const wchar_t* name = data.cFileName;
      if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        queue.push_back(folder + L"\\" + name);
      } else {
        ++files;
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  return files;
}

class CountingSink : public OfflineChangeSink {
 public:
  void OnFileModified(const std::wstring&) override { ++events; }
  void OnFileAdded(const std::wstring&) override { ++events; }
  void OnDirAdded(const std::wstring&) override { ++events; }
  void OnPathRemoved(const std::wstring&) override { ++events; }
  void OnPathMoved(const std::wstring&, const std::wstring&, bool) override { ++events; }
  size_t events = 0;
};

bool Record(IFileInfo& files, uint32_t id, uint32_t parent, const std::wstring& path, bool dir) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  FileRecord row;
  std::memcpy(row.ucID, &id, 4);
  std::memcpy(row.ucParentID, &parent, 4);
  row.strServerName = FilePath(path).BaseName().value();
  row.strLocalPath = path;
  row.bDir = dir ? 1 : 0;
  row.ullVersion = 1;
  row.ullLocalMTime = Value(data.ftLastWriteTime);
  row.ullLocalCTime = Value(data.ftCreationTime);
  row.ullLocalSize = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return files.AddFileRecordAsGiven(row) != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  const int file_count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int folder_count = argc > 2 ? std::atoi(argv[2]) : 500;
  if (file_count <= 0 || folder_count <= 0) {
    std::fprintf(stderr, "usage: OfflineChangeDetect_bench.exe [files] [folders]\n");
    return 2;
  }
  TestAccount account;  // a signed-in account with its sync folder and record store
  const std::wstring root = account.root();
  IFileInfo& files = *account.files();
  const std::wstring cache = SyncCacheFolderOf(root);
  EnsureSyncCacheFolder(cache);

  // Folders two levels deep: a first level of about the square root of the count, the rest spread
  // beneath it; then the files spread evenly over all folders.
  std::printf("making %d files in %d folders ...\n", file_count, folder_count);
  std::vector<std::wstring> folders;
  std::vector<uint32_t> folder_ids;
  uint32_t next_id = 2;
  {
    RecordTransaction transaction;
    const int top = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(folder_count))));
    for (int i = 0; i < folder_count; ++i) {
      const bool first_level = i < top;
      const std::wstring parent = first_level ? root : folders[static_cast<size_t>(i % top)];
      const uint32_t parent_id = first_level ? 1 : folder_ids[static_cast<size_t>(i % top)];
      const std::wstring path = parent + L"\\folder" + std::to_wstring(i);
      CreateDirectoryW(path.c_str(), nullptr);
      if (!Record(files, next_id, parent_id, path, true)) return 1;
      folders.push_back(path);
      folder_ids.push_back(next_id++);
    }
    for (int i = 0; i < file_count; ++i) {
      const size_t folder = static_cast<size_t>(i % folder_count);
      const std::wstring path = folders[folder] + L"\\file" + std::to_wstring(i) + L".txt";
      if (!ScopedTempDir::WriteText(path, "content " + std::to_string(i))) return 1;
      if (!Record(files, next_id++, folder_ids[folder], path, false)) return 1;
    }
    transaction.Commit();
  }

  double best_walk = 1e9, best_detect = 1e9;
  size_t walked = 0, events = 0;
  for (int round = 0; round < 5; ++round) {
    double start = BenchSeconds();
    walked = BareWalk(root);
    best_walk = std::min(best_walk, BenchSeconds() - start);
    CountingSink sink;
    start = BenchSeconds();
    DetectOfflineChanges(files, root, cache, sink);
    best_detect = std::min(best_detect, BenchSeconds() - start);
    events = sink.events;
  }
  const double walk_rate = static_cast<double>(walked) / best_walk;
  const double detect_rate = static_cast<double>(file_count) / best_detect;
  std::printf("bare FindFirstFileExW walk: %zu files in %.1f ms, %.0f files/s\n", walked, best_walk * 1000, walk_rate);
  std::printf("offline change detection:   %d files in %.1f ms, %.0f files/s (%zu changes reported)\n", file_count,
              best_detect * 1000, detect_rate, events);
  std::printf("detection / walk: %.2f (bar: at least 0.50)\n", detect_rate / walk_rate);
  return events == 0 ? 0 : 1;
}

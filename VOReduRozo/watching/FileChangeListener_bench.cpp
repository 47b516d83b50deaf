// How long a file written in the sync folder takes to reach the task manager as an event.
//
//   FileChangeListener_bench.exe [files]     (default 100)
//
// Writes the files one by one into a watched temporary sync folder, at staggered moments so they
// meet the 300 ms merge window at every phase, and measures for each the time from its closed
// creation to the task manager's call for it (thread 1, through CTaskMgrProxy). The reference,
// measured in the same run, is a bare directory watcher on the same folder: the system's own
// notification latency. Prints the median and 95th percentile of both and the end-to-end median
// against its bar, the merge window plus 50 ms.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Util/Thread.h"
#include "Util/ThreadTable.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/watching/CDirectoryWatcher.h"
#include "VOReduRozo/watching/CSyncFolderWatch.h"
#include "VOReduRozo/tasks/CTaskMgr.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/watching/IFileChangeListener.h"
#include "VOReduRozo/tasks/ISyncTaskFactory.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/EngineTestSupport.h"

namespace {

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The first time each path arrived, whoever reports it.
class ArrivalTimes {
 public:
  void Arrived(const std::wstring& path) {
    const double now = NowMs();
    std::lock_guard<std::mutex> hold(lock_);
    times_.emplace(path, now);  // keeps the first
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock_);
    return times_.size();
  }
  bool Get(const std::wstring& path, double* time) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = times_.find(path);
    if (it == times_.end()) return false;
    *time = it->second;
    return true;
  }

 private:
  std::mutex lock_;
  std::map<std::wstring, double> times_;
};

// The task manager's factory: notes when each file's event reached it and makes no task.
class TimingFactory : public ISyncTaskFactory {
 public:
  explicit TimingFactory(ArrivalTimes* times) : times_(times) {}
  CSyncTask* NewFileTask(const DiskEvent& event) override {
    times_->Arrived(event.path);
    return nullptr;
  }
  CSyncTask* NewFolderTask(const DiskEvent&) override { return nullptr; }
  CSyncTask* NewChangeListTask() override { return nullptr; }

 private:
  ArrivalTimes* times_;
};

// The reference: the raw notifications of a second watcher.
class TimingSink : public IFileChangeListener {
 public:
  explicit TimingSink(ArrivalTimes* times) : times_(times) {}
  void OnFileAdded(std::wstring path) override { times_->Arrived(path); }
  void OnFileRemoved(std::wstring) override {}
  void OnFileModified(std::wstring path) override { times_->Arrived(path); }
  void OnFileRenamed(std::wstring, std::wstring) override {}
  void OnChangesLost() override { std::printf("the reference watcher lost changes\n"); }
  void OnWatchEnded() override { std::printf("the reference watcher ended\n"); }

 private:
  ArrivalTimes* times_;
};

struct Summary {
  double median;
  double p95;
  size_t missing;
};

Summary Summarise(const std::vector<std::wstring>& paths, const std::vector<double>& written, ArrivalTimes* times) {
  std::vector<double> latencies;
  size_t missing = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    double arrived = 0;
    if (times->Get(paths[i], &arrived)) {
      latencies.push_back(arrived - written[i]);
    } else {
      ++missing;
    }
  }
  if (latencies.empty()) return {0, 0, missing};
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&latencies](double fraction) {
    return latencies[std::min(latencies.size() - 1, static_cast<size_t>(fraction * (latencies.size() - 1) + 0.5))];
  };
  return {at(0.5), at(0.95), missing};
}

}  // namespace

int main(int argc, char** argv) {
  const size_t files = argc > 1 ? static_cast<size_t>(std::strtoul(argv[1], nullptr, 10)) : 100;
  if (files == 0) {
    std::printf("usage: FileChangeListener_bench.exe [files]\n");
    return 2;
  }
  ScopedTempDir dir;
  const std::wstring root = dir.Child(L"Sync");
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW(SyncCacheFolderOf(root).c_str(), nullptr);

  ArrivalTimes at_task_manager;
  ArrivalTimes at_watcher;
  TimingFactory factory(&at_task_manager);
  TimingSink reference_sink(&at_watcher);

  TestSyncThread sync_thread;
  CTaskMgr* manager = nullptr;
  RunOnEngineThread(SYNC_MGR_THREAD, [&] {
    manager = new CTaskMgr();
    manager->AddRef();
    manager->SetTaskFactory(&factory);
    CTaskMgrProxy::SetCurrentTaskMgr(manager);
  });

  CSyncFolderWatch watch;
  CDirectoryWatcher reference;
  if (!watch.InitWatcher(root, SyncCacheFolderOf(root)) || !reference.Start(root, &reference_sink)) {
    std::printf("cannot watch %ls\n", root.c_str());
    return 1;
  }

  std::vector<std::wstring> paths;
  std::vector<double> written;
  for (size_t i = 0; i < files; ++i) {
    const std::wstring path = root + L"\\file" + std::to_wstring(i) + L".txt";
    written.push_back(NowMs());  // from the start of the write: its own time counts
    ScopedTempDir::WriteText(path, "content of file " + std::to_string(i));
    paths.push_back(path);
    // 0 to 96 ms apart, in a fixed scattered order: every phase of the merge window comes up.
    Sleep(static_cast<DWORD>((i * 37) % 97));
  }
  WaitUntil([&] { return at_task_manager.count() >= files && at_watcher.count() >= files; }, 10000);

  watch.StopWatcher();
  reference.Stop();
  RunOnEngineThread(SYNC_MGR_THREAD, [&] {
    CTaskMgrProxy::SetCurrentTaskMgr(nullptr);
    manager->Release();
  });

  const Summary end_to_end = Summarise(paths, written, &at_task_manager);
  const Summary raw = Summarise(paths, written, &at_watcher);
  const double bar = FileChangeListener::kMergeIntervalMs + 50.0;
  std::printf("files written                    %zu\n", files);
  std::printf("reference (bare watcher)         median %7.1f ms   p95 %7.1f ms   missing %zu\n", raw.median, raw.p95,
              raw.missing);
  std::printf("to the task manager              median %7.1f ms   p95 %7.1f ms   missing %zu\n", end_to_end.median,
              end_to_end.p95, end_to_end.missing);
  std::printf("median / bar (%.0f ms)           %.2f  %s\n", bar, end_to_end.median / bar,
              end_to_end.median <= bar && end_to_end.missing == 0 ? "within the bar" : "OVER THE BAR");
  std::printf("median / reference median        %.1f\n", raw.median > 0 ? end_to_end.median / raw.median : 0.0);
  return 0;
}

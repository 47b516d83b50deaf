#include "VOReduRozo/watching/CDirectoryWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/watching/IFileChangeListener.h"

// These tests watch a real folder: the system reports the changes on the watcher thread, so each
// test polls for what it expects, with a time-out.

namespace {

constexpr DWORD kWaitMs = 10000;

// Writes each report down as "A|M|R path" or "N old>new" (paths relative to the watched folder)
// and "LOST". Until the gate opens, the first report holds the watcher thread.
class WatcherRecordingSink : public IFileChangeListener {
 public:
  explicit WatcherRecordingSink(const std::wstring& root) : root_(root + L"\\") {}
  ~WatcherRecordingSink() override {
    if (gate_) CloseHandle(gate_);
  }

  void HoldFirstReport() { gate_ = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  void OpenGate() { SetEvent(gate_); }

  void OnFileAdded(std::wstring path) override { Record(L"A " + Relative(path)); }
  void OnFileRemoved(std::wstring path) override { Record(L"R " + Relative(path)); }
  void OnFileModified(std::wstring path) override { Record(L"M " + Relative(path)); }
  void OnFileRenamed(std::wstring old_path, std::wstring new_path) override {
    Record(L"N " + Relative(old_path) + L">" + Relative(new_path));
  }
  void OnChangesLost() override { Record(L"LOST"); }
  void OnWatchEnded() override { Record(L"ENDED"); }

  // The reports so far without the modifications, whose number differs between systems.
  std::vector<std::wstring> NamesAndLosses() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::wstring> kept;
    for (const std::wstring& report : reports_) {
      if (report[0] != L'M') kept.push_back(report);
    }
    return kept;
  }
  // Every report so far, for a failure's message.
  std::string Dump() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string text;
    for (const std::wstring& report : reports_) text += std::string(report.begin(), report.end()) + "; ";
    return text;
  }
  size_t Count(const std::wstring& report) {
    std::lock_guard<std::mutex> hold(lock_);
    return CountLocked(report);
  }
  bool WaitFor(const std::wstring& report) {
    return WaitUntil([&] { return CountLocked(report) > 0; });
  }
  // Until `report` comes or the losses reported pass `losses`.
  bool WaitForReportOrLoss(const std::wstring& report, size_t losses) {
    return WaitUntil([&] { return CountLocked(report) > 0 || CountLocked(L"LOST") > losses; });
  }

 private:
  std::wstring Relative(const std::wstring& path) const {
    return path.rfind(root_, 0) == 0 ? path.substr(root_.size()) : L"?" + path;
  }
  size_t CountLocked(const std::wstring& report) const {
    return static_cast<size_t>(std::count(reports_.begin(), reports_.end(), report));
  }
  bool WaitUntil(const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kWaitMs) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (done()) return true;
      }
      Sleep(5);
    }
    return false;
  }
  void Record(const std::wstring& report) {
    if (gate_ && !held_) {
      held_ = true;
      WaitForSingleObject(gate_, kWaitMs);
    }
    std::lock_guard<std::mutex> hold(lock_);
    reports_.push_back(report);
  }

  std::wstring root_;
  HANDLE gate_ = nullptr;
  bool held_ = false;  // watcher thread only
  std::mutex lock_;
  std::vector<std::wstring> reports_;
};

class DirectoryWatcherTest : public ::testing::Test {
 protected:
  std::wstring Path(const std::wstring& relative) const { return dir_.Child(relative); }

  ScopedTempDir dir_;
  WatcherRecordingSink sink_{dir_.path()};
  CDirectoryWatcher watcher_;
};

TEST_F(DirectoryWatcherTest, ReportsAddRenameAndRemovalWithFullPaths) {
  ASSERT_TRUE(watcher_.Start(dir_.path(), &sink_));
  ASSERT_TRUE(ScopedTempDir::WriteText(Path(L"a.txt"), "hello"));
  ASSERT_TRUE(MoveFileW(Path(L"a.txt").c_str(), Path(L"b.txt").c_str()));
  ASSERT_TRUE(DeleteFileW(Path(L"b.txt").c_str()));
  ASSERT_TRUE(sink_.WaitFor(L"R b.txt")) << sink_.Dump();
  watcher_.Stop();
  EXPECT_EQ((std::vector<std::wstring>{L"A a.txt", L"N a.txt>b.txt", L"R b.txt"}), sink_.NamesAndLosses());
}

// Under Wine only folders made after the watch started are watched below the top; on Windows
// every folder is. The test makes its folders after the start.
TEST_F(DirectoryWatcherTest, ReportsChangesAtEveryDepth) {
  ASSERT_TRUE(watcher_.Start(dir_.path() + L"\\", &sink_));  // a trailing separator is fine too
  ASSERT_TRUE(CreateDirectoryW(Path(L"sub").c_str(), nullptr));
  ASSERT_TRUE(sink_.WaitFor(L"A sub")) << sink_.Dump();
  ASSERT_TRUE(CreateDirectoryW(Path(L"sub\\deep").c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(Path(L"sub\\deep\\f.txt"), "x"));
  ASSERT_TRUE(sink_.WaitFor(L"A sub\\deep\\f.txt")) << sink_.Dump();
  watcher_.Stop();
  EXPECT_EQ((std::vector<std::wstring>{L"A sub", L"A sub\\deep", L"A sub\\deep\\f.txt"}), sink_.NamesAndLosses());
}

TEST_F(DirectoryWatcherTest, BurstLargerThanTheBufferIsReportedAsLost) {
  sink_.HoldFirstReport();
  ASSERT_TRUE(watcher_.Start(dir_.path(), &sink_));
  ASSERT_TRUE(ScopedTempDir::WriteText(Path(L"first.txt"), "x"));
  // While the watcher thread is held no read is armed, so the system collects the burst on its
  // own, and it does not fit the buffer.
  const std::wstring long_name(100, L'n');
  const size_t files = 4 * CDirectoryWatcher::kBufferSize / (long_name.size() * sizeof(wchar_t)) + 1;
  for (size_t i = 0; i < files; ++i) {
    ASSERT_TRUE(ScopedTempDir::WriteText(Path(long_name + std::to_wstring(i)), "x"));
  }
  sink_.OpenGate();
  ASSERT_TRUE(sink_.WaitFor(L"LOST")) << sink_.Dump();
  // The watch goes on after the loss. The loss seen may not be the burst's last: on a busy
  // machine the read armed before the burst can take part of it and overflow, and the rest
  // overflows the next read, together with a file written now ("LOST; LOST; M after.txt" on one
  // contended core). Each loss asks the owner for the same thing, a fresh look at the folder, so
  // a new file is written after each loss until one is reported by its name.
  bool reported = false;
  for (int attempt = 0; attempt < 4 && !reported; ++attempt) {
    const size_t losses = sink_.Count(L"LOST");
    const std::wstring added = L"A after" + std::to_wstring(attempt) + L".txt";
    ASSERT_TRUE(ScopedTempDir::WriteText(Path(added.substr(2)), "x"));
    ASSERT_TRUE(sink_.WaitForReportOrLoss(added, losses)) << sink_.Dump();
    reported = sink_.Count(added) > 0;
  }
  EXPECT_TRUE(reported) << sink_.Dump();
}

TEST_F(DirectoryWatcherTest, StartFailsOnAMissingFolderAndStopsAndRestartsCleanly) {
  EXPECT_FALSE(watcher_.Start(Path(L"missing"), &sink_));
  EXPECT_FALSE(watcher_.running());
  watcher_.Stop();  // nothing started: nothing to do

  ASSERT_TRUE(watcher_.Start(dir_.path(), &sink_));
  watcher_.Stop();  // with its read pending
  EXPECT_FALSE(watcher_.running());
  ASSERT_TRUE(ScopedTempDir::WriteText(Path(L"unseen.txt"), "x"));

  ASSERT_TRUE(watcher_.Start(dir_.path(), &sink_));
  ASSERT_TRUE(ScopedTempDir::WriteText(Path(L"seen.txt"), "x"));
  ASSERT_TRUE(sink_.WaitFor(L"A seen.txt"));
  watcher_.Stop();
  EXPECT_EQ(std::vector<std::wstring>{L"A seen.txt"}, sink_.NamesAndLosses());
}

}  // namespace

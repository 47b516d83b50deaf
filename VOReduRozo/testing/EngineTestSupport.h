#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Util/Task.h"
#include "Util/Thread.h"
#include "Util/ThreadTable.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/DBHelper/SyncRootRecord.h"
#include "VOReduRozo/testing/AnotherDrive.h"

// Test helpers shared by the engine's tests.

// A signed-in account with its own app folder, Config row and record store, and a sync folder
// whose root record has server id 1. Undone when it goes.
class TestAccount {
 public:
  static constexpr const wchar_t* kAccount = L"10001";

  // The sync folder `name` in the test's own folder; with `by_another_drive`, by that folder's
  // name on another drive letter (AnotherDrive.h), or by its own name where there is none.
  explicit TestAccount(const std::wstring& name = L"Sync", bool by_another_drive = false)
      : root_(RootPath(folder_, name, by_another_drive)) {
    CreateDirectoryW(root_.c_str(), nullptr);
    CloseRecordDatabases();
    SetAppDataFolder(folder_.Child(L"App"));
    CurrentLogin::GetInstance()->SetAccount(kAccount);
    ConfigRecord config;
    config.strVUNumber = kAccount;
    config.strLocalPath = root_;
    GetConfigDatabase()->GetConfig()->AddConfigRecord(config);
    OpenMainDatabase(MainDatabasePath(kAccount));
    const uint8_t root_id[kRecordIdSize] = {1, 0, 0, 0};
    EnsureSyncRootRecord(*GetConfigDatabase()->GetConfig(), *files(), kAccount, root_id, root_);
  }
  ~TestAccount() {
    CloseRecordDatabases();
    CurrentLogin::GetInstance()->SetAccount(L"");
    CurrentLogin::GetInstance()->SetSpace(0, 0);
  }

  const std::wstring& root() const { return root_; }
  std::wstring Path(const std::wstring& relative) const { return root_ + L"\\" + relative; }
  IFileInfo* files() { return GetMainDatabase()->GetFileInfo(); }
  IConfig* config() { return GetConfigDatabase()->GetConfig(); }
  ScopedTempDir& folder() { return folder_; }

 private:
  static std::wstring RootPath(const ScopedTempDir& folder, const std::wstring& name, bool by_another_drive) {
    const std::wstring other = by_another_drive ? PathOnAnotherDrive(folder.path()) : std::wstring();
    return (other.empty() ? folder.path() : other) + L"\\" + name;
  }

  ScopedTempDir folder_;
  std::wstring root_;
};

// A task that runs a closure, then signals.
class SignallingTask : public Task {
 public:
  SignallingTask(std::function<void()> run, HANDLE done) : run_(std::move(run)), done_(done) {}
  ~SignallingTask() override { SetEvent(done_); }  // also when deleted unrun
  void Run() override { run_(); }

 private:
  std::function<void()> run_;
  HANDLE done_;
};

// Runs `work` on engine thread `thread_id` and waits for it; false when it did not end within
// `timeout_ms` (or the thread is not running).
inline bool RunOnEngineThread(int thread_id, std::function<void()> work, DWORD timeout_ms = 20000) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool ran = false;
  const bool posted = PostTaskToThread(thread_id, ZR_LOCATION("RunOnEngineThread"),
                                       new SignallingTask([&] { work(); ran = true; }, done));
  const bool ended = posted && WaitForSingleObject(done, timeout_ms) == WAIT_OBJECT_0;
  CloseHandle(done);
  return ended && ran;
}

// Waits for every task queued so far on the thread to have run.
inline bool DrainEngineThread(int thread_id, DWORD timeout_ms = 20000) {
  return RunOnEngineThread(thread_id, [] {}, timeout_ms);
}

// Waits for thread 1's queue, for the work it posted to thread 2 (a comparison of the folder with
// the records) and for what that handed back to thread 1.
inline bool DrainEngineWork(DWORD timeout_ms = 20000) {
  return DrainEngineThread(SYNC_MGR_THREAD, timeout_ms) && DrainEngineThread(LUMO_FILE_THREAD, timeout_ms) &&
         DrainEngineThread(SYNC_MGR_THREAD, timeout_ms);
}

// Engine thread 1 for one test.
class TestSyncThread {
 public:
  TestSyncThread() : thread_("SYNC_MGR_THREAD", SYNC_MGR_THREAD, CZRMessageLoop::kKindIO) { thread_.Start(); }
  ~TestSyncThread() { thread_.Stop(); }

 private:
  CZRThread thread_;
};

// Polls `done` until it holds or `timeout_ms` passed; for outcomes that arrive on other threads
// without an event of their own.
inline bool WaitUntil(const std::function<bool()>& done, DWORD timeout_ms = 20000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(1);
  }
  return true;
}

// Two ways a conflict rename fails. A file name of 253 characters fits in one path component (at
// most 255) while its conflict names ("(冲突)" and up) do not, so renaming fails where a plain
// DeleteFileW would not. A file or folder opened without delete sharing cannot be renamed while it is open.
inline HANDLE OpenWithoutDeleteSharing(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
struct ConflictRenameFailure {
  const char* what;
  std::wstring name;  // of the file to be renamed
  bool holdOpen;      // held open without delete sharing while the rename is tried
};
inline std::vector<ConflictRenameFailure> ConflictRenameFailures() {
  return {{"no room for the conflict mark", std::wstring(249, L'n') + L".txt", false},
          {"open without delete sharing", L"edited.txt", true}};
}

/*
 * Drives CSyncTask on real engine threads: thread 1 comes with the fixture, and thread 2 is
 * started in SetUp and stopped in TearDown. The tests cover pause, continue and cancel against
 * Perform; observer order and duplicates; the retry budget on ReRun; which thread deletes a task;
 * the memory a burst of queued tasks gives back; the reference a re-run holds; and conflict names
 * and MakeRoomAt on real files in temporary folders. Results are read from a Log shared with each
 * task, so they stay readable after thread 1 has deleted the task.
 */
#include "VOReduRozo/tasks/CSyncTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Util/FolderListing.h"
#include "Util/RunnableMethod.h"
#include "Util/Thread.h"
#include "Util/testing/ProcessMemory.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/tasks/TaskQueue.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/FakeSyncTask.h"

namespace {

// Each callback is stored as its name plus the status (progress) or the result (finished), so a
// whole delivery order can be compared as one vector.
class RecordingObserver : public TaskObserver {
 public:
  HRESULT OnTaskProgress(CSyncTask*, const SyncProgressData& data) override {
    calls.push_back("progress" + std::to_string(data.status));
    return 0;
  }
  HRESULT OnTaskFinished(CSyncTask*, const SyncProgressData& data) override {
    calls.push_back("finished" + std::to_string(data.result));
    return 0;
  }
  std::vector<std::string> calls;
};

class SyncTaskTest : public ::testing::Test {
 protected:
  SyncTaskTest() : log_(std::make_shared<FakeSyncTask::Log>()) {}

  void SetUp() override { ASSERT_TRUE(fileThread_.Start()); }
  // Thread 2 stops first, so no run can post a finish once thread 1 has been drained; the drain
  // then runs the deletions that the last Releases sent to thread 1.
  void TearDown() override {
    fileThread_.Stop();
    DrainEngineThread(SYNC_MGR_THREAD);  // destroy tasks released last
  }

  // A new file task with one reference held by the test.
  scoped_refptr<FakeSyncTask> NewTask() {
    return scoped_refptr<FakeSyncTask>(new FakeSyncTask(kTaskKindFile, 1, L"C:\\x.txt", log_));
  }

  void PostPerform(CSyncTask* task) {
    // Per the header, the posted work item holds its own reference on the task until it runs.
    PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("test"), NewRunnableMethod(task, &CSyncTask::Perform));
  }

  TestSyncThread syncThread_;
  CZRThread fileThread_{"LUMO_FILE_THREAD", LUMO_FILE_THREAD, CZRMessageLoop::kKindIO};
  std::shared_ptr<FakeSyncTask::Log> log_;
};

// Paused before it is posted: Perform waits on thread 2, so draining thread 1 shows no run.
// Continue then wakes it.
TEST_F(SyncTaskTest, PausedBeforePerformRunsOnlyAfterContinue) {
  scoped_refptr<FakeSyncTask> task = NewTask();
  std::atomic<bool> continued{false};
  std::atomic<bool> ranBeforeContinue{false};
  task->body = [&] {
    if (!continued) ranBeforeContinue = true;
    return kResultSuccess;
  };
  task->Pause();
  PostPerform(task.get());
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_EQ(0, log_->runs.load());
  // Set before Continue, so a body that runs only after the wake sees true; ranBeforeContinue
  // catches any run that got past the pause.
  continued = true;
  task->Continue();
  ASSERT_TRUE(WaitUntil([&] { return log_->Finishes().size() == 1; }));
  EXPECT_FALSE(ranBeforeContinue.load());
  EXPECT_EQ(1, log_->runs.load());
  EXPECT_EQ(kResultSuccess, log_->Finishes()[0].result);
}

// Continue racing the start of the wait: no cycle may leave thread 2 blocked.
TEST_F(SyncTaskTest, PauseContinueRacingPerformNeverLosesTheWakeUp) {
  // On odd cycles the yield lets thread 2 reach its wait before Continue; on even ones Continue
  // often lands first. A lost wake-up shows as the 5 s timeout below.
  for (int i = 0; i < 1000; ++i) {
    auto log = std::make_shared<FakeSyncTask::Log>();
    // Manual reset: a SetEvent that comes before the wait still reads as signalled.
    HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    scoped_refptr<FakeSyncTask> task(new FakeSyncTask(kTaskKindFile, 1, L"C:\\x.txt", log));
    task->body = [ran] {
      SetEvent(ran);
      return kResultSuccess;
    };
    task->Pause();
    PostPerform(task.get());
    if (i % 2) SwitchToThread();
    task->Continue();
    const DWORD waited = WaitForSingleObject(ran, 5000);
    CloseHandle(ran);
    ASSERT_EQ(WAIT_OBJECT_0, waited) << "cycle " << i << " left thread 2 waiting";
  }
}

// The task is cancelled while it waits paused. It still reports one finish, final (kResultFinal)
// and of its own kind, and the body never runs.
TEST_F(SyncTaskTest, PauseThenCancelFinishesFinalWithoutRunning) {
  scoped_refptr<FakeSyncTask> task = NewTask();
  task->Pause();
  PostPerform(task.get());
  task->Cancel();
  ASSERT_TRUE(WaitUntil([&] { return log_->Finishes().size() == 1; }));
  const SyncProgressData finish = log_->Finishes()[0];
  EXPECT_EQ(kProgressFinished, finish.status);
  EXPECT_EQ(kResultFinal, finish.result);
  EXPECT_EQ(kTaskKindFile, finish.kind);
  EXPECT_EQ(0, log_->runs.load());
}

// The second AddObserver(&first) keeps one entry and starts once, so two observers give two
// NotifyStart calls.
TEST_F(SyncTaskTest, ObserversAreKeptOnceAndToldFinishedBeforeProgress) {
  scoped_refptr<FakeSyncTask> task = NewTask();
  RecordingObserver first, second;
  ASSERT_TRUE(RunOnEngineThread(SYNC_MGR_THREAD, [&] {
    task->AddObserver(&first);
    task->AddObserver(&first);
    task->AddObserver(&second);
    EXPECT_EQ(2u, task->observerCount());
    EXPECT_EQ(2, log_->notifyStarts.load());
    // kProgressUpload shows as "progress5" in the expected calls, and it makes the task active.
    task->OnProgress(SyncProgressData(kProgressUpload, 0, 0, kTaskKindFile, L"p", 1, L"", 10));
    EXPECT_TRUE(task->active());
    // Each observer, in order, hears OnTaskFinished ("finished3", the failed result) and then
    // OnTaskProgress with status kProgressFinished ("progress3"); the task is no longer active.
    task->OnFinished(SyncProgressData(kProgressFinished, kResultFailed, 0, kTaskKindFile, L"p", 1, L"", 10));
    EXPECT_FALSE(task->active());
    // Removing an observer gives 0 the first time and E_FAIL once it is gone.
    EXPECT_EQ(0, task->RemoveObserver(&second));
    EXPECT_EQ(E_FAIL, task->RemoveObserver(&second));
  }));
  EXPECT_EQ((std::vector<std::string>{"progress5", "finished3", "progress3"}), first.calls);
  EXPECT_EQ(first.calls, second.calls);
}

// Each ReRun takes one from the budget: two runs bring it to 0, so the fake starts with 2, and
// CanReRun turns false at 0.
TEST_F(SyncTaskTest, RetryBudgetCountsDownOnEachReRun) {
  scoped_refptr<FakeSyncTask> task = NewTask();
  EXPECT_TRUE(task->CanReRun());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(RunOnEngineThread(LUMO_FILE_THREAD, [&] { task->ReRun(); }));
  }
  EXPECT_EQ(0, task->retryBudget());
  EXPECT_FALSE(task->CanReRun());
  EXPECT_EQ(2, log_->runs.load());
}

TEST_F(SyncTaskTest, LastReleaseOnAnyThreadDestroysOnThreadOne) {
  // Thread 3 runs a UI loop, as the task manager starts it.
  CZRThread netThread("LUMO_NET_THREAD", LUMO_NET_THREAD, CZRMessageLoop::kKindUI);
  ASSERT_TRUE(netThread.Start());
  DWORD threadOne = 0;
  ASSERT_TRUE(RunOnEngineThread(SYNC_MGR_THREAD, [&] { threadOne = GetCurrentThreadId(); }));
  // Releaser 0 is the test's own thread, which is not an engine thread.
  for (int releaser : {static_cast<int>(LUMO_FILE_THREAD), static_cast<int>(LUMO_NET_THREAD), 0}) {
    auto log = std::make_shared<FakeSyncTask::Log>();
    auto* task = new FakeSyncTask(kTaskKindFile, 1, L"C:\\x.txt", log);
    // This is the only reference, so the Release below is the last one and triggers the deletion.
    task->AddRef();
    if (releaser) {
      ASSERT_TRUE(RunOnEngineThread(releaser, [task] { task->Release(); }));
    } else {
      task->Release();  // the test's own thread
    }
    ASSERT_TRUE(WaitUntil([&] { return log->destroyed.load(); }));
    // destroyedOn is the thread the destructor ran on; it must be thread 1 whichever thread
    // released.
    EXPECT_EQ(threadOne, log->destroyedOn.load()) << "released on thread " << releaser;
  }
}

// A first sync queues a task for every file at once, and blocks that outlive the tasks are made
// while they wait (the record cache grows as the first ones finish). Once the queue has emptied,
// the memory of the tasks and of the queue's entries goes back to the system, whatever was kept
// amid them.
TEST_F(SyncTaskTest, ABurstOfQueuedTasksGivesItsMemoryBackOnceTheyAreGone) {
  // One 100-character string is kept after every 50th task (400 in all), so live heap blocks stand
  // between the tasks' blocks.
  std::vector<std::unique_ptr<std::string>> kept;
  std::vector<CSyncTask*> order;
  order.reserve(20000);
  auto log = std::make_shared<FakeSyncTask::Log>();
  const uint64_t before = CommittedPrivateBytes();
  TaskQueue queue;
  for (int i = 0; i < 20000; ++i) {
    // Paths short enough to live inside their strings: the tasks' and the queue's blocks are
    // measured.
    scoped_refptr<CSyncTask> task(new FakeSyncTask(kTaskKindFile, 1, L"C:\\" + std::to_wstring(i % 1000), log));
    queue.PushBack(task);
    order.push_back(task.get());
    if (i % 50 == 0) kept.push_back(std::make_unique<std::string>(100, 'k'));
  }
  const uint64_t burst = CommittedPrivateBytes() - before;
  // Over 3,000,000 bytes for 20,000 tasks, at least 150 bytes for each task and its queue entry,
  // so the later drop can be measured.
  ASSERT_GT(burst, 3000000u);
  // They leave a few at a time, as tasks finish; each is destroyed on thread 1.
  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_TRUE(queue.Remove(order[i]));
    // Thread 1 is drained after every 100 removals, so the deletions posted there run in batches,
    // as tasks finish in a real sync.
    if (i % 100 == 99) ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  }
  ASSERT_TRUE(queue.empty());
  const uint64_t after = CommittedPrivateBytes();
  // Growth is clamped at zero and must stay under a quarter of the burst: a burst of 4 MB may
  // leave less than 1 MB committed. Tasks come from the task memory, not the C runtime's heap
  // where the kept strings live.
  EXPECT_LT(after > before ? after - before : 0, burst / 4) << "burst " << burst;
}

// A task whose runs end only when the test delivers their finish, as a parent's run ends once its
// children have reported.
class LongRunTask : public CSyncTask {
 public:
  struct Log {
    // Auto reset: each run's SetEvent is taken by exactly one wait, so a wait for the re-run
    // cannot be satisfied by the first run.
    HANDLE runBegan = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> destroyed{false};
    ~Log() { CloseHandle(runBegan); }
  };
  // Kind change list with a budget of 2, so a failed run may be re-run.
  explicit LongRunTask(Log* log) : log_(log) {
    kind_ = kTaskKindChangeList;
    retryBudget_ = 2;
  }
  uint32_t GetEventType() override { return 0; }
  void NotifyStart() override {}

 protected:
  ~LongRunTask() override { log_->destroyed = true; }
  // The run only signals and returns; it ends when the test delivers its finish through
  // OnFinishedAsync.
  void RunInternal() override { SetEvent(log_->runBegan); }
  void ReRunInternal() override { SetEvent(log_->runBegan); }

 private:
  Log* log_;
};

// Re-runs a failed task on thread 2 as the task manager does, and waits until that run has begun:
// thread 2 wins the race against the rest of the finish on thread 1.
class ReRunAtOnceObserver : public TaskObserver {
 public:
  explicit ReRunAtOnceObserver(HANDLE runBegan) : runBegan_(runBegan) {}
  // Runs on thread 1 inside OnFinished, after the run's own reference has been dropped: the wait
  // holds thread 1 until ReRun has begun, so the re-run must take its own reference while the
  // finish is still being delivered.
  HRESULT OnTaskFinished(CSyncTask* task, const SyncProgressData& data) override {
    if (data.result != kResultFailed) return 0;
    PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("test"), NewRunnableMethod(task, &CSyncTask::ReRun));
    reRunBegan = WaitForSingleObject(runBegan_, 5000) == WAIT_OBJECT_0;
    return 0;
  }
  bool reRunBegan = false;

 private:
  HANDLE runBegan_;
};

TEST_F(SyncTaskTest, AReRunThatBeginsWhileTheFinishIsDeliveredHoldsItsOwnReference) {
  LongRunTask::Log log;
  // Held both raw, for later calls, and by held, which is the test's only counted reference.
  auto* task = new LongRunTask(&log);
  scoped_refptr<CSyncTask> held(task);
  ReRunAtOnceObserver observer(log.runBegan);
  ASSERT_TRUE(RunOnEngineThread(SYNC_MGR_THREAD, [&] { task->AddObserver(&observer); }));
  PostPerform(task);
  // The first Perform has begun and still holds its own reference until its finish is delivered.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(log.runBegan, 5000));

  // A failed finish from the test thread goes to thread 1, where the observer starts the re-run on
  // thread 2.
  task->OnFinishedAsync(SyncProgressData(kProgressFinished, kResultFailed, 0, kTaskKindChangeList, L"", 0, L"", 0));
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  ASSERT_TRUE(observer.reRunBegan);

  // Nothing else holds the task now (at sign-out the manager drops its queue so): the re-run,
  // still waiting for its end, keeps it alive.
  held = nullptr;
  // Both threads are drained, so any pending Release has run; the task must still be alive because
  // of the re-run's reference alone.
  ASSERT_TRUE(DrainEngineThread(LUMO_FILE_THREAD));
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  ASSERT_FALSE(log.destroyed.load()) << "the running re-run was destroyed";

  // The success finish drops the re-run's reference. That is the last one, and thread 1 deletes
  // the task.
  task->OnFinishedAsync(SyncProgressData(kProgressFinished, kResultSuccess, 0, kTaskKindChangeList, L"", 0, L"", 0));
  ASSERT_TRUE(WaitUntil([&] { return log.destroyed.load(); }));
}

class ConflictNameTest : public SyncTaskTest {
 protected:
  std::wstring Write(const std::wstring& name, const std::string& text) {
    const std::wstring path = folder_.Child(name);
    EXPECT_TRUE(ScopedTempDir::WriteText(path, text));
    return path;
  }
  ScopedTempDir folder_;
};

// The mark goes before the first dot of the name: b.tar.gz with n = 2 gives b(冲突2).tar.gz; a name
// without a dot gets the mark at its end, and n = 1 has no number.
TEST_F(ConflictNameTest, NamesCountUpFromTheFirstFreeOne) {
  struct Case {
    const wchar_t* path;
    unsigned n;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\d\\a.txt", 1, L"C:\\d\\a(冲突).txt"},
      {L"C:\\d\\a.txt", 2, L"C:\\d\\a(冲突2).txt"},
      {L"C:\\d\\a.txt", 3, L"C:\\d\\a(冲突3).txt"},
      {L"C:\\d\\README", 1, L"C:\\d\\README(冲突)"},
      {L"C:\\d\\b.tar.gz", 2, L"C:\\d\\b(冲突2).tar.gz"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, CSyncTask::ConflictName(c.path, c.n)) << c.n;
}

// 65534 is the last number accepted and 65535 is not. (冲突1) and (冲突02) are rejected because
// ConflictName never writes them. A mark in a folder name does not count, and a repeated mark
// does, since the stem still ends in one.
TEST_F(ConflictNameTest, AConflictNameIsKnownByItsMark) {
  struct Case {
    const wchar_t* path;
    bool conflict;
  } cases[] = {
      {L"C:\\d\\a(冲突).txt", true},       {L"C:\\d\\a(冲突2).txt", true},
      {L"C:\\d\\a(冲突65534).txt", true},  {L"C:\\d\\README(冲突)", true},
      {L"C:\\d\\b(冲突)(冲突).tar.gz", true}, {L"C:\\d\\a.txt", false},
      {L"C:\\d\\a(冲突)b.txt", false},      {L"C:\\d\\a(冲突1).txt", false},
      {L"C:\\d\\a(冲突02).txt", false},     {L"C:\\d\\a(冲突65535).txt", false},
      {L"C:\\d\\a(冲突x).txt", false},      {L"C:\\d(冲突)\\a.txt", false},
  };
  int n = 0;
  for (const Case& c : cases) EXPECT_EQ(c.conflict, CSyncTask::IsConflictName(c.path)) << "case " << n++;
  // Every name that ConflictName makes, n from 1 up to the last number, is recognised.
  for (unsigned n : {1u, 2u, 10u, 65534u}) {
    EXPECT_TRUE(CSyncTask::IsConflictName(CSyncTask::ConflictName(L"C:\\d\\b.tar.gz", n))) << n;
  }
}

// The second file finds (冲突) taken by the first and (冲突2) taken by an unrelated file, so it goes
// to (冲突3), and neither earlier file is overwritten.
TEST_F(ConflictNameTest, RenameTakesTheNextFreeNameAndNeverOverwrites) {
  scoped_refptr<FakeSyncTask> task = NewTask();
  const std::wstring first = Write(L"a.txt", "first");
  ASSERT_EQ(1, task->RenameToConflictName(first, 1));
  EXPECT_EQ("first", ScopedTempDir::ReadText(folder_.Child(L"a(冲突).txt")));

  const std::wstring second = Write(L"a.txt", "second");
  Write(L"a(冲突2).txt", "someone else's");
  ASSERT_EQ(1, task->RenameToConflictName(second, 0));
  EXPECT_EQ("first", ScopedTempDir::ReadText(folder_.Child(L"a(冲突).txt")));
  EXPECT_EQ("someone else's", ScopedTempDir::ReadText(folder_.Child(L"a(冲突2).txt")));
  EXPECT_EQ("second", ScopedTempDir::ReadText(folder_.Child(L"a(冲突3).txt")));
  // The source path no longer exists: the file was moved, not copied.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(second.c_str()));
}

TEST_F(ConflictNameTest, AFileThatCannotBeRenamedKeepsItsNameAndNothingIsMade) {
  for (const ConflictRenameFailure& c : ConflictRenameFailures()) {
    scoped_refptr<FakeSyncTask> task = NewTask();
    ScopedTempDir folder;
    const std::wstring path = folder.Child(c.name);
    ASSERT_TRUE(ScopedTempDir::WriteText(path, "mine")) << c.what;
    // Holding the file open without delete sharing is one of the listed ways to make the rename
    // fail.
    const HANDLE open = c.holdOpen ? OpenWithoutDeleteSharing(path) : INVALID_HANDLE_VALUE;
    if (c.holdOpen) {
      ASSERT_NE(INVALID_HANDLE_VALUE, open) << c.what;
    }
    std::wstring moved_to = L"untouched";
    EXPECT_EQ(0, task->RenameToConflictName(path, 0, &moved_to)) << c.what;
    if (open != INVALID_HANDLE_VALUE) CloseHandle(open);
    // On failure new_path keeps the caller's value, the file keeps its name and content, and the
    // folder still holds that one entry: no candidate is left behind.
    EXPECT_EQ(L"untouched", moved_to) << c.what;
    EXPECT_EQ("mine", ScopedTempDir::ReadText(path)) << c.what;
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ListFolder(folder.path(), &entries)) << c.what;
    EXPECT_EQ(1u, entries.size()) << c.what;
  }
}

TEST_F(ConflictNameTest, AFileThatIsGoneCannotBeRenamed) {
  scoped_refptr<FakeSyncTask> task = NewTask();
  EXPECT_EQ(0, task->RenameToConflictName(folder_.Child(L"missing.txt"), 1));
}

// The one MakeRoomAt of the download road (kReplaceOwnUnchangedCopy) and the folder task
// (kKeepRecordedEntries): what each leaves at the place, what it moves aside, what the road may
// delete once its new content is in place, where it stops.
TEST_F(SyncTaskTest, MakeRoomAtMovesAsideWhatItsPolicyDoesNotKeep) {
  // What stands at a.txt before the call: nothing, a file with no record, a copy recorded under
  // own_id (unchanged or rewritten since), a copy recorded under another id, or the entry's own
  // place written in other case.
  enum Holder { kNothing, kUnrecordedFile, kOwnUnchanged, kOwnChanged, kOthersUnchanged, kOwnPlace };
  const CSyncTask::RoomPolicy replace = CSyncTask::RoomPolicy::kReplaceOwnUnchangedCopy;
  const CSyncTask::RoomPolicy keep = CSyncTask::RoomPolicy::kKeepRecordedEntries;
  const uint32_t own_id = 7;
  const struct {
    const char* what;
    Holder holder;
    CSyncTask::RoomPolicy policy;
    int result;
    bool moved_aside;
    bool replaced;  // the aside copy is named for the caller to delete
  } cases[] = {
      {"nothing there, download", kNothing, replace, 1, false, false},
      {"nothing there, folder", kNothing, keep, 1, false, false},
      {"a file no record names, download", kUnrecordedFile, replace, 1, true, false},
      {"a file no record names, folder", kUnrecordedFile, keep, 1, true, false},
      {"the entry's own unchanged copy, download", kOwnUnchanged, replace, 1, true, true},
      {"the entry's own unchanged copy, folder", kOwnUnchanged, keep, 0, false, false},
      {"the entry's own copy changed here, download", kOwnChanged, replace, 1, true, false},
      {"the entry's own copy changed here, folder", kOwnChanged, keep, 0, false, false},
      {"another entry's unchanged copy, download", kOthersUnchanged, replace, 1, true, false},
      {"another entry's unchanged copy, folder", kOthersUnchanged, keep, 0, false, false},
      {"the folder's own place in other letter case", kOwnPlace, keep, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestAccount account;
    scoped_refptr<FakeSyncTask> task = NewTask();
    const std::wstring target = account.Path(L"a.txt");
    if (c.holder != kNothing) {
      ASSERT_TRUE(ScopedTempDir::WriteText(target, "mine"));
    }
    if (c.holder == kOwnUnchanged || c.holder == kOwnChanged || c.holder == kOthersUnchanged) {
      FileRecord row;
      // An id of own_id + 1 (8) makes the record another entry's, not this one's.
      SetServerId(row.ucID, c.holder == kOthersUnchanged ? own_id + 1 : own_id);
      SetServerId(row.ucParentID, 1);
      row.strServerName = L"a.txt";
      row.strLocalPath = target;
      ASSERT_TRUE(account.files()->AddFileRecord(row));
    }
    // Rewritten after its record was added: the copy this test calls changed here since it was
    // synced.
    if (c.holder == kOwnChanged) {
      ASSERT_TRUE(ScopedTempDir::WriteText(target, "mine, edited since"));
    }
    // A own_path that differs from the target only in case still counts as the entry's own place,
    // so nothing moves and the result is 1.
    const std::wstring own_path = c.holder == kOwnPlace ? account.Path(L"A.TXT") : std::wstring();
    std::wstring replaced = L"unset";
    // replaced starts as "unset", so the check below also shows that MakeRoomAt writes an empty
    // string whenever it names no copy to delete.
    EXPECT_EQ(c.result, task->MakeRoomAt(*account.files(), target, c.policy, own_id, own_path, &replaced));
    const bool aside = ScopedTempDir::Exists(account.Path(L"a(冲突).txt"));
    EXPECT_EQ(c.moved_aside, aside);
    EXPECT_EQ(c.replaced ? account.Path(L"a(冲突).txt") : std::wstring(), replaced);
    // The target still exists only when something was there and it was not moved aside.
    EXPECT_EQ(c.holder != kNothing && !c.moved_aside, ScopedTempDir::Exists(target));
  }
}

}  // namespace

#include "Util/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Util/RefCounted.h"
#include "Util/RunnableMethod.h"
#include "Util/SyncTaskTraits.h"
#include "Util/ThreadTable.h"
#include "Util/testing/ClosureTask.h"

namespace {

// Manual-reset event owned by a test.
class Event {
 public:
  Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle_); }
  void Set() { SetEvent(handle_); }
  bool Wait(DWORD ms = 10000) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

 private:
  HANDLE handle_;
};

// Runs `body` on thread `id` and waits for it.
void RunOn(int id, std::function<void()> body) {
  Event done;
  ASSERT_TRUE(PostTaskToThread(id, ZR_LOCATION("Test::RunOn"), new ClosureTask([&] {
                                 body();
                                 done.Set();
                               })));
  ASSERT_TRUE(done.Wait());
}

TEST(ThreadTableTest, PostToAThreadThatIsNotRunningDeletesTheTaskUnrun) {
  TaskTally tally;
  EXPECT_FALSE(PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("Test::Post"), tally.Make()));
  {
    CZRThread constructed_only("LUMO_FILE_THREAD", LUMO_FILE_THREAD, CZRMessageLoop::kKindIO);
    EXPECT_FALSE(PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("Test::Post"), tally.Make()));
  }
  EXPECT_EQ(0, tally.ran);
  EXPECT_EQ(2, tally.deleted);
}

TEST(ThreadTableTest, OutOfRangeIdsAndNullTasksAreHarmless) {
  TaskTally tally;
  EXPECT_FALSE(PostTaskToThread(-1, ZR_LOCATION("Test::Post"), tally.Make()));
  EXPECT_FALSE(PostTaskToThread(kZRThreadTableSize, ZR_LOCATION("Test::Post"), tally.Make()));
  EXPECT_FALSE(PostTaskToThread(0, ZR_LOCATION("Test::Post"), tally.Make()));
  EXPECT_EQ(3, tally.deleted);

  CZRThread thread("SYNC_MGR_THREAD", SYNC_MGR_THREAD, CZRMessageLoop::kKindIO);
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("Test::Post"), nullptr));
}

TEST(ThreadTableTest, ASecondThreadForAnOccupiedIdIsNotRegistered) {
  CZRThread first("LUMO_NET_THREAD", LUMO_NET_THREAD, CZRMessageLoop::kKindUI);
  CZRThread second("impostor", LUMO_NET_THREAD, CZRMessageLoop::kKindUI);
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  std::atomic<DWORD> ran_on{0};
  RunOn(LUMO_NET_THREAD, [&] { ran_on = GetCurrentThreadId(); });
  EXPECT_EQ(first.os_thread_id(), ran_on.load());
  second.Stop();
  // Stopping the impostor must not empty the slot the first thread holds.
  EXPECT_TRUE(PostTaskToThread(LUMO_NET_THREAD, ZR_LOCATION("Test::Post"), nullptr));
}

class ThreadKindTest : public ::testing::TestWithParam<CZRMessageLoop::Kind> {};

TEST_P(ThreadKindTest, TasksRunOnTheThreadInPostingOrderAndStopFinishesTheQueue) {
  CZRThread thread("LUMO_FILE_THREAD", LUMO_FILE_THREAD, GetParam());
  ASSERT_TRUE(thread.Start());
  EXPECT_NE(0u, thread.os_thread_id());

  std::vector<int> order;
  std::atomic<bool> wrong_thread{false};
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("Test::Post"), new ClosureTask([&, i] {
                                   if (GetCurrentThreadId() != thread.os_thread_id()) wrong_thread = true;
                                   order.push_back(i);
                                 })));
  }
  thread.Stop();
  EXPECT_FALSE(wrong_thread);
  ASSERT_EQ(100u, order.size());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(i, order[i]);

  TaskTally tally;
  EXPECT_FALSE(PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("Test::Post"), tally.Make()));
  EXPECT_EQ(1, tally.deleted);
  EXPECT_EQ(0u, thread.os_thread_id());
}

TEST_P(ThreadKindTest, StopSoonTwicePostsOneQuitAndEarlierTasksStillRun) {
  CZRThread thread("LUMO_FILE_THREAD", LUMO_FILE_THREAD, GetParam());
  ASSERT_TRUE(thread.Start());
  Event blocker_running, release_blocker;
  PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("Test::Block"), new ClosureTask([&] {
                     blocker_running.Set();
                     release_blocker.Wait();
                   }));
  ASSERT_TRUE(blocker_running.Wait());
  TaskTally tally;
  PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("Test::Post"), tally.Make());

  CZRMessageLoop* loop = thread.message_loop();
  thread.StopSoon();
  thread.StopSoon();
  EXPECT_TRUE(thread.stopping());
  EXPECT_EQ(2u, loop->PendingTaskCount());  // the task and one quit

  release_blocker.Set();
  thread.Stop();
  EXPECT_EQ(1, tally.ran);
  EXPECT_FALSE(thread.stopping());
}

INSTANTIATE_TEST_SUITE_P(BothLoopKinds, ThreadKindTest,
                         ::testing::Values(CZRMessageLoop::kKindIO, CZRMessageLoop::kKindUI));

// Refuses, on every thread of the process, to create the UI loop's window.
LRESULT CALLBACK RefuseLoopWindows(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    const wchar_t* window_class = reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs->lpszClass;
    if (!IS_INTRESOURCE(window_class) && wcscmp(window_class, L"KT_SyncDiskWndClass") == 0) return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(ThreadStartTest, AUIThreadWhoseWindowCannotBeMadeFailsToStart) {
  HHOOK hook = SetWindowsHookExW(WH_CBT, &RefuseLoopWindows, GetModuleHandleW(nullptr), 0);
  ASSERT_NE(nullptr, hook);
  CZRThread thread("LUMO_NET_THREAD", LUMO_NET_THREAD, CZRMessageLoop::kKindUI);
  const bool started = thread.Start();
  UnhookWindowsHookEx(hook);
  EXPECT_FALSE(started);
  EXPECT_FALSE(thread.started());
  EXPECT_EQ(nullptr, thread.message_loop());
  TaskTally tally;
  EXPECT_FALSE(PostTaskToThread(LUMO_NET_THREAD, ZR_LOCATION("Test::Post"), tally.Make()));
  EXPECT_EQ(0, tally.ran);
  EXPECT_EQ(1, tally.deleted);
  thread.Stop();  // nothing to stop

  // With the window allowed again the same object starts.
  ASSERT_TRUE(thread.Start());
  RunOn(LUMO_NET_THREAD, [] {});
}

TEST(ThreadTableTest, OnlyPostsToAnEqualOrLowerIdFromARegisteredThreadSkipTheLock) {
  CZRThread sync("SYNC_MGR_THREAD", SYNC_MGR_THREAD, CZRMessageLoop::kKindIO);
  CZRThread net("LUMO_NET_THREAD", LUMO_NET_THREAD, CZRMessageLoop::kKindUI);
  ASSERT_TRUE(sync.Start());
  ASSERT_TRUE(net.Start());

  struct Case {
    int from;
    int to;
    long locked_posts;
  };
  const Case cases[] = {
      {LUMO_NET_THREAD, SYNC_MGR_THREAD, 0},  // higher to lower: the target outlives the caller
      {LUMO_NET_THREAD, LUMO_NET_THREAD, 0},
      {SYNC_MGR_THREAD, LUMO_NET_THREAD, 1},  // lower to higher: the target may be stopping
  };
  for (const Case& c : cases) {
    long delta = -1;
    RunOn(c.from, [&] {
      long before = ThreadTableLockedPostCount();
      PostTaskToThread(c.to, ZR_LOCATION("Test::Post"), nullptr);
      delta = ThreadTableLockedPostCount() - before;
    });
    EXPECT_EQ(c.locked_posts, delta) << c.from << " -> " << c.to;
  }
  long before = ThreadTableLockedPostCount();
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("Test::Post"), nullptr);  // unregistered caller
  EXPECT_EQ(1, ThreadTableLockedPostCount() - before);
  net.Stop();
  sync.Stop();
}

// --- Sync tasks are destroyed on thread 1 ---------------------------------------------------------

class FakeSyncTask : public CZRRefCountedThreadSafe<FakeSyncTask, CSyncTaskTraits> {
 public:
  explicit FakeSyncTask(std::atomic<DWORD>* destroyed_on) : destroyed_on_(destroyed_on) {}

 private:
  friend class ::DestuctSyncTask;
  ~FakeSyncTask() { *destroyed_on_ = GetCurrentThreadId(); }
  std::atomic<DWORD>* destroyed_on_;
};

TEST(SyncTaskTraitsTest, LastReleaseOnAnotherThreadDestroysTheTaskOnThreadOne) {
  CZRThread sync("SYNC_MGR_THREAD", SYNC_MGR_THREAD, CZRMessageLoop::kKindIO);
  CZRThread net("LUMO_NET_THREAD", LUMO_NET_THREAD, CZRMessageLoop::kKindUI);
  ASSERT_TRUE(sync.Start());
  ASSERT_TRUE(net.Start());
  const DWORD sync_os_id = sync.os_thread_id();  // cleared once the thread has stopped

  std::atomic<DWORD> destroyed_on{0};
  FakeSyncTask* task = new FakeSyncTask(&destroyed_on);
  task->AddRef();
  RunOn(LUMO_NET_THREAD, [&] { task->Release(); });
  net.Stop();
  sync.Stop();  // runs the queued destroy task before the loop ends
  EXPECT_EQ(sync_os_id, destroyed_on.load());
}

TEST(SyncTaskTraitsTest, DestroyTaskRunsOnThreadOneItself) {
  CZRThread sync("SYNC_MGR_THREAD", SYNC_MGR_THREAD, CZRMessageLoop::kKindIO);
  ASSERT_TRUE(sync.Start());
  DWORD sync_os_id = sync.os_thread_id();
  std::atomic<DWORD> destroyed_on{0};
  FakeSyncTask* task = new FakeSyncTask(&destroyed_on);
  task->AddRef();
  task->Release();  // last release on the test thread
  sync.Stop();
  EXPECT_EQ(sync_os_id, destroyed_on.load());
}

// Signed out: thread 1 has ended when the last reference goes. The task is destroyed there,
// not left for good.
TEST(SyncTaskTraitsTest, LastReleaseAfterThreadOneEndedDestroysTheTaskThere) {
  CZRThread sync("SYNC_MGR_THREAD", SYNC_MGR_THREAD, CZRMessageLoop::kKindIO);
  ASSERT_TRUE(sync.Start());
  std::atomic<DWORD> destroyed_on{0};
  FakeSyncTask* task = new FakeSyncTask(&destroyed_on);
  task->AddRef();
  sync.Stop();
  task->Release();
  EXPECT_EQ(GetCurrentThreadId(), destroyed_on.load());
}

}  // namespace

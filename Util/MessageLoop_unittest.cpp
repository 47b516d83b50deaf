#include "Util/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Util/MessageLoopForIO.h"
#include "Util/MessageLoopForUI.h"
#include "Util/testing/ClosureTask.h"
#include "Util/testing/ProcessMemory.h"

namespace {

// The loops under test run on the test's own thread: deterministic, no second thread needed.
template <class Loop>
class MessageLoopTest : public ::testing::Test {};

using LoopKinds = ::testing::Types<CZRMessageLoopForIO, CZRMessageLoopForUI>;
TYPED_TEST_SUITE(MessageLoopTest, LoopKinds);

TYPED_TEST(MessageLoopTest, LoopRegistersAsCurrentForItsLifetime) {
  EXPECT_EQ(nullptr, CZRMessageLoop::current());
  {
    TypeParam loop;
    EXPECT_EQ(&loop, CZRMessageLoop::current());
  }
  EXPECT_EQ(nullptr, CZRMessageLoop::current());
}

TYPED_TEST(MessageLoopTest, TenPostsWakeTheIdleLoopOnceAndRunInOrder) {
  TypeParam loop;
  std::vector<int> order;
  for (int i = 0; i < 10; ++i)
    loop.PostTask(ZR_LOCATION("Test::Post"), new ClosureTask([&order, i] { order.push_back(i); }));
  EXPECT_EQ(1, loop.SignalledWakeUpCount());

  loop.PostTask(ZR_LOCATION("Test::Quit"), new ThreadQuitTask);
  loop.Run();
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), order);
}

TYPED_TEST(MessageLoopTest, PostStampsThePostingSite) {
  TypeParam loop;
  std::string function;
  int line = 0;
  ClosureTask* task = nullptr;
  task = new ClosureTask([&] {
    function = task->posted_from().function_name();
    line = task->posted_from().line_number();
  });
  EXPECT_EQ(-1, task->posted_from().line_number());
  loop.PostTask(Location("Poster::Method", "poster.cpp", 77), task);
  loop.PostTask(ZR_LOCATION("Test::Quit"), new ThreadQuitTask);
  loop.Run();
  EXPECT_EQ("Poster::Method", function);
  EXPECT_EQ(77, line);
}

TYPED_TEST(MessageLoopTest, QuitWhenIdleStillRunsTasksPostedByTasks) {
  TypeParam loop;
  int ran = 0;
  loop.PostTask(ZR_LOCATION("Test::Post"), new ClosureTask([&] {
                  ++ran;
                  loop.PostTask(ZR_LOCATION("Test::Chain"), new ClosureTask([&] { ++ran; }));
                }));
  loop.PostTask(ZR_LOCATION("Test::Quit"), new ThreadQuitTask);
  loop.Run();
  EXPECT_EQ(2, ran);
}

TYPED_TEST(MessageLoopTest, DestroyingTheLoopDeletesQueuedTasksUnrun) {
  TaskTally tally;
  {
    TypeParam loop;
    for (int i = 0; i < 5; ++i) loop.PostTask(ZR_LOCATION("Test::Post"), tally.Make());
  }
  EXPECT_EQ(0, tally.ran);
  EXPECT_EQ(5, tally.deleted);
}

TYPED_TEST(MessageLoopTest, TasksPostedByADyingTasksDestructorAreDeletedToo) {
  TaskTally tally;
  {
    auto loop = std::make_unique<TypeParam>();
    TypeParam* raw = loop.get();
    loop->PostTask(ZR_LOCATION("Test::Post"),
                   new ClosureTask(nullptr, [raw, &tally] {
                     ++tally.deleted;
                     raw->PostTask(ZR_LOCATION("Test::FromDestructor"), tally.Make());
                   }));
    loop.reset();
  }
  EXPECT_EQ(0, tally.ran);
  EXPECT_EQ(2, tally.deleted);
}

// --- UI loop specifics --------------------------------------------------------------------------

struct WindowLog {
  std::vector<std::string> entries;
};

LRESULT CALLBACK RecordingWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_APP) {
    auto* log = reinterpret_cast<WindowLog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    log->entries.push_back("m" + std::to_string(wparam));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A burst of posts (a first sync's report of every file) while blocks that outlive the tasks are
// made: once the tasks have run, their memory goes back to the system, whatever was kept amid
// them.
TEST(MessageLoopForIOTest, ABurstOfPostsGivesItsMemoryBackOnceRun) {
  CZRMessageLoopForIO loop;
  std::vector<std::unique_ptr<std::string>> kept;
  int ran = 0;
  const uint64_t before = CommittedPrivateBytes();
  for (int i = 0; i < 20000; ++i) {
    // A posting site whose names live inside its strings: the tasks' own blocks are measured.
    loop.PostTask(Location("Post", "t.cpp", 1), new ClosureTask([&ran] { ++ran; }));
    if (i % 50 == 0) kept.push_back(std::make_unique<std::string>(100, 'k'));
  }
  const uint64_t burst = CommittedPrivateBytes() - before;
  ASSERT_GT(burst, 2000000u);
  loop.PostTask(ZR_LOCATION("Test::Quit"), new ThreadQuitTask);
  loop.Run();
  ASSERT_EQ(20000, ran);
  const uint64_t after = CommittedPrivateBytes();
  EXPECT_LT(after > before ? after - before : 0, burst / 4) << "burst " << burst;
}

class RecordingWindow {
 public:
  explicit RecordingWindow(WindowLog* log) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &RecordingWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LumoTestRecordingWindow";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(log));
  }
  ~RecordingWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_;
};

TEST(MessageLoopForUITest, WindowMessagesAreDispatchedBetweenTasks) {
  CZRMessageLoopForUI loop;
  WindowLog log;
  RecordingWindow window(&log);
  for (int i = 0; i < 5; ++i) {
    loop.PostTask(ZR_LOCATION("Test::Post"), new ClosureTask([&log, &window, i] {
                    log.entries.push_back("t" + std::to_string(i));
                    PostMessageW(window.hwnd(), WM_APP, i, 0);
                  }));
  }
  loop.PostTask(ZR_LOCATION("Test::Quit"), new ThreadQuitTask);
  loop.Run();

  ASSERT_EQ(10u, log.entries.size());
  // Each task's message is handled before the next task runs: a busy task queue never starves
  // the windows of threads 3 and 4.
  for (int i = 0; i < 4; ++i) {
    auto message = std::find(log.entries.begin(), log.entries.end(), "m" + std::to_string(i));
    auto next_task = std::find(log.entries.begin(), log.entries.end(), "t" + std::to_string(i + 1));
    EXPECT_LT(message - log.entries.begin(), next_task - log.entries.begin()) << "message " << i;
  }
}

TEST(MessageLoopForUITest, WmQuitEndsTheLoopAndIsPostedAgainForAnOuterLoop) {
  CZRMessageLoopForUI loop;
  TaskTally tally;
  PostQuitMessage(3);
  loop.Run();
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(3u, msg.wParam);
}

TEST(MessageLoopForUITest, ForeignModalLoopDispatchingTheWakeUpRunsTasks) {
  CZRMessageLoopForUI loop;
  int ran = 0;
  loop.PostTask(ZR_LOCATION("Test::Post"), new ClosureTask([&] { ++ran; }));
  loop.PostTask(ZR_LOCATION("Test::Post"), new ClosureTask([&] { ++ran; }));
  // A plain GetMessage/DispatchMessage loop, as a modal dialog would run.
  MSG msg;
  for (int i = 0; i < 10 && ran < 2 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(2, ran);
}

}  // namespace

#include "transfer/DovWrapper.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <functional>
#include <type_traits>

#include "transfer/testing/FakeDovEngine.h"
#include "transfer/testing/RecordingUploadCallback.h"

namespace DiskTransfer {
namespace {

using testing::FakeDovEngine;
using testing::RecordingUploadCallback;

static_assert(!std::is_convertible<EngineIndex, WrapperIndex>::value, "the two index spaces stay apart");
static_assert(!std::is_convertible<int, EngineIndex>::value, "no index from a bare int by accident");

class DovWrapperTest : public ::testing::Test {
 protected:
  DovWrapperTest() : wrapper_(nullptr, [this] { return now_; }) {}
  void SetUp() override { ASSERT_TRUE(wrapper_.InitWithEngine(&engine_)); }
  void TearDown() override { wrapper_.Shutdown(); }

  UpLoadData Data() { return UpLoadData{L"127.0.0.1", 8080, L"00FF", std::wstring(40, L'A'), L"dov", L"C:\\f.bin"}; }

  uint64_t now_ = 5000;
  FakeDovEngine engine_;
  CDovWrapper wrapper_;
};

TEST_F(DovWrapperTest, InitHandsOverSinkAndSettings) {
  ASSERT_GE(engine_.calls.size(), 3u);
  EXPECT_EQ(L"SetEventSink", engine_.calls[0]);
  EXPECT_EQ(L"SetSetting1 1024", engine_.calls[1]);
  EXPECT_EQ(L"SetSetting2 131072", engine_.calls[2]);
}

TEST_F(DovWrapperTest, StartPassesArgumentsAndWritesTheIndex) {
  RecordingUploadCallback cb;
  int index = 0;
  ASSERT_TRUE(wrapper_.Start(Data(), &index, 5000, &cb));
  EXPECT_EQ(101, index);
  EXPECT_EQ(101, cb.m_nUploadIndex);
  EXPECT_EQ(L"StartUpload 127.0.0.1 8080 00FF " + std::wstring(40, L'A') + L" dov C:\\f.bin", engine_.calls.back());

  ASSERT_TRUE(wrapper_.Resume(Data(), 0, &index, 5000, &cb));
  EXPECT_EQ(102, index);
  EXPECT_EQ(L" 0", engine_.calls.back().substr(engine_.calls.back().size() - 2));
  EXPECT_EQ(2u, wrapper_.SignalCount());
}

// A content in memory goes to the engine as bytes, for a start and a resume alike; it registers
// its signal as a start from a path does.
TEST_F(DovWrapperTest, StartFromMemoryHandsTheBytesToTheEngine) {
  RecordingUploadCallback cb;
  int index = 0;
  const std::string body("small\0file", 10);
  for (bool resume : {false, true}) {
    ASSERT_TRUE(wrapper_.StartFromMemory(Data(), body.data(), static_cast<uint32_t>(body.size()), resume, &index, &cb));
    EXPECT_EQ(index, cb.m_nUploadIndex);
    EXPECT_EQ(L"StartUploadBytes 127.0.0.1 8080 00FF " + std::wstring(40, L'A') + L" dov 10 " + (resume ? L"1" : L"0"),
              engine_.calls.back());
    EXPECT_EQ(body, engine_.bodies.back());
  }
  EXPECT_EQ(2u, wrapper_.SignalCount());
  EXPECT_FALSE(wrapper_.StartFromMemory(Data(), nullptr, 10, false, &index, &cb));
  EXPECT_EQ(2u, engine_.bodies.size());
}

TEST_F(DovWrapperTest, RefusedStartRegistersNothing) {
  RecordingUploadCallback cb;
  int index = -1;
  engine_.refuseNext = true;
  EXPECT_FALSE(wrapper_.Start(Data(), &index, 5000, &cb));
  EXPECT_EQ(0u, wrapper_.SignalCount());
  EXPECT_EQ(0, cb.m_nUploadIndex);
}

// The end event: mapped error, raw error, and a completed size never below the total.
TEST_F(DovWrapperTest, EndEventCompletesOnceWithMappedError) {
  const struct {
    LONG engineError;
    int mapped;
    ULONGLONG eventDone;
  } cases[] = {{0, 6, 5000}, {2, 8, 100}, {3, 9, 0}, {30102, 12, 0}, {30112, 13, 4999}, {1, 7, 7000}};
  for (const auto& c : cases) {
    RecordingUploadCallback cb;
    int index = 0;
    ASSERT_TRUE(wrapper_.Start(Data(), &index, 5000, &cb));
    engine_.Raise(kDovEventUploadProgress, index, 0, 5000, 1200);
    engine_.Raise(kDovEventUploadEnd, index, c.engineError, 5000, c.eventDone);
    engine_.Raise(kDovEventUploadEnd, index, c.engineError, 5000, c.eventDone);  // a repeat is ignored
    EXPECT_EQ(1, cb.completions.load()) << c.engineError;
    EXPECT_EQ(c.mapped, cb.lastError);
    EXPECT_EQ(c.engineError, cb.lastServiceError);
    EXPECT_EQ(5000u, cb.lastTotal);
    EXPECT_EQ(c.eventDone > 5000 ? c.eventDone : 5000u, cb.lastDone);
    EXPECT_EQ(std::wstring(L"CleanUpload ") + std::to_wstring(index), engine_.calls.back());
  }
  EXPECT_EQ(0u, wrapper_.SignalCount());
}

TEST_F(DovWrapperTest, StopDropsTheSignalSoLateEventsReachNobody) {
  RecordingUploadCallback cb;
  int index = 0;
  ASSERT_TRUE(wrapper_.Start(Data(), &index, 5000, &cb));
  ASSERT_TRUE(wrapper_.Stop(index, 0));
  EXPECT_EQ(L"StopUpload " + std::to_wstring(index) + L" 0", engine_.calls.back());
  engine_.Raise(kDovEventUploadEnd, index, 2, 5000, 10);
  EXPECT_EQ(0, cb.completions.load());
  EXPECT_EQ(0u, wrapper_.SignalCount());
}

// A safety net against a hang, never a timing check: a loaded machine may keep a new thread
// waiting for seconds.
constexpr DWORD kHangLimitMs = 60000;

// Runs `work` on a thread of its own and waits up to `ms` for it; false when it did not end in
// time (the thread is then left to finish on its own). A Windows thread, not a detached
// std::thread: the MinGW thread library's detach fails with "No such process" when the thread
// has already ended, which ended this program under load.
struct OtherThreadRun {
  std::function<void()> work;
  HANDLE done;
};

DWORD WINAPI RunOtherThread(void* context) {
  std::unique_ptr<OtherThreadRun> run(static_cast<OtherThreadRun*>(context));
  run->work();
  SetEvent(run->done);
  CloseHandle(run->done);
  return 0;
}

bool RunOnOtherThreadWithin(std::function<void()> work, DWORD ms) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE peer = nullptr;
  DuplicateHandle(GetCurrentProcess(), done, GetCurrentProcess(), &peer, 0, FALSE, DUPLICATE_SAME_ACCESS);
  auto* run = new OtherThreadRun{std::move(work), peer};
  HANDLE thread = CreateThread(nullptr, 0, &RunOtherThread, run, 0, nullptr);
  if (!thread) {
    delete run;
    CloseHandle(peer);
    CloseHandle(done);
    return false;
  }
  CloseHandle(thread);
  const bool ended = WaitForSingleObject(done, ms) == WAIT_OBJECT_0;
  CloseHandle(done);
  return ended;
}

// The engine may wait, inside a start, for an upload thread that is delivering its end event
// (our engine reaps finished threads there). That delivery must not need anything the start holds.
TEST_F(DovWrapperTest, AStartThatWaitsForAnEventDeliveryGoesThrough) {
  RecordingUploadCallback first, second;
  int firstIndex = 0, secondIndex = 0;
  ASSERT_TRUE(wrapper_.Start(Data(), &firstIndex, 5000, &first));
  bool delivered = false;
  engine_.onStart = [&](LONG) {
    delivered = RunOnOtherThreadWithin([&] { engine_.Raise(kDovEventUploadEnd, firstIndex, 0, 5000, 5000); }, kHangLimitMs);
  };
  ASSERT_TRUE(wrapper_.Resume(Data(), 0, &secondIndex, 5000, &second));
  engine_.onStart = nullptr;
  EXPECT_TRUE(delivered);
  EXPECT_EQ(1, first.completions.load());
  EXPECT_EQ(0, second.completions.load());
  EXPECT_EQ(1u, wrapper_.SignalCount());
}

// An upload that fails at once ends before its start has returned: the end still reaches its
// callback, exactly once.
TEST_F(DovWrapperTest, AnEndBeforeTheStartReturnedStillCompletes) {
  RecordingUploadCallback cb;
  engine_.onStart = [&](LONG index) {
    EXPECT_TRUE(RunOnOtherThreadWithin([&] { engine_.Raise(kDovEventUploadEnd, index, 2, 5000, 10); }, kHangLimitMs));
  };
  int index = 0;
  ASSERT_TRUE(wrapper_.Start(Data(), &index, 5000, &cb));
  engine_.onStart = nullptr;
  EXPECT_EQ(1, cb.completions.load());
  EXPECT_EQ(8, cb.lastError);
  EXPECT_EQ(0u, wrapper_.SignalCount());
  engine_.Raise(kDovEventUploadEnd, index, 2, 5000, 10);
  EXPECT_EQ(1, cb.completions.load());

  // An end for an index that no start claims is not kept for a later one.
  engine_.onStart = [&](LONG index) {
    EXPECT_TRUE(
        RunOnOtherThreadWithin([&] { engine_.Raise(kDovEventUploadEnd, index + 1, 0, 5000, 5000); }, kHangLimitMs));
  };
  RecordingUploadCallback other;
  ASSERT_TRUE(wrapper_.Start(Data(), &index, 5000, &other));
  engine_.onStart = nullptr;
  RecordingUploadCallback next;
  ASSERT_TRUE(wrapper_.Start(Data(), &index, 5000, &next));
  EXPECT_EQ(0, other.completions.load());
  EXPECT_EQ(0, next.completions.load());
}

// The end event a stop provokes, even one raised while the stop is still in the engine, never
// reaches the stopped upload's callback.
TEST_F(DovWrapperTest, AStoppedUploadNeverReportsCompletion) {
  RecordingUploadCallback cb;
  int index = 0;
  ASSERT_TRUE(wrapper_.Start(Data(), &index, 5000, &cb));
  engine_.onStop = [&](LONG stopped) {
    EXPECT_TRUE(RunOnOtherThreadWithin([&] { engine_.Raise(kDovEventUploadEnd, stopped, 2, 5000, 10); }, kHangLimitMs));
  };
  ASSERT_TRUE(wrapper_.Stop(index, 0));
  engine_.onStop = nullptr;
  EXPECT_EQ(0, cb.completions.load());
  EXPECT_EQ(0u, wrapper_.SignalCount());
}

TEST_F(DovWrapperTest, QueuedUploadsRunOneAtATimeInIndexOrder) {
  RecordingUploadCallback a, b, c;
  int ia = 0, ib = 0, ic = 0;
  ASSERT_TRUE(wrapper_.Queue(L"a", &ia, &a));
  ASSERT_TRUE(wrapper_.Queue(L"b", &ib, &b));
  ASSERT_TRUE(wrapper_.Queue(L"c", &ic, &c));
  EXPECT_EQ(1, ia);
  EXPECT_EQ(2, ib);
  EXPECT_EQ(3, ic);
  EXPECT_EQ(1u, engine_.Count(L"UploadFile"));
  EXPECT_EQ(1u, wrapper_.RunningCount());
  EXPECT_EQ(2u, wrapper_.QueuedCount());

  // Engine index 101 belongs to wrapper index 1; its end starts "b" (engine index 102).
  engine_.Raise(kDovEventPathUploadProgress, 101, 0, 10, 5);
  EXPECT_EQ(1, a.progress.load());
  engine_.Raise(kDovEventPathUploadEnd, 101, 0, 10, 10);
  EXPECT_EQ(1, a.completions.load());
  EXPECT_EQ(6, a.lastError);
  EXPECT_EQ(L"UploadFile b", engine_.calls.back());
  engine_.Raise(kDovEventPathUploadEnd, 102, 3, 10, 1);
  EXPECT_EQ(9, b.lastError);
  EXPECT_EQ(L"UploadFile c", engine_.calls.back());
  EXPECT_EQ(0, c.completions.load());
}

TEST_F(DovWrapperTest, RemovingAQueuedUploadNeverReachesTheEngine) {
  RecordingUploadCallback a, b;
  int ia = 0, ib = 0, out = -1;
  ASSERT_TRUE(wrapper_.Queue(L"a", &ia, &a));
  ASSERT_TRUE(wrapper_.Queue(L"b", &ib, &b));
  size_t callsBefore = engine_.calls.size();
  ASSERT_TRUE(wrapper_.Remove(ib, &out));
  EXPECT_EQ(0, out);
  EXPECT_EQ(callsBefore, engine_.calls.size());
  EXPECT_EQ(0u, wrapper_.QueuedCount());

  // Removing the running one cancels it in the engine.
  ASSERT_TRUE(wrapper_.Remove(ia, &out));
  EXPECT_EQ(L"CancelUpload 101", engine_.calls.back());
  EXPECT_EQ(0u, wrapper_.RunningCount());
}

TEST_F(DovWrapperTest, QueuedUploadTheEngineRefusesEndsWithACompletion) {
  RecordingUploadCallback a, b, c;
  int ia = 0, ib = 0, ic = 0;
  ASSERT_TRUE(wrapper_.Queue(L"a", &ia, &a));
  ASSERT_TRUE(wrapper_.Queue(L"b", &ib, &b));
  ASSERT_TRUE(wrapper_.Queue(L"c", &ic, &c));
  engine_.refuseNext = true;
  engine_.Raise(kDovEventPathUploadEnd, 101, 0, 1, 1);
  EXPECT_EQ(1, b.completions.load());
  EXPECT_EQ(L"UploadFile c", engine_.calls.back());  // the next one still gets its turn
}

TEST(DovWrapperNoEngineTest, EveryOperationFails) {
  CDovWrapper wrapper(nullptr, [] { return uint64_t{1}; });
  RecordingUploadCallback cb;
  int index = 0, out = 0;
  UpLoadData data;
  EXPECT_FALSE(wrapper.Queue(L"a", &index, &cb));
  EXPECT_FALSE(wrapper.Remove(1, &out));
  EXPECT_FALSE(wrapper.Start(data, &index, 1, &cb));
  EXPECT_FALSE(wrapper.Resume(data, 0, &index, 1, &cb));
  EXPECT_FALSE(wrapper.Stop(1, 0));
  EXPECT_FALSE(wrapper.SetSetting1(1));
  EXPECT_FALSE(wrapper.SetSetting2(1));
}

TEST_F(DovWrapperTest, SpeedTimerReportsProgressFromTheTimerThread) {
  CTimerService timers;
  timers.Start();
  CDovWrapper wrapper(&timers, [this] { return now_; }, 5);
  FakeDovEngine engine;
  ASSERT_TRUE(wrapper.InitWithEngine(&engine));
  RecordingUploadCallback cb;
  int index = 0;
  ASSERT_TRUE(wrapper.Start(Data(), &index, 4000, &cb));
  engine.Raise(kDovEventUploadProgress, index, 0, 4000, 1000);
  for (int i = 0; i < 2000; ++i) {
    if (cb.progress.load() > 0) break;
    Sleep(1);
  }
  EXPECT_GE(cb.progress.load(), 1);
  engine.Raise(kDovEventUploadEnd, index, 0, 4000, 4000);
  EXPECT_EQ(1, cb.completions.load());
  wrapper.Shutdown();
  EXPECT_EQ(0u, timers.PendingCount());
}

// A small upload may send most of its bytes before its start has returned: that progress is
// kept for the start's signal, not dropped (a test that held the last bytes back until progress
// was seen waited for ever).
TEST_F(DovWrapperTest, ProgressBeforeTheStartReturnedIsReported) {
  CTimerService timers;
  timers.Start();
  CDovWrapper wrapper(&timers, [this] { return now_; }, 5);
  FakeDovEngine engine;
  ASSERT_TRUE(wrapper.InitWithEngine(&engine));
  RecordingUploadCallback cb;
  engine.onStart = [&](LONG index) {
    EXPECT_TRUE(RunOnOtherThreadWithin([&] { engine.Raise(kDovEventUploadProgress, index, 0, 4000, 3000); },
                                       kHangLimitMs));
  };
  int index = 0;
  ASSERT_TRUE(wrapper.Start(Data(), &index, 4000, &cb));
  engine.onStart = nullptr;
  for (int i = 0; i < 10000 && cb.progress.load() == 0; ++i) Sleep(1);
  EXPECT_GE(cb.progress.load(), 1);
  EXPECT_EQ(3000u, cb.lastDone);
  EXPECT_EQ(4000u, cb.lastTotal);
  engine.Raise(kDovEventUploadEnd, index, 0, 4000, 4000);
  EXPECT_EQ(1, cb.completions.load());
  wrapper.Shutdown();
}

}  // namespace
}  // namespace DiskTransfer

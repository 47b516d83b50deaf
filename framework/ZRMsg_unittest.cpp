#include "framework/ZRMsg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/ZRCoreStartup.h"
#include "framework/testing/PumpMessages.h"

namespace {

// A record that counts its copies in flight and how often one was deleted.
struct CountedRecord {
  static std::atomic<int> live;
  static std::atomic<int> deleted;
  explicit CountedRecord(int v) : value(v) { ++live; }
  CountedRecord(const CountedRecord& other) : value(other.value) { ++live; }
  ~CountedRecord() {
    --live;
    ++deleted;
  }
  int value;
};
std::atomic<int> CountedRecord::live{0};
std::atomic<int> CountedRecord::deleted{0};

// What the handlers of a test saw.
struct Seen {
  std::vector<DWORD> ids;
  std::vector<LPARAM> params;
  std::vector<DWORD> threads;
  int record_sum = 0;
};
Seen* g_seen = nullptr;

void RecordingHandler(DWORD id, LPARAM param) {
  g_seen->ids.push_back(id);
  g_seen->params.push_back(param);
  g_seen->threads.push_back(GetCurrentThreadId());
}

void RecordingContextHandler(void* context, DWORD id, LPARAM param) {
  static_cast<Seen*>(context)->ids.push_back(id);
  static_cast<Seen*>(context)->params.push_back(param);
  static_cast<Seen*>(context)->threads.push_back(GetCurrentThreadId());
}

// The handler that owns a CountedRecord.
void RecordTakingHandler(void* context, DWORD, LPARAM param) {
  auto* record = reinterpret_cast<CountedRecord*>(param);
  static_cast<Seen*>(context)->record_sum += record->value;
  static_cast<Seen*>(context)->params.push_back(param);
  delete record;
}

// Takes its record and unsubscribes the handler of `g_seen` that would run after it.
void RecordTakingUnsubscriber(void* context, DWORD id, LPARAM param);
IZRMsg* g_bus = nullptr;

class ZRMsgTest : public testing::Test {
 protected:
  void SetUp() override {
    CountedRecord::live = 0;
    CountedRecord::deleted = 0;
    g_seen = &seen_;
    ASSERT_EQ(S_OK, StartZRCore());
    ASSERT_EQ(S_OK, StartZRMsgBus());
    ASSERT_EQ(S_OK, GetZRMsg(&bus_));
  }
  void TearDown() override {
    if (bus_) bus_->Release();
    ShutdownZRCore();
    PumpPendingMessages();  // stale bus messages must find nothing to run or free
    EXPECT_EQ(0, CountedRecord::live.load());
    g_seen = nullptr;
  }

  // Registers a handler from a thread of its own, which then ends.
  void RegisterFromWorker(DWORD id) {
    std::thread([this, id] { EXPECT_EQ(S_OK, bus_->AddHandler(id, &RecordingHandler)); }).join();
  }

  Seen seen_;
  IZRMsg* bus_ = nullptr;
};

TEST_F(ZRMsgTest, WorkerPostRunsOnTheBusThreadAfterThePostReturned) {
  ASSERT_EQ(S_OK, bus_->AddHandler(343, &RecordingHandler));
  bool handler_ran_before_post_returned = true;
  std::thread worker([&] {
    EXPECT_TRUE(PostZRMsg(343, 2));
    handler_ran_before_post_returned = !seen_.ids.empty();
  });
  worker.join();  // the bus thread is not pumping: nothing can have run yet
  EXPECT_FALSE(handler_ran_before_post_returned);
  ASSERT_TRUE(PumpMessagesUntil([&] { return !seen_.ids.empty(); }));
  EXPECT_EQ(std::vector<DWORD>{343}, seen_.ids);
  EXPECT_EQ(std::vector<LPARAM>{2}, seen_.params);
  EXPECT_EQ(std::vector<DWORD>{GetCurrentThreadId()}, seen_.threads);
}

TEST_F(ZRMsgTest, SameThreadDeliveriesSkipHandlersOfOtherThreads) {
  RegisterFromWorker(400);
  ASSERT_EQ(S_OK, bus_->AddContextHandler(&seen_, 401, &RecordingContextHandler));

  EXPECT_TRUE(PostZRMsg(400, 1));                 // same-thread: the worker's handler stays out
  EXPECT_EQ(1, bus_->SendMsg(400, 2, TRUE));      // same-thread send: also out
  EXPECT_EQ(1, bus_->SendMsg(400, 3, FALSE));     // all handlers: runs
  EXPECT_TRUE(bus_->PostMsg(400, 4, FALSE));      // all handlers: runs
  EXPECT_TRUE(PostZRMsg(401, 5));                 // registered here: runs
  EXPECT_EQ(0, bus_->SendDirect(400, 6, TRUE));   // direct, same-thread: out
  EXPECT_EQ(0, bus_->SendDirect(400, 7, FALSE));  // direct, all: runs at once
  ASSERT_TRUE(PumpMessagesUntil([&] { return seen_.params.size() >= 4; }));
  PumpPendingMessages();
  EXPECT_EQ((std::vector<LPARAM>{3, 7, 4, 5}), seen_.params);
}

TEST_F(ZRMsgTest, HandlerRegisteredTwiceIsRefusedAndRunsOnce) {
  EXPECT_EQ(S_OK, bus_->AddContextHandler(&seen_, 354, &RecordingContextHandler));
  EXPECT_EQ(E_FAIL, bus_->AddContextHandler(&seen_, 354, &RecordingContextHandler));
  Seen other;
  EXPECT_EQ(S_OK, bus_->AddContextHandler(&other, 354, &RecordingContextHandler));  // other context
  EXPECT_EQ(S_OK, bus_->AddHandler(354, &RecordingHandler));
  EXPECT_EQ(E_FAIL, bus_->AddHandler(354, &RecordingHandler));
  EXPECT_EQ(E_FAIL, bus_->AddHandlerRecord(3, 354, reinterpret_cast<ZRMsgAnyFn>(&RecordingHandler), nullptr));

  EXPECT_EQ(1, bus_->SendMsg(354, 0, TRUE));
  EXPECT_EQ(2u, seen_.ids.size());  // once through the context handler, once through the plain one
  EXPECT_EQ(1u, other.ids.size());

  EXPECT_EQ(S_OK, bus_->RemoveContextHandler(&seen_, 354, &RecordingContextHandler));
  EXPECT_EQ(E_FAIL, bus_->RemoveContextHandler(&seen_, 354, &RecordingContextHandler));
  EXPECT_EQ(E_FAIL, bus_->RemoveHandler(999, &RecordingHandler));
}

TEST_F(ZRMsgTest, SendReportsDispatchAndIgnoresTheUnusedWindowMessage) {
  EXPECT_EQ(1, bus_->SendMsg(12345, 0, TRUE));  // no handler: still dispatched
  ASSERT_EQ(S_OK, bus_->AddHandler(77, &RecordingHandler));

  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, CZRMsgStub::kWindowClass, nullptr);
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(0, SendMessageW(window, CZRMsgStub::kMsgIgnored, 77, 1));
  EXPECT_TRUE(seen_.ids.empty());
  EXPECT_EQ(1, SendMessageW(window, CZRMsgStub::kMsgSpare, 77, 2));
  EXPECT_EQ(std::vector<LPARAM>{2}, seen_.params);
}

// Handlers that unsubscribe while a dispatch runs.
void UnsubscribesItself(void* context, DWORD id, LPARAM param) {
  RecordingContextHandler(context, id, param);
  EXPECT_EQ(S_OK, g_bus->RemoveContextHandler(context, id, &UnsubscribesItself));
}
void UnsubscribesTheNext(DWORD id, LPARAM param) {
  RecordingHandler(id, param);
  g_bus->RemoveContextHandler(g_seen, id, &RecordingContextHandler);  // E_FAIL once it is gone
}

TEST_F(ZRMsgTest, HandlersMayUnsubscribeDuringDispatch) {
  g_bus = bus_;
  Seen self;
  ASSERT_EQ(S_OK, bus_->AddContextHandler(&self, 500, &UnsubscribesItself));
  ASSERT_EQ(S_OK, bus_->AddHandler(500, &UnsubscribesTheNext));
  ASSERT_EQ(S_OK, bus_->AddContextHandler(&seen_, 500, &RecordingContextHandler));
  bus_->SendMsg(500, 1, TRUE);
  bus_->SendMsg(500, 2, TRUE);
  EXPECT_EQ(std::vector<LPARAM>{1}, self.params);      // ran once, then gone
  // The plain handler ran twice; the handler it removed never ran, not even in the first walk.
  EXPECT_EQ((std::vector<LPARAM>{1, 2}), seen_.params);
  g_bus = nullptr;
}

TEST_F(ZRMsgTest, PostedRecordsAreFreedExactlyOnce) {
  ASSERT_EQ(S_OK, bus_->AddContextHandler(&seen_, 350, &RecordTakingHandler));
  RegisterFromWorker(351);  // handler of another thread: same-thread posts do not reach it

  EXPECT_TRUE(PostZRMsgRecord(350, new CountedRecord(5)));  // the handler frees it
  EXPECT_TRUE(PostZRMsgRecord(352, new CountedRecord(6)));  // no handler: the bus frees it
  EXPECT_TRUE(PostZRMsgRecord(351, new CountedRecord(7)));  // no handler on this thread
  ASSERT_TRUE(PumpMessagesUntil([] { return CountedRecord::live.load() == 0; }));
  EXPECT_EQ(3, CountedRecord::deleted.load());
  EXPECT_EQ(5, seen_.record_sum);
  EXPECT_TRUE(seen_.ids.empty());  // the worker's plain handler never ran

  // A handler that went away between post and delivery.
  EXPECT_TRUE(PostZRMsgRecord(350, new CountedRecord(8)));
  ASSERT_EQ(S_OK, bus_->RemoveContextHandler(&seen_, 350, &RecordTakingHandler));
  ASSERT_TRUE(PumpMessagesUntil([] { return CountedRecord::live.load() == 0; }));
  EXPECT_EQ(4, CountedRecord::deleted.load());
  EXPECT_EQ(5, seen_.record_sum);
}

TEST_F(ZRMsgTest, EachHandlerOfAPostedRecordFreesItsOwnCopy) {
  Seen second;
  ASSERT_EQ(S_OK, bus_->AddContextHandler(&seen_, 350, &RecordTakingHandler));
  ASSERT_EQ(S_OK, bus_->AddContextHandler(&second, 350, &RecordTakingHandler));
  EXPECT_TRUE(PostZRMsgRecord(350, new CountedRecord(5)));
  ASSERT_TRUE(PumpMessagesUntil([&] { return seen_.record_sum == 5 && second.record_sum == 5; }));
  EXPECT_EQ(0, CountedRecord::live.load());
  EXPECT_EQ(2, CountedRecord::deleted.load());  // one copy and the record itself, once each
  ASSERT_EQ(1u, seen_.params.size());
  ASSERT_EQ(1u, second.params.size());
  EXPECT_NE(seen_.params[0], second.params[0]);
}

void RecordTakingUnsubscriber(void* context, DWORD id, LPARAM param) {
  RecordTakingHandler(context, id, param);
  g_bus->RemoveContextHandler(g_seen, id, &RecordTakingHandler);
}

TEST_F(ZRMsgTest, ARecordWhoseLastHandlerWentAwayDuringTheWalkIsFreedByTheBus) {
  g_bus = bus_;
  g_seen = &seen_;
  Seen first;
  ASSERT_EQ(S_OK, bus_->AddContextHandler(&first, 350, &RecordTakingUnsubscriber));
  ASSERT_EQ(S_OK, bus_->AddContextHandler(&seen_, 350, &RecordTakingHandler));
  EXPECT_TRUE(PostZRMsgRecord(350, new CountedRecord(5)));
  ASSERT_TRUE(PumpMessagesUntil([] { return CountedRecord::live.load() == 0; }));
  EXPECT_EQ(5, first.record_sum);
  EXPECT_EQ(0, seen_.record_sum);
  EXPECT_EQ(2, CountedRecord::deleted.load());
  g_bus = nullptr;
  g_seen = nullptr;
}

TEST_F(ZRMsgTest, ShutdownWithQueuedRecordsFreesThemOnce) {
  ASSERT_EQ(S_OK, bus_->AddContextHandler(&seen_, 350, &RecordTakingHandler));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(PostZRMsgRecord(350, new CountedRecord(i)));
  EXPECT_EQ(10, CountedRecord::live.load());
  bus_->Release();
  bus_ = nullptr;
  ShutdownZRCore();
  EXPECT_EQ(0, CountedRecord::live.load());
  EXPECT_EQ(10, CountedRecord::deleted.load());
  PumpPendingMessages();  // the queued window messages are stale now
  EXPECT_EQ(10, CountedRecord::deleted.load());
  EXPECT_EQ(0, seen_.record_sum);

  // Without a bus a record is freed at once.
  EXPECT_FALSE(PostZRMsgRecord(350, new CountedRecord(1)));
  EXPECT_EQ(11, CountedRecord::deleted.load());
}

TEST_F(ZRMsgTest, ManyWorkersPostingRecordsLoseNothing) {
  ASSERT_EQ(S_OK, bus_->AddContextHandler(&seen_, 350, &RecordTakingHandler));
  const int kWorkers = 4;
  const int kPosts = 250;
  std::atomic<int> posted{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kPosts; ++i) {
        if (PostZRMsgRecord(350, new CountedRecord(1))) ++posted;
      }
    });
  }
  // Handlers come and go on the bus thread while the posts arrive.
  for (int round = 0; round < 20; ++round) {
    PumpPendingMessages();
    bus_->RemoveContextHandler(&seen_, 350, &RecordTakingHandler);
    PumpPendingMessages();
    bus_->AddContextHandler(&seen_, 350, &RecordTakingHandler);
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(kWorkers * kPosts, posted.load());
  ASSERT_TRUE(PumpMessagesUntil([] { return CountedRecord::live.load() == 0; }));
  EXPECT_EQ(kWorkers * kPosts, CountedRecord::deleted.load());
  EXPECT_LE(seen_.record_sum, kWorkers * kPosts);
}

}  // namespace

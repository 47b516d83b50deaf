#include "Util/SlimSync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

namespace {

using std::chrono::milliseconds;

// A timed wait ends on the condition when it comes in time, and only after its time otherwise
// (a wait rounded down to whole milliseconds could end before its time, once per round).
TEST(SlimConditionTest, ATimedWaitEndsOnTheConditionOrAfterItsTime) {
  struct Case {
    const char* what;
    bool readyBefore;
    bool setByOtherThread;
    milliseconds timeout;
    bool expected;
  };
  const Case cases[] = {
      {"ready already, no time at all", true, false, milliseconds(0), true},
      {"never ready", false, false, milliseconds(30), false},
      {"made ready by another thread", false, true, milliseconds(60000), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSlimMutex mutex;
    CSlimCondition condition;
    bool ready = c.readyBefore;
    std::thread other;
    if (c.setByOtherThread) {
      other = std::thread([&] {
        std::lock_guard<CSlimMutex> hold(mutex);
        ready = true;
        condition.notify_all();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    bool result;
    {
      std::unique_lock<CSlimMutex> hold(mutex);
      result = condition.wait_for(hold, c.timeout, [&] { return ready; });
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    if (other.joinable()) other.join();
    EXPECT_EQ(c.expected, result);
    if (!c.expected) {
      EXPECT_GE(waited, c.timeout);
    }
  }
}

// Two threads hand items to each other one at a time: none is lost or seen twice.
TEST(SlimConditionTest, APingPongHandsEveryItemOverOnce) {
  CSlimMutex mutex;
  CSlimCondition changed;
  std::deque<int> toOther, back;
  const int kItems = 2000;
  std::thread other([&] {
    for (int i = 0; i < kItems; ++i) {
      std::unique_lock<CSlimMutex> hold(mutex);
      changed.wait(hold, [&] { return !toOther.empty(); });
      back.push_back(toOther.front() + 1);
      toOther.pop_front();
      changed.notify_all();
    }
  });
  int sum = 0;
  for (int i = 0; i < kItems; ++i) {
    std::unique_lock<CSlimMutex> hold(mutex);
    toOther.push_back(i);
    changed.notify_all();
    changed.wait(hold, [&] { return !back.empty(); });
    EXPECT_EQ(i + 1, back.front());
    sum += back.front();
    back.pop_front();
  }
  other.join();
  EXPECT_EQ(kItems * (kItems + 1) / 2, sum);
}

}  // namespace

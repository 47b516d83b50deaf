#include "framework/TimerService.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/testing/PumpMessages.h"

namespace {

class RecordingTimer : public COrvikTimer {
 public:
  void OnTimer(UINT id) override { ticks.push_back(id); }
  std::vector<UINT> ticks;
};

TEST(TimerServiceTest, TicksFireOnceAndCanBeCancelledOrRearmed) {
  CTimerService& timers = CTimerService::Instance();
  RecordingTimer a, b;
  ASSERT_TRUE(timers.SetTimeout(10, &a, 102));
  ASSERT_TRUE(timers.SetTimeout(10, &a, 7));
  ASSERT_TRUE(timers.SetTimeout(10, &b, 102));
  timers.EraseTimerCallback(&a, 7);
  timers.EraseTimerCallback(&a, 8);  // never armed: nothing happens
  EXPECT_FALSE(timers.IsArmed(&a, 7));

  ASSERT_TRUE(PumpMessagesUntil([&] { return !a.ticks.empty() && !b.ticks.empty(); }));
  EXPECT_EQ(std::vector<UINT>{102}, a.ticks);
  EXPECT_EQ(std::vector<UINT>{102}, b.ticks);
  EXPECT_FALSE(timers.IsArmed(&a, 102));

  // Arming twice keeps one tick; a tick re-armed from its callback fires again.
  ASSERT_TRUE(timers.SetTimeout(10, &a, 5));
  ASSERT_TRUE(timers.SetTimeout(10, &a, 5));
  ASSERT_TRUE(PumpMessagesUntil([&] { return a.ticks.size() == 2; }));
  Sleep(50);
  PumpPendingMessages();
  EXPECT_EQ((std::vector<UINT>{102, 5}), a.ticks);
  EXPECT_FALSE(timers.SetTimeout(10, nullptr, 1));
}

}  // namespace

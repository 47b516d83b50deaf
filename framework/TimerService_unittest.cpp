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

  // Arming twice keeps one tick.
  ASSERT_TRUE(timers.SetTimeout(10, &a, 5));
  ASSERT_TRUE(timers.SetTimeout(10, &a, 5));
  ASSERT_TRUE(PumpMessagesUntil([&] { return a.ticks.size() == 2; }));
  Sleep(50);
  PumpPendingMessages();
  EXPECT_EQ((std::vector<UINT>{102, 5}), a.ticks);
  EXPECT_FALSE(timers.SetTimeout(10, nullptr, 1));
}

// Arms its tick again from inside the tick until it has fired `wanted` times.
class RearmingTimer : public COrvikTimer {
 public:
  explicit RearmingTimer(int wanted) : wanted_(wanted) {}
  void OnTimer(UINT id) override {
    ticks.push_back(id);
    if (static_cast<int>(ticks.size()) < wanted_) rearmed.push_back(CTimerService::Instance().SetTimeout(10, this, id));
  }
  std::vector<UINT> ticks;
  std::vector<bool> rearmed;

 private:
  int wanted_;
};

TEST(TimerServiceTest, ATickReArmedFromItsCallbackFiresAgain) {
  CTimerService& timers = CTimerService::Instance();
  RearmingTimer timer(3);
  ASSERT_TRUE(timers.SetTimeout(10, &timer, 102));
  ASSERT_TRUE(PumpMessagesUntil([&] { return timer.ticks.size() == 3; }));
  EXPECT_EQ((std::vector<bool>{true, true}), timer.rearmed);
  EXPECT_FALSE(timers.IsArmed(&timer, 102));  // the third tick did not arm again
  Sleep(50);
  PumpPendingMessages();
  EXPECT_EQ((std::vector<UINT>{102, 102, 102}), timer.ticks);
}

}  // namespace

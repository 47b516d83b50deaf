#include "transfer/SpeedMeter.h"

#include <gtest/gtest.h>

#include "transfer/DovUploadFileSig.h"
#include "transfer/testing/RecordingUploadCallback.h"

namespace DiskTransfer {
namespace {

using testing::RecordingUploadCallback;

struct FakeClock {
  uint64_t now = 100000;
  TickClock Source() {
    return [this] { return now; };
  }
};

TEST(SpeedMeterTest, ShortElapsedIsRaisedToHalfASecond) {
  FakeClock clock;
  CSpeedMeter meter(clock.Source());
  meter.AddBytes(1000);
  clock.now += 100;
  EXPECT_EQ(2000u, meter.Speed());
}

TEST(SpeedMeterTest, RateOverTheWindow) {
  FakeClock clock;
  CSpeedMeter meter(clock.Source());
  for (int i = 0; i < 4; ++i) {
    meter.AddBytes(250000);
    clock.now += 1000;
  }
  EXPECT_EQ(250000u, meter.Speed());  // 1,000,000 bytes over 4 s
}

TEST(SpeedMeterTest, OldSamplesStopCounting) {
  FakeClock clock;
  CSpeedMeter meter(clock.Source());
  meter.AddBytes(5000);
  clock.now += 10001;
  EXPECT_EQ(0u, meter.Speed());
  EXPECT_EQ(5000u, meter.TotalBytes());

  // A fresh sample after the old one left: elapsed is capped at the window.
  meter.AddBytes(20000);
  clock.now += 1;
  EXPECT_EQ(2000u, meter.Speed());
}

TEST(UploadFileSigTest, TickReportsOnlyWhenSomethingChanged) {
  FakeClock clock;
  RecordingUploadCallback cb;
  auto sig = std::make_shared<CDovUploadFileSig>(&cb, 10000, clock.Source());

  sig->OnProgress(10000, 1000);
  clock.now += 1000;
  EXPECT_TRUE(sig->OnCalcSpeedTimer());
  EXPECT_EQ(1, cb.progress);
  EXPECT_EQ(1000u, cb.lastDone);
  EXPECT_EQ(1000u, cb.lastSpeed);

  // Nothing new and no time passed: the speed is unchanged, so no call.
  EXPECT_TRUE(sig->OnCalcSpeedTimer());
  EXPECT_EQ(1, cb.progress);

  // A completed size that goes backwards adds nothing.
  sig->OnProgress(10000, 500);
  EXPECT_TRUE(sig->OnCalcSpeedTimer());
  EXPECT_EQ(1, cb.progress);

  sig->Stop();
  sig->OnProgress(10000, 9000);
  EXPECT_FALSE(sig->OnCalcSpeedTimer());
  EXPECT_EQ(1, cb.progress);
}

}  // namespace
}  // namespace DiskTransfer

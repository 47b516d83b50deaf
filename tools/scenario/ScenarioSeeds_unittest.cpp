// Whole randomised scenarios against the engine (LumoHeadless and the development server): a
// fixed set of seeds, small enough for CI, and every seed that once found a defect (kept as a
// regression case, with the defect it found). A failure prints the seed's steps, what became of
// them, the violated invariants, both trees and the ends of the runner's output and the engine's
// log; `LumoScenario.exe --seed <n>` with the same shape runs it again by hand.

#include <gtest/gtest.h>

#include "Util/testing/ScopedTempDir.h"
#include "tools/scenario/Scenario.h"
#include "tools/scenario/ScenarioDriver.h"

namespace scenario {
namespace {

// The CI shape: a handful of rounds, files up to 1 MiB, no fault that costs a request's whole
// time-out (`--rounds 5 --steps 3 --large 1048576 --no-silence`); or the soak's (the defaults).
enum class Shape { kCi, kSoak };

struct SeedCase {
  uint32_t seed;
  Shape shape;
  const char* why;  // what the seed covers, or the defect it once found
};

ScenarioShape ShapeOf(Shape which) {
  ScenarioShape shape;
  if (which == Shape::kSoak) return shape;
  shape.rounds = 5;
  shape.maxStepsPerRound = 3;
  shape.largeFileBytes = 1u << 20;
  shape.silenceFaults = false;
  return shape;
}

class ScenarioSeedTest : public ::testing::TestWithParam<SeedCase> {};

TEST_P(ScenarioSeedTest, EndsInAgreementWithNothingLost) {
  const SeedCase& c = GetParam();
  const Scenario s = GenerateScenario(c.seed, ShapeOf(c.shape));
  ScopedTempDir work;
  DriverOptions options;
  options.workFolder = work.path();
  options.finalSettleMs = 120000;
  const ScenarioOutcome outcome = RunScenario(s, options);
  EXPECT_TRUE(outcome.passed) << "seed " << c.seed << " (" << c.why << ")"
                              << (c.shape == Shape::kCi ? " --rounds 5 --steps 3 --large 1048576 --no-silence" : "")
                              << "\n"
                              << outcome.report;
}

const SeedCase kSeeds[] = {
    {1, Shape::kCi, "a mixed run: expiring grants, a sign-out and in"},
    {3, Shape::kCi, "a mixed run"},
    // Found defects, kept.
    {2, Shape::kCi,
     "a synced file renamed twice in a row: the first rename failed for want of its new name, the "
     "second uploaded the file as new, and the server kept both"},
    {7, Shape::kCi,
     "the user's new file at the name the server had just given another file: the watch's report "
     "of the engine's conflict rename renamed the server's file, and the user's never went up"},
    {8, Shape::kCi, "the same with a refused login and a restart"},
    {11, Shape::kCi,
     "a folder the server deleted while it held unsynced files went aside under a conflict name, "
     "and went up empty"},
    {39, Shape::kCi,
     "a commit reply without the file's version: the file was recorded at version 0, its next edit "
     "became a conflict and the server's copy never came back down"},
    {54, Shape::kCi,
     "a folder renamed here while a listing of its old name was queued: the listing's name was "
     "applied, and the two sides renamed the folder to and fro"},
    {58, Shape::kCi, "a file renamed and edited at once: the rename recorded the edited content, which never went up"},
    {107, Shape::kSoak,
     "three failed upload requests spent the budget of the engine's conflict copy's upload: it was "
     "dropped and nothing sent it again until a restart"},
};

INSTANTIATE_TEST_SUITE_P(Seeds, ScenarioSeedTest, ::testing::ValuesIn(kSeeds),
                         [](const ::testing::TestParamInfo<SeedCase>& info) {
                           return "Seed" + std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace scenario

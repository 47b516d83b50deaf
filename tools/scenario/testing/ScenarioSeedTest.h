#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "Util/testing/ScopedTempDir.h"
#include "tools/scenario/Scenario.h"
#include "tools/scenario/ScenarioDriver.h"

// One whole randomised scenario against the engine (LumoHeadless and the development server), as
// the seed tests run it. A failure prints the seed's steps, what became of them, the violated
// invariants, both trees and the ends of the runner's output and the engine's log;
// `LumoScenario.exe --seed <n>` with the same shape runs it again by hand.
namespace scenario {

// The CI shape: a handful of rounds, files up to 1 MiB, no fault that costs a request's whole
// time-out (`--rounds 5 --steps 3 --large 1048576 --no-silence`); the same with two clients
// (`... --clients 2`); or the soak's (the defaults).
enum class Shape { kCi, kSoak, kCiTwoClients };

struct SeedCase {
  uint32_t seed;
  Shape shape;
  const char* why;  // what the seed covers, or the defect it once found
};

inline ScenarioShape ShapeOf(Shape which) {
  ScenarioShape shape;
  if (which == Shape::kSoak) {
    // The soak's seeds here were found before the sync folder's moves were drawn; they keep the
    // steps they were found with.
    shape.syncFolderMoves = false;
    return shape;
  }
  shape.rounds = 5;
  shape.maxStepsPerRound = 3;
  shape.largeFileBytes = 1u << 20;
  shape.silenceFaults = false;
  if (which == Shape::kCiTwoClients) shape.clients = 2;
  return shape;
}

inline void ExpectSeedPasses(const SeedCase& c) {
  const Scenario s = GenerateScenario(c.seed, ShapeOf(c.shape));
  ScopedTempDir work;
  DriverOptions options;
  options.workFolder = work.path();
  options.finalSettleMs = 120000;
  const ScenarioOutcome outcome = RunScenario(s, options);
  EXPECT_TRUE(outcome.passed) << "seed " << c.seed << " (" << c.why << ")"
                              << (c.shape != Shape::kSoak ? " --rounds 5 --steps 3 --large 1048576 --no-silence" : "")
                              << (c.shape == Shape::kCiTwoClients ? " --clients 2" : "")
                              << (c.shape == Shape::kSoak ? " --no-moves" : "")
                              << "\n"
                              << outcome.report;
}

inline std::string SeedTestName(const ::testing::TestParamInfo<SeedCase>& info) {
  return "Seed" + std::to_string(info.param.seed);
}

}  // namespace scenario

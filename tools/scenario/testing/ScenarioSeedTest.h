#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
// (`... --clients 2`); or the soak's (the defaults). The seeds of these three were found before
// the safe saves and the sync folder's loss were drawn, and keep the steps they were found with
// (`--no-safe-saves --no-folder-loss`; the soak's also `--no-moves`). kCiFull and kSoakFull are
// the CI and soak shapes with every action; kSoakTwoClients the soak's with every action and two
// clients (`--clients 2`), kSoakTwoClientsStill the same without the sync folder's moves to the
// other drive (`--clients 2 --no-moves`).
enum class Shape { kCi, kSoak, kCiTwoClients, kCiFull, kSoakFull, kSoakTwoClients, kSoakTwoClientsStill };

struct SeedCase {
  uint32_t seed;
  Shape shape;
  const char* why;  // what the seed covers, or the defect it once found
  // Not 0: how many of the seed's steps run (ScenarioShape::firstSteps), as far as its defect
  // needs, with a margin.
  uint32_t steps = 0;
};

inline bool IsTwoClientSoakShape(Shape which) {
  return which == Shape::kSoakTwoClients || which == Shape::kSoakTwoClientsStill;
}
inline bool IsSoakShape(Shape which) {
  return which == Shape::kSoak || which == Shape::kSoakFull || IsTwoClientSoakShape(which);
}
inline bool IsFullShape(Shape which) {
  return which == Shape::kCiFull || which == Shape::kSoakFull || IsTwoClientSoakShape(which);
}
inline bool IsTwoClientShape(Shape which) { return which == Shape::kCiTwoClients || IsTwoClientSoakShape(which); }
// The sync folder's moves to the other drive left out.
inline bool WithoutMoves(Shape which) { return which == Shape::kSoak || which == Shape::kSoakTwoClientsStill; }

inline ScenarioShape ShapeOf(Shape which) {
  ScenarioShape shape;
  // Every shape here was found before another client's moves into new folders were drawn.
  shape.movesIntoNewFolders = false;
  if (!IsFullShape(which)) {
    shape.safeSaves = false;
    shape.folderLoss = false;
  }
  if (IsTwoClientShape(which)) shape.clients = 2;
  if (IsSoakShape(which)) {
    // The soak's older seeds were found before the sync folder's moves were drawn too.
    if (WithoutMoves(which)) shape.syncFolderMoves = false;
    return shape;
  }
  shape.rounds = 5;
  shape.maxStepsPerRound = 3;
  shape.largeFileBytes = 1u << 20;
  shape.silenceFaults = false;
  return shape;
}

// The LumoScenario.exe options that give the shape.
inline std::string ShapeFlags(Shape which) {
  std::string flags;
  if (!IsSoakShape(which)) flags += " --rounds 5 --steps 3 --large 1048576 --no-silence";
  if (IsTwoClientShape(which)) flags += " --clients 2";
  if (WithoutMoves(which)) flags += " --no-moves";
  if (!IsFullShape(which)) flags += " --no-safe-saves --no-folder-loss";
  flags += " --no-moves-into-new";
  return flags;
}

inline ScenarioShape ShapeOf(const SeedCase& c) {
  ScenarioShape shape = ShapeOf(c.shape);
  shape.firstSteps = c.steps;
  return shape;
}
inline std::string ShapeFlags(const SeedCase& c) {
  return ShapeFlags(c.shape) + (c.steps != 0 ? " --first-steps " + std::to_string(c.steps) : std::string());
}

inline void ExpectSeedPasses(const SeedCase& c) {
  const Scenario s = GenerateScenario(c.seed, ShapeOf(c));
  ScopedTempDir work;
  DriverOptions options;
  options.workFolder = work.path();
  options.finalSettleMs = 120000;
  const ScenarioOutcome outcome = RunScenario(s, options);
  EXPECT_TRUE(outcome.passed) << "seed " << c.seed << " (" << c.why << ")" << ShapeFlags(c) << "\n"
                              << outcome.report;
}

inline std::string SeedTestName(const ::testing::TestParamInfo<SeedCase>& info) {
  return "Seed" + std::to_string(info.param.seed);
}

}  // namespace scenario

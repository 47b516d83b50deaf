#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tools/scenario/Scenario.h"

// Runs a scenario for real: the development server with a fresh account, LumoHeadless syncing a
// folder against it, the log viewer keeping the engine's log; each step done to the folder, to the
// server through its admin side, or to the runner; then, with every fault switched off, a wait
// until the two sides agree and the engine is idle, a clean sign-out, and the invariants of
// SyncInvariants.h on what is there. Every wait has a deadline.
//
// Thread: one, which has entered COM (the caller's; a test's or the soak tool's main thread).
namespace scenario {

struct DriverOptions {
  // Everything of the run lives below (made by the caller, emptied by nobody).
  std::wstring workFolder;
  // Seconds the server announces between heartbeats, and each request's time-out: short, so a
  // lost reply or push costs the scenario little.
  uint16_t heartbeatSeconds = 3;
  uint32_t requestTimeoutMs = 5000;
  // How long the final wait for agreement may last.
  uint32_t finalSettleMs = 180000;
  // Receives one line per step and event as the run goes; may be empty.
  std::function<void(const std::string&)> progress;
};

struct ScenarioOutcome {
  bool passed = false;
  std::vector<std::string> violations;
  // The seed's steps and what became of them, the violations, both trees and the ends of the
  // runner's output and the engine's log: what a failing run prints.
  std::string report;
  uint32_t elapsedMs = 0;
  // The kinds of step (StepKind) that ran at least once: not skipped, nor failed or refused
  // before they changed anything.
  std::set<std::string> exercised;
};

ScenarioOutcome RunScenario(const Scenario& scenario, const DriverOptions& options);

}  // namespace scenario

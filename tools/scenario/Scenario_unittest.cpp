#include "tools/scenario/Scenario.h"

#include <gtest/gtest.h>

#include <set>

#include "tools/devserver/FaultPlan.h"
#include "tools/scenario/ScenarioContent.h"

namespace scenario {
namespace {

std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }
bool Within(const std::string& path, const std::string& folder) {
  return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

TEST(ScenarioTest, ASeedAlwaysGivesTheSameStepsAndAnotherSeedOthers) {
  const ScenarioShape shape;
  EXPECT_EQ(DescribeScenario(GenerateScenario(7, shape)), DescribeScenario(GenerateScenario(7, shape)));
  EXPECT_NE(DescribeScenario(GenerateScenario(7, shape)), DescribeScenario(GenerateScenario(8, shape)));
}

// Under Wine the folder's watch reports only the top and the folders made since it started, and a
// moved folder's changes under its old path: a user's step elsewhere would be lost by the watch,
// not by the engine. This follows the watch along every seed's steps on its own.
TEST(ScenarioTest, TheUsersStepsStayWhereTheWatchReportsThem) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const Scenario s = GenerateScenario(seed, ScenarioShape());
    std::set<std::string> watched{""};  // the root
    auto unwatch = [&](const std::string& top) {
      for (auto it = watched.begin(); it != watched.end();) it = Within(*it, top) ? watched.erase(it) : std::next(it);
    };
    for (const Step& step : s.steps) {
      const std::string where = "seed " + std::to_string(seed) + ": " + DescribeStep(step);
      if (IsLocalStep(step.action)) {
        ASSERT_TRUE(watched.count(Parent(step.path))) << where;
      }
      switch (step.action) {
        case Action::kMakeFolder:
        case Action::kServerMkdir:
          if (watched.count(Parent(step.path))) watched.insert(step.path);
          break;
        case Action::kMove:
          ASSERT_TRUE(watched.count(Parent(step.path2))) << where;
          ASSERT_FALSE(Within(step.path2, step.path)) << where;
          unwatch(step.path);
          break;
        case Action::kServerMove:
          ASSERT_FALSE(Within(step.path2, step.path)) << where;
          unwatch(step.path);
          break;
        case Action::kDelete:
        case Action::kServerRemove:
          unwatch(step.path);
          break;
        case Action::kRestart:
        case Action::kRelogin:
          watched = {""};
          break;
        default:
          break;
      }
    }
  }
}

TEST(ScenarioTest, StepsAreWellFormedForTheDriverAndTheServer) {
  ScenarioShape shape;
  shape.largeFileBytes = 100000;
  shape.silenceFaults = false;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const Scenario s = GenerateScenario(seed, shape);
    ASSERT_FALSE(s.steps.empty());
    EXPECT_EQ(Action::kClearFaults, s.steps.back().action) << seed;
    bool paused = false;
    std::set<std::string> made;  // names of the folders made and of entries' new names
    for (const Step& step : s.steps) {
      const std::string where = "seed " + std::to_string(seed) + ": " + DescribeStep(step);
      switch (step.action) {
        case Action::kFault: {
          devserver::FaultKind kind;
          EXPECT_TRUE(devserver::FaultPlan::ParseKind(step.fault, &kind)) << where;
          EXPECT_NE("silence", step.fault) << where;
          EXPECT_TRUE(step.times >= 1 && step.times <= 3) << where;
          break;
        }
        case Action::kWriteFile:
        case Action::kServerPut:
          EXPECT_LE(step.size, shape.largeFileBytes) << where;
          EXPECT_TRUE(step.size == 0 || step.size >= kContentHeadBytes) << where;
          break;
        case Action::kMakeFolder:
        case Action::kServerMkdir:
          // Names are never used twice, even in another letter case: the folder under Wine tells
          // case apart, the server does not.
          EXPECT_TRUE(made.insert(step.path.substr(step.path.rfind('/'))).second) << where;
          break;
        case Action::kPause:
          EXPECT_FALSE(paused) << where;
          paused = true;
          break;
        case Action::kContinue:
          EXPECT_TRUE(paused) << where;
          paused = false;
          break;
        case Action::kRestart:
        case Action::kRelogin:
        case Action::kMoveSyncFolder:
          EXPECT_FALSE(paused) << "a restart ends a pause the scenario does not know of: " << where;
          break;
        default:
          break;
      }
    }
    EXPECT_FALSE(paused) << seed;
  }
}

// Two clients: every change is one client's, in its own folder, and nothing goes through the
// admin side (every change on the server is then a client's); the one-client shape keeps its
// steps, so its regression seeds stay what they were.
TEST(ScenarioTest, TwoClientStepsAreEachOneClientsAndNoneTheAdminSides) {
  ScenarioShape two;
  two.clients = 2;
  std::set<uint8_t> clients;
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    for (const Step& step : GenerateScenario(seed, two).steps) {
      const std::string where = "seed " + std::to_string(seed) + ": " + DescribeStep(step);
      const bool engine = step.action == Action::kRestart || step.action == Action::kPause ||
                          step.action == Action::kContinue || step.action == Action::kRelogin ||
                          step.action == Action::kMoveSyncFolder;
      EXPECT_TRUE(step.action != Action::kServerPut && step.action != Action::kServerMkdir &&
                  step.action != Action::kServerMove && step.action != Action::kServerRemove)
          << where;
      if (IsLocalStep(step.action) || engine) {
        EXPECT_TRUE(step.client == 1 || step.client == 2) << where;
        clients.insert(step.client);
      } else {
        EXPECT_EQ(0, step.client) << where;
      }
    }
    for (const Step& step : GenerateScenario(seed, ScenarioShape()).steps) EXPECT_EQ(0, step.client) << seed;
  }
  EXPECT_EQ((std::set<uint8_t>{1, 2}), clients);
}

TEST(ScenarioContentTest, SizedDeterministicAndOneContentPerTag) {
  EXPECT_EQ("", ContentBytes(1, 1, 0));
  EXPECT_EQ(ContentBytes(1, 1, 10), ContentBytes(1, 1, 5000).substr(0, 10));
  std::set<std::string> seen;
  for (uint32_t seed : {1u, 2u}) {
    for (uint32_t tag : {1u, 2u, 3u}) {
      for (uint64_t size : {kContentHeadBytes, kContentHeadBytes + 3, uint64_t{70000}}) {
        const std::string bytes = ContentBytes(seed, tag, size);
        EXPECT_EQ(size, bytes.size());
        EXPECT_EQ(bytes, ContentBytes(seed, tag, size));
        EXPECT_TRUE(seen.insert(bytes).second) << seed << " " << tag << " " << size;
      }
    }
  }
}

}  // namespace
}  // namespace scenario

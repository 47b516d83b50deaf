#include "tools/scenario/Scenario.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tools/devserver/FaultPlan.h"
#include "tools/scenario/ScenarioContent.h"
#include "tools/scenario/testing/ScenarioSeedTest.h"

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
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    ScenarioShape shape;
    shape.clients = seed % 3 == 0 ? 2 : 1;
    const Scenario s = GenerateScenario(seed, shape);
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
        case Action::kMoveIntoNewFolder:
          ASSERT_TRUE(watched.count(Parent(Parent(step.path2)))) << where;
          [[fallthrough]];
        case Action::kServerMoveIntoNewFolder:
          ASSERT_FALSE(Within(step.path2, step.path)) << where;
          if (watched.count(Parent(Parent(step.path2)))) watched.insert(Parent(step.path2));
          unwatch(step.path);
          break;
        case Action::kSafeSave:
          // Its temporary file and backup lie beside the saved file.
          ASSERT_EQ(Parent(step.path), Parent(SafeSaveTemporary(step))) << where;
          ASSERT_EQ(Parent(step.path), Parent(SafeSaveBackup(step))) << where;
          break;
        case Action::kRestart:
        case Action::kRelogin:
        case Action::kEmptyRootOffline:
        case Action::kRootAway:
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
    // Every name a step gives an entry: a safe save's temporary file must not take one (the
    // driver would skip the save).
    std::set<std::string> named;
    for (const Step& step : s.steps) {
      if (step.action == Action::kSafeSave) continue;
      if (!step.path.empty()) named.insert(step.path);
      if (!step.path2.empty()) named.insert(step.path2);
    }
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
        case Action::kSafeSave:
          EXPECT_EQ(0u, named.count(SafeSaveTemporary(step))) << where;
          EXPECT_EQ(step.way == SaveWay::kBackupKept, !step.path2.empty()) << where;
          if (!step.path2.empty()) {
            EXPECT_EQ(step.path2, SafeSaveBackup(step)) << where;
          }
          EXPECT_LE(step.size, shape.largeFileBytes) << where;
          EXPECT_TRUE(step.size == 0 || step.size >= kContentHeadBytes) << where;
          break;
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
        case Action::kServerMoveIntoNewFolder: {
          // The folder made for the move is new: its name was never used.
          const std::string folder = step.path2.substr(0, step.path2.rfind('/'));
          EXPECT_TRUE(made.insert(folder.substr(folder.rfind('/'))).second) << where;
          EXPECT_EQ(step.path.substr(step.path.rfind('/')), step.path2.substr(step.path2.rfind('/'))) << where;
          break;
        }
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
        case Action::kEmptyRootOffline:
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
                          step.action == Action::kMoveSyncFolder || step.action == Action::kEmptyRootOffline ||
                          step.action == Action::kRootAway;
      EXPECT_TRUE(step.action != Action::kServerPut && step.action != Action::kServerMkdir &&
                  step.action != Action::kServerMove && step.action != Action::kServerRemove &&
                  step.action != Action::kServerMoveIntoNewFolder)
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

// Each of the later actions comes only in a shape that asks for it, and then in every form.
TEST(ScenarioTest, EachLaterActionComesOnlyWhenItsShapeAsksForIt) {
  struct Case {
    const char* what;
    void (*off)(ScenarioShape*);
    std::set<Action> actions;
  };
  const Case cases[] = {
      {"safe saves", [](ScenarioShape* s) { s->safeSaves = false; }, {Action::kSafeSave}},
      {"the sync folder lost", [](ScenarioShape* s) { s->folderLoss = false; },
       {Action::kEmptyRootOffline, Action::kRootAway}},
      {"the sync folder moved", [](ScenarioShape* s) { s->syncFolderMoves = false; }, {Action::kMoveSyncFolder}},
      {"moves into new folders", [](ScenarioShape* s) { s->movesIntoNewFolders = false; },
       {Action::kServerMoveIntoNewFolder}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScenarioShape without;
    c.off(&without);
    std::map<Action, int> seen;
    std::set<SaveWay> ways;
    std::set<bool> pausedEdits;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
      for (const Step& step : GenerateScenario(seed, without).steps) EXPECT_EQ(0u, c.actions.count(step.action));
      for (const Step& step : GenerateScenario(seed, ScenarioShape()).steps) {
        ++seen[step.action];
        if (step.action == Action::kSafeSave) ways.insert(step.way);
        if (step.action == Action::kServerMoveIntoNewFolder) pausedEdits.insert(step.pausedEdit);
      }
    }
    for (Action action : c.actions) {
      Step step;
      step.action = action;
      EXPECT_GT(seen[action], 10) << DescribeStep(step);
    }
    if (c.actions.count(Action::kSafeSave)) {
      EXPECT_EQ((std::set<SaveWay>{SaveWay::kBackupDeleted, SaveWay::kBackupKept, SaveWay::kTemporaryOver}), ways);
    }
    if (c.actions.count(Action::kServerMoveIntoNewFolder)) {
      EXPECT_EQ((std::set<bool>{false, true}), pausedEdits) << "with and without an edit made while paused";
    }
  }
}

// The seeds kept as regression cases reproduce their defects only with the steps they were found
// with: in their shapes, every seed gives the steps it gave before the later actions existed
// (a digest of the steps of seeds 1-2500 in each shape, taken when the last action came).
TEST(ScenarioTest, TheKeptSeedsShapesGiveTheirOldSteps) {
  const struct {
    Shape shape;
    uint64_t digest;
  } cases[] = {
      {Shape::kCi, 0x1a40763de19ea8a7ull},
      {Shape::kSoak, 0x392a3e038b616743ull},
      {Shape::kCiTwoClients, 0x15d5c4832bc1a537ull},
  };
  for (const auto& c : cases) {
    uint64_t digest = 1469598103934665603ull;  // FNV-1a
    for (uint32_t seed = 1; seed <= 2500; ++seed) {
      for (unsigned char byte : DescribeScenario(GenerateScenario(seed, ShapeOf(c.shape)))) {
        digest = (digest ^ byte) * 1099511628211ull;
      }
    }
    EXPECT_EQ(c.digest, digest) << "shape" << ShapeFlags(c.shape);
  }
}

// A regression seed cut short runs the steps its whole scenario begins with, then the faults off
// as every scenario ends; a cut past the end changes nothing.
TEST(ScenarioTest, TheFirstStepsAreTheWholeScenariosFirstSteps) {
  for (Shape which : {Shape::kCi, Shape::kSoak, Shape::kSoakFull, Shape::kSoakTwoClients}) {
    for (uint32_t seed = 1; seed <= 50; ++seed) {
      const Scenario whole = GenerateScenario(seed, ShapeOf(which));
      for (uint32_t first : {1u, 7u, static_cast<uint32_t>(whole.steps.size() / 2), 10000u}) {
        ScenarioShape shape = ShapeOf(which);
        shape.firstSteps = first;
        const Scenario cut = GenerateScenario(seed, shape);
        const std::string where = "seed " + std::to_string(seed) + ShapeFlags(which) + ", first " + std::to_string(first);
        if (first >= whole.steps.size()) {
          EXPECT_EQ(DescribeScenario(whole), DescribeScenario(cut)) << where;
          continue;
        }
        ASSERT_EQ(first + 1, cut.steps.size()) << where;
        for (uint32_t i = 0; i < first; ++i) EXPECT_EQ(DescribeStep(whole.steps[i]), DescribeStep(cut.steps[i])) << where;
        EXPECT_EQ(Action::kClearFaults, cut.steps.back().action) << where;
      }
    }
  }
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

// LumoScenario: runs randomised sync scenarios by hand (the soak), each against a fresh
// development server and LumoHeadless, and says which seeds broke an invariant.
//
//   LumoScenario.exe [--seeds <first>-<last> | --seed <n>] [--rounds <n>] [--steps <n>]
//                    [--large <bytes>] [--no-silence] [--clients <n>] [--no-moves] [--no-safe-saves]
//                    [--no-folder-loss] [--no-moves-into-new] [--first-steps <n>] [--work <folder>]
//                    [--keep] [--quiet] [--print]
//
// --seeds / --seed  which seeds (default 1-100)
// --rounds, --steps, --large, --no-silence   the scenario's shape (ScenarioShape; defaults are
//                   the soak's)
// --clients         2: two engines on two folders of the one account (ScenarioShape::clients)
// --no-moves        no moves of the sync folder (the shape the soak's older seeds were found in)
// --no-safe-saves   no safe saves of editors and office programs (ScenarioShape::safeSaves)
// --no-folder-loss  no sync folder emptied while the engine is stopped, nor taken away under it
//                   (ScenarioShape::folderLoss); the seeds kept before these two existed give
//                   their old steps with both
// --no-moves-into-new  no moves of another client into a folder made for them
//                   (ScenarioShape::movesIntoNewFolders); the seeds kept before they existed
//                   give their old steps without them
// --first-steps     only the seed's first n steps (ScenarioShape::firstSteps; a regression
//                   seed's shortened run)
// --work            where each seed's folder goes (default: the temporary folder); a failing
//                   seed's folder (its log, the runner's output, the engine's databases) is
//                   kept, a passing one deleted unless --keep
// --quiet           prints only each seed's outcome (and a failing seed's report)
// --print           prints each seed's steps and runs nothing
// The summary counts, per kind of step, the seeds that drew it and the seeds that ran it.
// Exit code: 0 when every seed passed, 1 when one failed, 2 for a wrong command line.

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Util/CodePage.h"
#include "Util/testing/ScopedTempDir.h"
#include "tools/scenario/Scenario.h"
#include "tools/scenario/ScenarioDriver.h"

namespace {

void Print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool Number(const std::wstring& text, uint64_t* value) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
  *value = std::stoull(text);
  return true;
}

// The folder as Windows writes it, drive and backslashes: the sync folder lies beneath it, and the
// engine compares the paths it is told of with the sync folder's as written ("/tmp/x" left as it
// is made every file's path look outside the sync folder). Empty when it cannot be had.
std::wstring FullPathOf(const std::wstring& folder) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(folder.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  std::wstring path(full, length);
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();  // the seeds' folders are added with one
  return path;
}

struct Options {
  uint32_t first = 1, last = 100;
  scenario::ScenarioShape shape;
  std::wstring work;
  bool keep = false;
  bool quiet = false;
  bool print = false;
};

bool Parse(const std::vector<std::wstring>& args, Options* o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& name = args[i];
    if (name == L"--keep") {
      o->keep = true;
      continue;
    }
    if (name == L"--quiet") {
      o->quiet = true;
      continue;
    }
    if (name == L"--print") {
      o->print = true;
      continue;
    }
    if (name == L"--no-silence") {
      o->shape.silenceFaults = false;
      continue;
    }
    if (name == L"--no-moves") {
      o->shape.syncFolderMoves = false;
      continue;
    }
    if (name == L"--no-safe-saves") {
      o->shape.safeSaves = false;
      continue;
    }
    if (name == L"--no-folder-loss") {
      o->shape.folderLoss = false;
      continue;
    }
    if (name == L"--no-moves-into-new") {
      o->shape.movesIntoNewFolders = false;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    const std::wstring& value = args[++i];
    uint64_t n = 0;
    if (name == L"--seeds") {
      const size_t dash = value.find(L'-');
      uint64_t a = 0, b = 0;
      if (dash == std::wstring::npos || !Number(value.substr(0, dash), &a) || !Number(value.substr(dash + 1), &b) ||
          a > b || b > 0xFFFFFFFFull) {
        return false;
      }
      o->first = static_cast<uint32_t>(a);
      o->last = static_cast<uint32_t>(b);
    } else if (name == L"--seed" && Number(value, &n) && n <= 0xFFFFFFFFull) {
      o->first = o->last = static_cast<uint32_t>(n);
    } else if (name == L"--rounds" && Number(value, &n) && n > 0 && n < 1000) {
      o->shape.rounds = static_cast<uint32_t>(n);
    } else if (name == L"--steps" && Number(value, &n) && n > 0 && n < 100) {
      o->shape.maxStepsPerRound = static_cast<uint32_t>(n);
    } else if (name == L"--first-steps" && Number(value, &n) && n > 0 && n <= 0xFFFFFFFFull) {
      o->shape.firstSteps = static_cast<uint32_t>(n);
    } else if (name == L"--clients" && Number(value, &n) && n >= 1 && n <= 2) {
      o->shape.clients = static_cast<uint32_t>(n);
    } else if (name == L"--large" && Number(value, &n) && n >= 128 && n <= (64u << 20)) {
      o->shape.largeFileBytes = n;
    } else if (name == L"--work" && !FullPathOf(value).empty()) {
      o->work = FullPathOf(value);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!Parse(std::vector<std::wstring>(argv + 1, argv + argc), &options)) {
    Print("usage: LumoScenario.exe [--seeds <first>-<last> | --seed <n>] [--rounds <n>] [--steps <n>] "
          "[--large <bytes>] [--no-silence] [--clients <n>] [--no-moves] [--no-safe-saves] [--no-folder-loss] "
          "[--no-moves-into-new] [--first-steps <n>] [--work <folder>] [--keep] [--quiet] [--print]\n");
    return 2;
  }
  std::vector<uint32_t> failed;
  // Per kind of step (StepKind): how many seeds drew it, and how many ran it at least once.
  std::map<std::string, std::pair<uint32_t, uint32_t>> kinds;
  const DWORD start = GetTickCount();
  for (uint64_t seed = options.first; seed <= options.last; ++seed) {
    const scenario::Scenario s = GenerateScenario(static_cast<uint32_t>(seed), options.shape);
    if (options.print) {
      Print(DescribeScenario(s));
      continue;
    }
    std::wstring work;
    if (options.work.empty()) {
      work = ScopedTempDir::CreateUnique(L"lumo_scenario_" + std::to_wstring(seed) + L"_");
    } else {
      work = options.work + L"\\seed_" + std::to_wstring(seed) + L"_" + std::to_wstring(GetTickCount());
      CreateDirectoryW(options.work.c_str(), nullptr);
      CreateDirectoryW(work.c_str(), nullptr);
    }
    scenario::DriverOptions driver;
    driver.workFolder = work;
    if (!options.quiet) driver.progress = [](const std::string& line) { Print("    " + line + "\n"); };
    Print("seed " + std::to_string(seed) + ": " + std::to_string(s.steps.size()) + " steps\n");
    const scenario::ScenarioOutcome outcome = RunScenario(s, driver);
    std::set<std::string> drawn;
    for (const scenario::Step& step : s.steps) drawn.insert(StepKind(step));
    for (const std::string& kind : drawn) ++kinds[kind].first;
    for (const std::string& kind : outcome.exercised) ++kinds[kind].second;
    Print("seed " + std::to_string(seed) + (outcome.passed ? ": passed" : ": FAILED") + " in " +
          std::to_string(outcome.elapsedMs / 1000) + " s\n");
    if (!outcome.passed) {
      failed.push_back(static_cast<uint32_t>(seed));
      Print(outcome.report);
    } else if (!options.keep) {
      ScopedTempDir::DeleteTree(work);
    }
  }
  std::string summary = std::to_string(options.last - options.first + 1) + " seeds in " +
                        std::to_string((GetTickCount() - start) / 1000) + " s, " + std::to_string(failed.size()) +
                        " failed";
  for (size_t i = 0; i < failed.size(); ++i) summary += (i ? ", " : ": ") + std::to_string(failed[i]);
  Print(summary + "\n");
  if (!options.print && !kinds.empty()) {
    Print("seeds per kind of step (drew it / ran it):\n");
    for (const auto& kind : kinds) {
      Print("  " + kind.first + ": " + std::to_string(kind.second.first) + " / " + std::to_string(kind.second.second) +
            "\n");
    }
  }
  return failed.empty() ? 0 : 1;
}

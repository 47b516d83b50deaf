// A test program whose tests misbehave on purpose, each in one way a real test program can, so
// check-run-test.sh can show that cmake/run-test.sh judges each case right. CTest never runs it
// on its own: only the check picks a case with --gtest_filter.
#include <windows.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Probe, Passes) { EXPECT_EQ(2, 1 + 1); }

// Ends the whole program with exit code 0 in the middle of the run, as when its Wine server dies.
TEST(Probe, ExitsEarly) { std::exit(0); }

TEST(Probe, Hangs) { Sleep(INFINITE); }

// Fails; run before HangsInItsFirstRuns, it stands for a failure that came before Wine's server ended.
TEST(Probe, Fails) { FAIL() << "the probe's failure"; }

// Starts a copy of itself that never ends, and passes: the copy must not outlive the run.
TEST(Probe, LeavesChildBehind) {
  wchar_t self[MAX_PATH];
  ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=Probe.Hangs";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// Leaves a marker "run-N" in the folder LUMO_PROBE_MARKERS names, so the check knows when a run is
// under way and kills that copy's Wine server beneath it, as Wine 8's server crashes under load.
// Says whether this run is one of the first LUMO_PROBE_HANG_RUNS, the runs that lose their server.
bool MarkThisRun() {
  wchar_t folder[MAX_PATH], hang_runs[16];
  EXPECT_NE(0u, GetEnvironmentVariableW(L"LUMO_PROBE_MARKERS", folder, MAX_PATH));
  EXPECT_NE(0u, GetEnvironmentVariableW(L"LUMO_PROBE_HANG_RUNS", hang_runs, 16));
  int run = 1;
  while (GetFileAttributesW((std::wstring(folder) + L"\\run-" + std::to_wstring(run)).c_str()) !=
         INVALID_FILE_ATTRIBUTES)
    ++run;
  const std::wstring marker = std::wstring(folder) + L"\\run-" + std::to_wstring(run);
  HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, file);
  CloseHandle(file);
  return run <= _wtoi(hang_runs);
}

// Hangs in its first runs, where the lost server leaves it waiting, and passes after them.
TEST(Probe, HangsInItsFirstRuns) {
  if (MarkThisRun()) Sleep(INFINITE);
}

// Talks to its server without end in its first runs, so the lost server ends the program at once
// with exit code 0, and passes after them.
TEST(Probe, EndsWithItsServerInItsFirstRuns) {
  if (!MarkThisRun()) return;
  for (;;) {
    CloseHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Sleep(1);
  }
}

}  // namespace

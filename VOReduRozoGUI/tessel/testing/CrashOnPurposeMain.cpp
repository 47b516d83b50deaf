// The crash reporter's tests' child: sets the reporter up with the report folder it is given,
// then raises an exception nobody handles. The reporter's filter runs as it would in the
// program; then the child ends at once with exit code 3 (what the system does next, under Wine
// its debugger, is not under test and can take minutes).
//
//   CrashOnPurpose.exe <report folder>
//
// Exit code 2 without a folder.

#include <windows.h>

#include "VOReduRozoGUI/tessel/BugReport.h"

namespace {

LPTOP_LEVEL_EXCEPTION_FILTER g_reporter = nullptr;

LONG WINAPI ReportThenEnd(EXCEPTION_POINTERS* pointers) {
  g_reporter(pointers);
  ExitProcess(3);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  tessel::WNBugReport::InitBugReport(L"Halvix", L"Lumo", argv[0], GetCommandLineW(), 1, 0, 0, 1, 1, 2052, 0,
                                     0xFFFFFFFF);
  tessel::WNBugReport::SetBugReportFolder(argv[1]);
  g_reporter = tessel::WNBugReport::ReporterFilter();
  SetUnhandledExceptionFilter(ReportThenEnd);
  RaiseException(0xE0C0FFEE, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 0;
}

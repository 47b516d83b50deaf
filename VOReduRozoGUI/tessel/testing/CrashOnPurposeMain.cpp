// The crash reporter's tests' child: sets the reporter up with the report folder it is given,
// then raises an exception nobody handles.
//
//   CrashOnPurpose.exe <report folder>
//
// Exit code 2 without a folder; otherwise the process ends as the system ends a crashed one.

#include <windows.h>

#include "VOReduRozoGUI/tessel/BugReport.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  tessel::WNBugReport::InitBugReport(L"Halvix", L"Lumo", argv[0], GetCommandLineW(), 1, 0, 0, 1, 1, 2052, 0,
                                     0xFFFFFFFF);
  tessel::WNBugReport::SetBugReportFolder(argv[1]);
  SetErrorMode(SEM_NOGPFAULTERRORBOX);
  RaiseException(0xE0C0FFEE, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  return 0;
}

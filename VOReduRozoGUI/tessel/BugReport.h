#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tessel {

// The crash reporter: once initialised, an unhandled exception anywhere in the process writes a
// minidump of the process (dbghelp's MiniDumpWriteDump, loaded from the system folder at
// initialisation) into the report folder and logs one line with the product, its version, the
// exception code and address and the dump's path (module 24) before the system's own handling
// goes on. Nothing is sent anywhere.
namespace WNBugReport {

struct BugReportInfo {
  std::wstring product;
  std::wstring description;
  std::wstring module_path;
  std::wstring command_line;
  uint16_t major = 0;
  uint16_t minor = 0;
  uint32_t build = 0;
  uint32_t language = 0;  // 2052: Chinese (PRC)
  uint32_t uin = 0;
  bool initialized = false;
};

// Keeps the details and installs the exception filter. The four trailing numbers of the
// program's call (two switches, a language id, a reserved word and a mask) are kept as given;
// only the language is used.
void InitBugReport(const std::wstring& product, const std::wstring& description, const std::wstring& module_path,
                   const std::wstring& command_line, uint16_t major, uint16_t minor, uint32_t build, uint32_t flag1,
                   uint32_t flag2, uint32_t language, uint32_t reserved, uint32_t mask);
// The account number that crash lines name (the text is kept for nothing else).
void SetBugReportUin(uint32_t uin, const std::wstring& text);
// Where dumps go: "BugReport" in the suite's shared data folder unless set (made when missing).
// Dumps are named "<product>_<process id>_<yyyymmdd-hhmmss>.dmp".
void SetBugReportFolder(const std::wstring& folder);
std::wstring BugReportFolder();
// Puts the reporter's filter back when something else replaced it since (the program checks this
// when it is idle). Does nothing before InitBugReport.
void ValidateBugReport();

BugReportInfo GetBugReportInfo();
// The filter the reporter installs, for tests that check it is in place.
LPTOP_LEVEL_EXCEPTION_FILTER ReporterFilter();

}  // namespace WNBugReport

// Performance traces around framework callbacks. The program makes the calls; this build keeps
// no trace records, so both are free and IsRecording is false (callers skip building names).
namespace Perf {
bool IsRecording();
uint64_t RecordTransBegin(const char* source_file, int line, int kind, const char* function, const std::wstring& name);
void RecordTransEnd(uint64_t handle, const char* source_file, int line, int kind, const char* function,
                    const std::wstring& name, int value);
}  // namespace Perf

}  // namespace tessel

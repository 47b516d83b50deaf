#include "VOReduRozoGUI/tessel/BugReport.h"

#include "Util/CoreLog.h"

namespace tessel {

namespace WNBugReport {

namespace {

const uint32_t kLogModule = 24;

BugReportInfo& Info() {
  static auto* info = new BugReportInfo();
  return *info;
}

LONG WINAPI ReportUnhandledException(EXCEPTION_POINTERS* pointers) {
  const BugReportInfo& info = Info();
  const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
  LogPrintfW(__FILE__, kLogModule, L"Crash: %s %u.%u.%u (uin %u) exception 0x%08lx at %p", info.product.c_str(),
             static_cast<unsigned>(info.major), static_cast<unsigned>(info.minor), info.build, info.uin,
             record ? record->ExceptionCode : 0ul, record ? record->ExceptionAddress : nullptr);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void InitBugReport(const std::wstring& product, const std::wstring& description, const std::wstring& module_path,
                   const std::wstring& command_line, uint16_t major, uint16_t minor, uint32_t build, uint32_t,
                   uint32_t, uint32_t language, uint32_t, uint32_t) {
  BugReportInfo& info = Info();
  info.product = product;
  info.description = description;
  info.module_path = module_path;
  info.command_line = command_line;
  info.major = major;
  info.minor = minor;
  info.build = build;
  info.language = language;
  info.initialized = true;
  SetUnhandledExceptionFilter(ReportUnhandledException);
}

void SetBugReportUin(uint32_t uin, const std::wstring&) { Info().uin = uin; }

void ValidateBugReport() {
  if (!Info().initialized) return;
  LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(ReportUnhandledException);
  if (current != ReportUnhandledException) {
    LogPrintfW(__FILE__, kLogModule, L"The crash reporter's filter had been replaced; it is back in place");
  }
}

BugReportInfo GetBugReportInfo() { return Info(); }

LPTOP_LEVEL_EXCEPTION_FILTER ReporterFilter() { return ReportUnhandledException; }

}  // namespace WNBugReport

namespace Perf {

bool IsRecording() { return false; }

uint64_t RecordTransBegin(const char*, int, int, const char*, const std::wstring&) { return 0; }

void RecordTransEnd(uint64_t, const char*, int, int, const char*, const std::wstring&, int) {}

}  // namespace Perf

}  // namespace tessel

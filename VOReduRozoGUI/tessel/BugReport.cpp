/*
 * Installs a process-wide unhandled-exception filter that writes a minidump and logs one crash
 * line, and supplies performance-trace calls that record nothing. InitBugReport stores the product
 * details in a BugReportInfo that lives for the whole process, resolves MiniDumpWriteDump once and
 * picks the dump folder, then installs ReportUnhandledException. When a crash happens, the filter
 * reads only those prepared globals. A folder set through SetBugReportFolder before InitBugReport
 * is kept, and an empty folder turns dumps off. ValidateBugReport puts the filter back when
 * something else has replaced it.
 */
#include "VOReduRozoGUI/tessel/BugReport.h"

#include <dbghelp.h>

#include <cwchar>

#include "Util/CoreLog.h"
#include "Util/SuiteFolders.h"

namespace tessel {

namespace WNBugReport {

namespace {

// The module number passed with every line this file logs.
const uint32_t kLogModule = 24;

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                           PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// Allocated once and never deleted, so the filter can still read it while the process exits and
// static objects are being destroyed.
BugReportInfo& Info() {
  static auto* info = new BugReportInfo();
  return *info;
}

// Set at initialisation: nothing is loaded or allocated in the filter that a crash could have
// left broken, apart from the dump's own file.
MiniDumpWriteDumpFn g_write_dump = nullptr;
std::wstring* g_folder = nullptr;

// Builds the full path from the system folder, so dbghelp.dll is loaded from there and not found
// by the usual search order. GetSystemDirectoryW answers 0 on failure and a size of MAX_PATH or
// more when the buffer is too small; either case gives null, as do a failed load and a missing
// export. The module is never freed, so the returned pointer stays valid.
MiniDumpWriteDumpFn LoadMiniDumpWriter() {
  wchar_t system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  HMODULE dbghelp = LoadLibraryW((std::wstring(system, n) + L"\\dbghelp.dll").c_str());
  if (!dbghelp) return nullptr;
  return reinterpret_cast<MiniDumpWriteDumpFn>(
      reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
}

// The dump of this process at the exception; its path, or empty when none could be written.
std::wstring WriteDump(EXCEPTION_POINTERS* pointers) {
  // With no writer, no folder object or an empty folder, no dump is written and the crash line
  // reports "(none)".
  if (!g_write_dump || !g_folder || g_folder->empty()) return std::wstring();
  CreateDirectoryChain(*g_folder);
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  wchar_t name[128] = {};
  // The name carries the process id and the local time to the second, so dumps from different
  // processes get different names.
  swprintf(name, 128, L"%ls_%lu_%04u%02u%02u-%02u%02u%02u.dmp", Info().product.c_str(), GetCurrentProcessId(),
           now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  const std::wstring path = *g_folder + L"\\" + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::wstring();
  MINIDUMP_EXCEPTION_INFORMATION exception = {};
  exception.ThreadId = GetCurrentThreadId();
  exception.ExceptionPointers = pointers;
  // FALSE because the exception pointers are addresses in this same process.
  exception.ClientPointers = FALSE;
  const BOOL written = g_write_dump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                                    pointers ? &exception : nullptr, nullptr, nullptr);
  CloseHandle(file);
  // A failed write can leave a partial file, so it is deleted and the empty answer tells the
  // caller no dump exists.
  if (!written) {
    DeleteFileW(path.c_str());
    return std::wstring();
  }
  return path;
}

LONG WINAPI ReportUnhandledException(EXCEPTION_POINTERS* pointers) {
  const BugReportInfo& info = Info();
  const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
  const std::wstring dump = WriteDump(pointers);
  // Without an exception record, code 0 and a null address are logged.
  LogPrintfW(__FILE__, kLogModule, L"Crash: %s %u.%u.%u (uin %u) exception 0x%08lx at %p, dump %s",
             info.product.c_str(), static_cast<unsigned>(info.major), static_cast<unsigned>(info.minor), info.build,
             info.uin, record ? record->ExceptionCode : 0ul, record ? record->ExceptionAddress : nullptr,
             dump.empty() ? L"(none)" : dump.c_str());
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// The three unnamed numbers are dropped. A second call refreshes the details, but the dump writer
// is resolved only when still missing, and the default folder is used only when no folder has been
// set yet.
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
  if (!g_write_dump) g_write_dump = LoadMiniDumpWriter();
  if (!g_folder) {
    std::wstring shared;
    // If the shared data folder cannot be found, the folder becomes empty: dumps are then off, but
    // crash lines are still logged.
    SetBugReportFolder(GetCommonAppDataDir(&shared) ? shared + L"BugReport" : std::wstring());
  }
  // Installed last, after the details and the writer are ready, so a crash right after this call
  // finds everything in place.
  SetUnhandledExceptionFilter(ReportUnhandledException);
}

// An empty folder turns dumps off; the folder is created, chain and all, only when a dump is
// written.
void SetBugReportFolder(const std::wstring& folder) {
  // Kept for the life of the process: the filter may read it at any time.
  if (!g_folder) g_folder = new std::wstring();
  *g_folder = folder;
}

std::wstring BugReportFolder() { return g_folder ? *g_folder : std::wstring(); }

void SetBugReportUin(uint32_t uin, const std::wstring&) { Info().uin = uin; }

void ValidateBugReport() {
  if (!Info().initialized) return;
  // Installs the filter on every call and compares the previous filter that comes back; a filter
  // that had replaced it is dropped, not chained.
  LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(ReportUnhandledException);
  if (current != ReportUnhandledException) {
    LogPrintfW(__FILE__, kLogModule, L"The crash reporter's filter had been replaced; it is back in place");
  }
}

// A copy taken at the call; later changes do not reach it.
BugReportInfo GetBugReportInfo() { return Info(); }

LPTOP_LEVEL_EXCEPTION_FILTER ReporterFilter() { return ReportUnhandledException; }

}  // namespace WNBugReport

namespace Perf {

bool IsRecording() { return false; }

// The handle is always 0, and RecordTransEnd accepts it and ignores it.
uint64_t RecordTransBegin(const char*, int, int, const char*, const std::wstring&) { return 0; }

void RecordTransEnd(uint64_t, const char*, int, int, const char*, const std::wstring&, int) {}

}  // namespace Perf

}  // namespace tessel

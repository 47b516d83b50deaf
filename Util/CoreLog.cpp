#include "Util/CoreLog.h"

#include <windows.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>

#include "Util/LogDevices.h"
#include "Util/LogLine.h"
#include "Util/LogRingHost.h"
#include "Util/Settings.h"

namespace core_log {

namespace {

const size_t kTextChars = 1024;
// 1023 wide characters in the widest ANSI code page (UTF-8: 3 bytes each) and a terminator.
const size_t kNarrowTextBytes = 4096;

void Configure(log_device_manager* manager, const LogSetup& setup) {
  HWND viewer = setup.viewer_window_name.empty() ? nullptr : FindWindowW(nullptr, setup.viewer_window_name.c_str());
  if (viewer && IsIconic(viewer)) ShowWindow(viewer, SW_RESTORE);
  if (setup.set_process_locale) setlocale(LC_ALL, "chs");
  settings::Key128 key = settings::LogKey();
  manager->Configure(viewer, settings::EnableLogToView(),
                     setup.ring_mapping_name.empty() ? kLogRingMappingName : setup.ring_mapping_name,
                     setup.ring_event_name.empty() ? kLogRingEventName : setup.ring_event_name, key);
  SecureZeroMemory(key.data(), key.size());
}

// One per process, never destroyed: objects that log from their destructors at exit still
// find it.
log_device_manager* Manager() {
  static log_device_manager* manager = [] {
    auto* created = new log_device_manager();
    Configure(created, LogSetup());
    return created;
  }();
  return manager;
}

int Deliver(const char* source_file, uint32_t module_id, const char* text) {
  log_device_manager* manager = Manager();
  SYSTEMTIME now;
  GetLocalTime(&now);
  const char* module = LogModuleName(module_id);
  const std::string base_name = LogSourceBaseName(source_file);
  char line[kLogLineBufferSize];
  const size_t length =
      FormatLogLine(line, sizeof line, GetCurrentThreadId(), now, module, base_name.c_str(), text);
  return manager->Write({line, length, module, base_name.c_str()});
}

}  // namespace

void Initialize(const LogSetup& setup) { Configure(Manager(), setup); }

bool Wanted() { return Manager()->Wanted(); }

ScopedLogCapture::ScopedLogCapture() : device_(new log_device_memory()) { Manager()->Attach(device_.get()); }

ScopedLogCapture::~ScopedLogCapture() { Manager()->Detach(device_.get()); }

std::vector<std::string> ScopedLogCapture::lines() const { return device_->lines(); }

bool ScopedLogCapture::Contains(const std::string& text) const {
  for (const std::string& line : device_->lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace core_log

int LogPrintfW(const char* source_file, uint32_t module_id, const wchar_t* format, ...) {
  // The engine logs dozens of lines a file: without a viewer their formatting was most of the cost.
  if (!format || !core_log::Wanted()) return 0;
  wchar_t text[core_log::kTextChars];
  va_list args;
  va_start(args, format);
  const int count = _vsnwprintf(text, core_log::kTextChars, format, args);
  va_end(args);
  if (count < 0 || static_cast<size_t>(count) >= core_log::kTextChars) text[core_log::kTextChars - 1] = L'\0';
  char narrow[core_log::kNarrowTextBytes];
  // UTF-8 whatever the ANSI code page: under a Western one every Chinese character became "?".
  if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr)) narrow[0] = '\0';
  return core_log::Deliver(source_file, module_id, narrow);
}

int LogPrintfA(uint32_t module_id, const char* source_file, const char* format, ...) {
  if (!format || !core_log::Wanted()) return 0;
  char text[core_log::kTextChars];
  va_list args;
  va_start(args, format);
  const int count = _vsnprintf(text, core_log::kTextChars, format, args);
  va_end(args);
  if (count < 0 || static_cast<size_t>(count) >= core_log::kTextChars) text[core_log::kTextChars - 1] = '\0';
  return core_log::Deliver(source_file, module_id, text);
}

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Util/LogModuleTable.h"

// Logging for every part of the program. A call formats one line,
//   "(thread) hh:mm:ss.mmm module_file: text"
// and hands it to the log viewer: into its shared-memory ring (the default), or to its window
// by WM_COPYDATA when the suite's value EnableLogToView is 1. Without a viewer nothing is
// written. There is no log file.
//
// The ring's enciphering only keeps lines from being read at a glance: never log a secret
// (passwords, tickets, signatures, upload keys, download cookies or keys). Tests check this
// with ScopedLogCapture.
//
// Formats use the Microsoft dialect: in LogPrintfW "%s" is a wide string and "%S" a narrow
// one; in LogPrintfA the other way round; "%I64d"/"%I64u" are 64-bit numbers.

// Formats at most 1023 wide characters (longer text is cut), converts them to UTF-8 and logs
// the line. Returns the bytes the viewer took (0: dropped); callers ignore it.
int LogPrintfW(const char* source_file, uint32_t module_id, const wchar_t* format, ...);
// The same with a narrow format: at most 1023 bytes, no conversion.
int LogPrintfA(uint32_t module_id, const char* source_file, const char* format, ...)
    __attribute__((format(ms_printf, 3, 4)));

namespace core_log {

struct LogSetup {
  // Sets the C runtime's locale to "chs" so narrow and wide text convert as on a Chinese
  // system. Lumo.exe turns it on at start-up. The shell extension leaves it off: inside
  // Explorer the process's locale is not ours to change.
  bool set_process_locale = false;
  // Where the viewer is; tests point these at their own objects.
  std::wstring viewer_window_name = L"LogView_halvix";
  std::wstring ring_mapping_name;  // empty: the viewer's well-known names
  std::wstring ring_event_name;
};

// Sets the process's logging up (again): finds the viewer's window (restoring it when it is
// minimised), applies the locale choice, and reads the switch and the log key from the
// settings. Without a call, the first line sets logging up with LogSetup's defaults. Any thread;
// lines logged meanwhile go to the old or the new devices.
void Initialize(const LogSetup& setup);

// True when a line logged now would go anywhere (the viewer, a capture). Lines nobody takes are
// not even formatted; a caller that builds text only to log it asks first. Any thread.
bool Wanted();

class log_device_memory;

// Captures every line logged by any thread while it lives, whatever the devices do with them.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  std::vector<std::string> lines() const;
  // True when any captured line contains `text`.
  bool Contains(const std::string& text) const;

 private:
  std::unique_ptr<log_device_memory> device_;
};

}  // namespace core_log

#include "Util/LogLine.h"

#include <cstdio>
#include <cstring>

namespace core_log {

std::string LogSourceBaseName(const char* source_path) {
  if (!source_path) return "unknown";
  const char* after_separator = nullptr;
  for (const char* p = source_path; *p; ++p) {
    // Cross-built sources carry '/' in __FILE__, Windows-built ones '\'.
    if (*p == '\\' || *p == '/') after_separator = p + 1;
  }
  if (!after_separator) return "unknown";
  size_t length = strcspn(after_separator, ".");
  if (length > kLogBaseNameMax) length = kLogBaseNameMax;
  return std::string(after_separator, length);
}

size_t FormatLogLine(char* buffer, size_t size, DWORD thread_id, const SYSTEMTIME& time, const char* module,
                     const char* base_name, const char* text) {
  if (!buffer || size == 0) return 0;
  const int written = _snprintf(buffer, size, "(%d) %02d:%02d:%02d.%03d %s_%s: %s", static_cast<int>(thread_id),
                                time.wHour, time.wMinute, time.wSecond, time.wMilliseconds, module ? module : "",
                                base_name ? base_name : "", text ? text : "");
  if (written < 0 || static_cast<size_t>(written) >= size) {
    buffer[size - 1] = '\0';
    return size - 1;
  }
  return static_cast<size_t>(written);
}

}  // namespace core_log

#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace core_log {

// Room for one formatted line, terminator included.
constexpr size_t kLogLineBufferSize = 8192;
// Longest source base name a line carries.
constexpr size_t kLogBaseNameMax = 63;

// The source file's name as lines show it: the part after the last '\' or '/', cut at its first
// '.', at most 63 characters; "unknown" for a null path or one without any separator.
std::string LogSourceBaseName(const char* source_path);

// Formats "(thread) hh:mm:ss.mmm module_base: text" into `buffer` (cut to fit, always
// terminated) and returns its length in bytes.
size_t FormatLogLine(char* buffer, size_t size, DWORD thread_id, const SYSTEMTIME& time, const char* module,
                     const char* base_name, const char* text);

}  // namespace core_log

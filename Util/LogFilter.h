#pragma once

#include <cstddef>

namespace core_log {

// The log viewer's filter: entries separated by ';', each "module_file". A part that is "*"
// matches any name, any other part a name of the same length equal ignoring ASCII case. A line
// passes when one entry matches both its module name and its source base name. Scanning stops,
// refusing the line, at an entry without '_'; an empty name never matches; so an empty filter
// passes nothing. `filter` need not be terminated: at most `length` bytes (up to a NUL) are read.
bool LogFilterPasses(const char* filter, size_t length, const char* module, const char* base_name);

}  // namespace core_log

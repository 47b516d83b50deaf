#include "Util/LogFilter.h"

#include <cstring>

namespace core_log {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool PartMatches(const char* part, size_t part_length, const char* name) {
  const size_t name_length = strlen(name);
  if (name_length == 0) return false;
  if (part_length == 1 && part[0] == '*') return true;
  if (part_length != name_length) return false;
  for (size_t i = 0; i < part_length; ++i) {
    if (AsciiLower(part[i]) != AsciiLower(name[i])) return false;
  }
  return true;
}

}  // namespace

bool LogFilterPasses(const char* filter, size_t length, const char* module, const char* base_name) {
  if (!filter || !module || !base_name) return false;
  const size_t end = strnlen(filter, length);
  size_t at = 0;
  while (at < end) {
    const char* entry = filter + at;
    const char* semicolon = static_cast<const char*>(memchr(entry, ';', end - at));
    const size_t entry_length = semicolon ? static_cast<size_t>(semicolon - entry) : end - at;
    const char* underscore = static_cast<const char*>(memchr(entry, '_', entry_length));
    if (!underscore) return false;
    const size_t module_length = static_cast<size_t>(underscore - entry);
    const char* file_part = underscore + 1;
    const size_t file_length = entry_length - module_length - 1;
    if (PartMatches(entry, module_length, module) && PartMatches(file_part, file_length, base_name)) return true;
    if (!semicolon) break;
    at += entry_length + 1;
  }
  return false;
}

}  // namespace core_log

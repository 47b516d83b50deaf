#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Util/StringUtil.h"

// Case folding of the record store: the one Windows compares file names with (each UTF-16 unit
// upper-cased by the system's invariant table, CompareIgnoreCaseOrdinal), so that two paths the
// file system takes for one are one path to the records too. The connections give the NOCASE
// columns this same order (sqlite3x), so a cached answer and the table's answer always agree.
namespace dbhelper {

// Orders two texts as a NOCASE column does (folded, then code unit by unit, then the shorter
// first): negative, zero or positive. Runs equal code unit for code unit are equal folded too,
// so they are skipped four units at a time; paths under one folder share long beginnings.
inline int CompareFolded(std::wstring_view a, std::wstring_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  for (; i + 4 <= common; i += 4) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, sizeof(x));
    std::memcpy(&y, b.data() + i, sizeof(y));
    if (x != y) break;
  }
  return CompareIgnoreCaseOrdinal(a.data() + i, a.size() - i, b.data() + i, b.size() - i);
}

inline bool EqualsFolded(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && CompareFolded(a, b) == 0;
}

}  // namespace dbhelper

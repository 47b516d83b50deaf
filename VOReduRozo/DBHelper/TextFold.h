#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Case folding of the record store: ASCII letters only, exactly as SQLite's NOCASE columns
// compare, so that a cached answer and the table's answer always agree.
namespace dbhelper {

inline wchar_t FoldChar(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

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
  for (; i < common; ++i) {
    const wchar_t x = FoldChar(a[i]);
    const wchar_t y = FoldChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

inline bool EqualsFolded(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && CompareFolded(a, b) == 0;
}

}  // namespace dbhelper

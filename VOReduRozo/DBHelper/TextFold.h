#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Util/StringUtil.h"
#include "VOReduRozo/DBHelper/Utf8Text.h"

// Case folding of the record store: the one Windows compares file names with (each UTF-16 unit
// upper-cased by the system's invariant table, CompareIgnoreCaseOrdinal), so that two paths the
// file system takes for one are one path to the records too. The connections give the NOCASE
// columns this same order (sqlite3x), so a cached answer and the table's answer always agree.
//
// Most names are ASCII, where the system's table upper-cases 'a'-'z' and nothing else: those
// units are folded here, and the system is asked only from the first unit that is not ASCII on
// (a call per comparison was most of the cost of an insert into a NOCASE index).
namespace dbhelper {

namespace fold_detail {

inline unsigned FoldAscii(unsigned c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// One code unit; the texts SQLite hands a collation need not be aligned.
inline unsigned UnitAt(const wchar_t* p) {
  wchar_t c;
  std::memcpy(&c, p, sizeof c);
  return static_cast<unsigned>(c);
}

}  // namespace fold_detail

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
    const unsigned x = fold_detail::UnitAt(a.data() + i), y = fold_detail::UnitAt(b.data() + i);
    if (x == y) continue;
    if ((x | y) >= 0x80) {
      return CompareIgnoreCaseOrdinal(a.data() + i, a.size() - i, b.data() + i, b.size() - i);
    }
    const unsigned fx = fold_detail::FoldAscii(x), fy = fold_detail::FoldAscii(y);
    if (fx != fy) return fx < fy ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

inline bool EqualsFolded(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && CompareFolded(a, b) == 0;
}

// The same order for texts kept in UTF-8: ASCII bytes are folded in place; from the first
// character that is not ASCII on (its lead byte, so no character is cut), both rests are read
// as UTF-16 and compared as above. A prefix in bytes is a prefix in characters, so the shorter
// text comes first here too.
inline int CompareFoldedUtf8(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const unsigned x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if ((x | y) >= 0x80) {
      while (i > 0 && ((static_cast<unsigned char>(a[i]) & 0xC0) == 0x80 ||
                       (static_cast<unsigned char>(b[i]) & 0xC0) == 0x80)) {
        --i;
      }
      std::wstring wa, wb;
      FromUtf8(a.data() + i, a.size() - i, &wa);
      FromUtf8(b.data() + i, b.size() - i, &wb);
      return CompareFolded(wa, wb);
    }
    const unsigned fx = fold_detail::FoldAscii(x), fy = fold_detail::FoldAscii(y);
    if (fx != fy) return fx < fy ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace dbhelper

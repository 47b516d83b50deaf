#pragma once

#include <string>

// Case folding of the record store: ASCII letters only, exactly as SQLite's NOCASE columns
// compare, so that a cached answer and the table's answer always agree.
namespace dbhelper {

inline wchar_t FoldChar(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

inline std::wstring FoldCase(const std::wstring& text) {
  std::wstring folded(text);
  for (wchar_t& c : folded) c = FoldChar(c);
  return folded;
}

inline bool EqualsFolded(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

}  // namespace dbhelper

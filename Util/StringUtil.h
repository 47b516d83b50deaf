#pragma once

#include <cstddef>
#include <string>

// Case-insensitive comparisons of wide text. Windows file names compare ordinally with each
// UTF-16 unit upper-cased by the system's invariant table (no locale), so every ignore-case
// comparison of paths and names in the program goes through CompareIgnoreCaseOrdinal: FilePath,
// IsParent, EqualsIgnoreCase and StartsWithIgnoreCase agree on what "the same name" is.
// Stateless; any thread.

// <0, 0 or >0 as `a` sorts before, equal to or after `b`; a proper prefix sorts first.
int CompareIgnoreCaseOrdinal(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length);

// 0 when equal ignoring case, -1 when `a` sorts first (or is a proper prefix of `b`), 1 otherwise.
// Callers that only need equality treat any nonzero result as "different".
int EqualsIgnoreCase(const std::wstring& a, const std::wstring& b);

// Orders texts as CompareIgnoreCaseOrdinal does: a set or map keyed by paths with it holds one
// entry per name that Windows cannot tell apart.
struct IgnoreCaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return CompareIgnoreCaseOrdinal(a.data(), a.size(), b.data(), b.size()) < 0;
  }
};

// True when `text` begins with `prefix`, ignoring case; false when the prefix is longer.
bool StartsWithIgnoreCase(const std::wstring& text, const std::wstring& prefix);

// A copy of `text` in lower case, each UTF-16 unit mapped by the system (CharLowerBuffW), as
// keys of path sets that both sides of a comparison lower-case alike.
std::wstring ToLowerCase(const std::wstring& text);

// Compares the wide range [begin, end) with a lower-case ASCII literal, folding only 'A'-'Z' of
// the wide side; equal only when both end together.
bool EqualsAsciiLower(const wchar_t* begin, const wchar_t* end, const char* literal);

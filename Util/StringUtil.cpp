#include "Util/StringUtil.h"

#include <windows.h>

int CompareIgnoreCaseOrdinal(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length) {
  // CompareStringOrdinal takes int lengths: compare the common part in slices that fit.
  constexpr size_t kSlice = 1u << 30;
  size_t common = a_length < b_length ? a_length : b_length;
  while (common != 0) {
    const int n = int(common < kSlice ? common : kSlice);
    const int result = CompareStringOrdinal(a, n, b, n, TRUE);
    if (result != CSTR_EQUAL) return result == CSTR_LESS_THAN ? -1 : 1;
    a += n;
    b += n;
    common -= size_t(n);
  }
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

int EqualsIgnoreCase(const std::wstring& a, const std::wstring& b) {
  return CompareIgnoreCaseOrdinal(a.data(), a.size(), b.data(), b.size());
}

bool StartsWithIgnoreCase(const std::wstring& text, const std::wstring& prefix) {
  if (prefix.size() > text.size()) return false;
  return CompareIgnoreCaseOrdinal(text.data(), prefix.size(), prefix.data(), prefix.size()) == 0;
}

std::wstring ToLowerCase(const std::wstring& text) {
  std::wstring lower = text;
  if (!lower.empty()) CharLowerBuffW(&lower[0], DWORD(lower.size()));
  return lower;
}

bool EqualsAsciiLower(const wchar_t* begin, const wchar_t* end, const char* literal) {
  if (literal == nullptr) return false;
  for (; begin != end; ++begin, ++literal) {
    if (*literal == '\0') return false;
    wchar_t c = *begin;
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
    if (c != wchar_t(static_cast<unsigned char>(*literal))) return false;
  }
  return *literal == '\0';
}

/*
 * Copies at most capacity − 1 wide characters plus a terminator byte-wise, so the field may sit
 * unaligned inside a byte buffer.
 */
#include "services/sso/CappedText.h"

#include <cstring>

size_t CopyCappedText(const std::wstring& text, size_t capacity, void* field) {
  if (capacity == 0) return 0;
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  const wchar_t terminator = L'\0';
  std::memcpy(field, text.data(), n * sizeof(wchar_t));
  std::memcpy(static_cast<char*>(field) + n * sizeof(wchar_t), &terminator, sizeof(wchar_t));
  return n;
}

#include "Util/CodePage.h"

#include <climits>

std::wstring MultiByteToWide(const std::string& text, UINT code_page) {
  std::wstring wide;
  if (text.empty() || text.size() > size_t(INT_MAX)) return wide;
  const int input_length = int(text.size());
  const int needed = MultiByteToWideChar(code_page, 0, text.data(), input_length, nullptr, 0);
  if (needed <= 0) return wide;
  try {
    wide.resize(size_t(needed));
  } catch (...) {
    return std::wstring();
  }
  const int written = MultiByteToWideChar(code_page, 0, text.data(), input_length, &wide[0], needed);
  if (written <= 0) return std::wstring();
  wide.resize(size_t(written));
  return wide;
}

std::string WideToMultiByte(const std::wstring& text, UINT code_page) {
  std::string narrow;
  if (text.empty() || text.size() > size_t(INT_MAX)) return narrow;
  const int input_length = int(text.size());
  const int needed = WideCharToMultiByte(code_page, 0, text.data(), input_length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return narrow;
  try {
    narrow.resize(size_t(needed));
  } catch (...) {
    return std::string();
  }
  const int written =
      WideCharToMultiByte(code_page, 0, text.data(), input_length, &narrow[0], needed, nullptr, nullptr);
  if (written <= 0) return std::string();
  narrow.resize(size_t(written));
  return narrow;
}

std::string WideToUTF8(const std::wstring& text) { return WideToMultiByte(text, kCodePageUtf8); }

std::wstring UTF8ToWide(const std::string& text) { return MultiByteToWide(text, kCodePageUtf8); }

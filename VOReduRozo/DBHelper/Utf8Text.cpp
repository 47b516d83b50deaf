#include "VOReduRozo/DBHelper/Utf8Text.h"

#include <climits>

#include "Util/CodePage.h"

namespace dbhelper {

std::string ToUtf8(const std::wstring& text) {
  if (text.empty() || text.size() > INT_MAX / 4) return std::string();
  // Most names and paths are ASCII: copied without a conversion call.
  std::string ascii(text.size(), '\0');
  size_t i = 0;
  for (; i < text.size() && text[i] < 0x80; ++i) ascii[i] = static_cast<char>(text[i]);
  if (i == text.size()) return ascii;
  return WideToUTF8(text);
}

std::wstring FromUtf8(const char* text, size_t bytes) {
  if (!text || bytes == 0 || bytes > INT_MAX) return std::wstring();
  std::wstring ascii(bytes, L'\0');
  size_t i = 0;
  for (; i < bytes && static_cast<unsigned char>(text[i]) < 0x80; ++i) ascii[i] = static_cast<wchar_t>(text[i]);
  if (i == bytes) return ascii;
  return UTF8ToWide(std::string(text, bytes));
}

}  // namespace dbhelper

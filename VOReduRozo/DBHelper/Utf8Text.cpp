#include "VOReduRozo/DBHelper/Utf8Text.h"

#include <windows.h>

#include <climits>

namespace dbhelper {

std::string ToUtf8(const std::wstring& text) {
  if (text.empty() || text.size() > INT_MAX / 4) return std::string();
  // Most names and paths are ASCII: copied without a conversion call.
  std::string ascii(text.size(), '\0');
  size_t i = 0;
  for (; i < text.size() && text[i] < 0x80; ++i) ascii[i] = static_cast<char>(text[i]);
  if (i == text.size()) return ascii;
  const int chars = static_cast<int>(text.size());
  std::string out(static_cast<size_t>(chars) * 3, '\0');  // UTF-8 needs at most 3 bytes per unit
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), chars, &out[0],
                                        static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
  return out;
}

std::wstring FromUtf8(const char* text, size_t bytes) {
  if (!text || bytes == 0 || bytes > INT_MAX) return std::wstring();
  std::wstring ascii(bytes, L'\0');
  size_t i = 0;
  for (; i < bytes && static_cast<unsigned char>(text[i]) < 0x80; ++i) ascii[i] = static_cast<wchar_t>(text[i]);
  if (i == bytes) return ascii;
  const int n = static_cast<int>(bytes);
  std::wstring out(bytes, L'\0');  // never more UTF-16 units than UTF-8 bytes
  const int chars = MultiByteToWideChar(CP_UTF8, 0, text, n, &out[0], n);
  out.resize(chars > 0 ? static_cast<size_t>(chars) : 0);
  return out;
}

}  // namespace dbhelper

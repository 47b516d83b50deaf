#include "VOReduRozo/DBHelper/Utf8Text.h"

#include <climits>

#include "Util/CodePage.h"

namespace dbhelper {

void ToUtf8(std::wstring_view text, std::string* out) {
  if (text.empty() || text.size() > INT_MAX / 4) {
    out->clear();
    return;
  }
  // Most names and paths are ASCII: copied without a conversion call.
  out->resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0x80) {
      *out = WideToUTF8(std::wstring(text));
      return;
    }
    (*out)[i] = static_cast<char>(text[i]);
  }
}

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  ToUtf8(text, &out);
  return out;
}

void FromUtf8(const char* text, size_t bytes, std::wstring* out) {
  if (!text || bytes == 0 || bytes > INT_MAX) {
    out->clear();
    return;
  }
  out->resize(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      *out = UTF8ToWide(std::string(text, bytes));
      return;
    }
    (*out)[i] = static_cast<wchar_t>(text[i]);
  }
}

std::wstring FromUtf8(const char* text, size_t bytes) {
  std::wstring out;
  FromUtf8(text, bytes, &out);
  return out;
}

}  // namespace dbhelper

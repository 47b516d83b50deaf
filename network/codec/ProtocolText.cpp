/*
 * Gives CHelper its text helpers: padded Base64 encoding into a caller's buffer, trimming leading
 * characters from a set, and reading the number from an HTTP status line. CMbcsconv converts
 * between wide strings and bytes in a charset named by text, mapping the name to a Windows code
 * page and passing the work to the conversions from Util/CodePage.h, except UTF-16, whose bytes
 * are paired by hand in little-endian order.
 */
#include "network/codec/ProtocolText.h"

#include <windows.h>

#include <climits>
#include <cstring>

#include "Util/CodePage.h"

// ---- CHelper ----

size_t CHelper::Base64EncodedLength(size_t length) { return (length + 2) / 3 * 4; }

// Needs room for the padded text plus a terminating NUL: 4 input bytes need (4+2)/3*4 = 8
// characters and a capacity of 9. Returns false without writing when an argument is null or the
// buffer is short.
bool CHelper::Base64Encode(const uint8_t* input, size_t length, char* out, size_t out_capacity, size_t* out_length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if ((input == nullptr && length > 0) || out == nullptr || out_length == nullptr) return false;
  // Keeps the later (length+2)/3*4 + 1 from wrapping around size_t.
  if (length > (SIZE_MAX - 1) / 4 * 3 - 2) return false;
  const size_t needed = Base64EncodedLength(length);
  if (out_capacity < needed + 1) return false;
  size_t o = 0;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = (uint32_t(input[i]) << 16) | (uint32_t(input[i + 1]) << 8) | input[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  // One or two leftover bytes become four characters ending in two or one '=': the single byte
  // 0x4D gives v = 0x4D0000, indices 19 and 16, so "TQ==".
  if (i < length) {
    const bool two = i + 1 < length;
    const uint32_t v = (uint32_t(input[i]) << 16) | (two ? uint32_t(input[i + 1]) << 8 : 0);
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = two ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  out[o] = '\0';
  *out_length = o;
  return true;
}

// A null set returns the text unchanged; a text made only of set characters becomes empty.
std::string CHelper::LeftTrim(const std::string& text, const char* set) {
  if (set == nullptr) return text;
  const size_t first = text.find_first_not_of(set);
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Reads the second blank-separated token: "HTTP/1.1 200 OK" gives 200. Returns -1 when there is no
// second token, when a non-digit appears before any CR or LF, or when it runs past six digits; a
// CR or LF ends the number, so "HTTP/1.1 404\r\n" gives 404.
int CHelper::StatusCode(const std::string& status_line) {
  const char* blanks = " \t";
  const size_t end_first = status_line.find_first_of(blanks);
  if (end_first == std::string::npos) return -1;
  const size_t start = status_line.find_first_not_of(blanks, end_first);
  if (start == std::string::npos) return -1;
  size_t end = status_line.find_first_of(blanks, start);
  if (end == std::string::npos) end = status_line.size();
  int code = 0;
  for (size_t i = start; i < end; ++i) {
    const char c = status_line[i];
    if (c == '\r' || c == '\n') break;
    if (c < '0' || c > '9' || code > 99999) return -1;
    code = code * 10 + (c - '0');
  }
  // The first-character test catches a token that begins with CR or LF, where the loop stops at
  // once with code 0.
  return end > start && status_line[start] >= '0' && status_line[start] <= '9' ? code : -1;
}

// ---- CMbcsconv ----

namespace DiskNetWork {

namespace {

const unsigned kUtf16 = 1200;

// The system's code page of a character-set name, or 0 when unknown.
unsigned CodePageOf(const char* charset) {
  if (charset == nullptr) return 0;
  struct Entry {
    const char* name;
    unsigned code_page;
  };
  static const Entry kEntries[] = {{"gb2312", 936}, {"utf-8", CP_UTF8}, {"big5", 950}, {"utf-16", kUtf16}};
  for (const Entry& e : kEntries) {
    if (_stricmp(charset, e.name) == 0) return e.code_page;
  }
  return 0;
}

}  // namespace

// out is cleared first, so every failure leaves it empty except UTF-16 with an odd byte count: 5
// bytes give 2 wide characters and false, the last byte dropped.
bool CMbcsconv::ToWide(const char* charset, const std::string& bytes, std::wstring* out) {
  out->clear();
  const unsigned cp = CodePageOf(charset);
  if (cp == 0) return false;
  if (cp == kUtf16) {
    // The system conversions refuse code page 1200: the bytes already are UTF-16.
    out->resize(bytes.size() / 2);
    for (size_t i = 0; i < out->size(); ++i) {
      (*out)[i] = wchar_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    }
    return bytes.size() % 2 == 0;
  }
  // Inputs over INT_MAX bytes are refused before conversion, and an empty result from a nonempty
  // input counts as failure.
  if (bytes.size() > INT_MAX) return false;
  *out = MultiByteToWide(bytes, cp);
  return !out->empty() || bytes.empty();
}

bool CMbcsconv::FromWide(const char* charset, const std::wstring& text, std::string* out) {
  out->clear();
  const unsigned cp = CodePageOf(charset);
  if (cp == 0) return false;
  // Each 16-bit unit goes out low byte first, so L"A" becomes 0x41 0x00; this path always
  // succeeds.
  if (cp == kUtf16) {
    out->resize(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
      (*out)[2 * i] = char(uint16_t(text[i]) & 0xFF);
      (*out)[2 * i + 1] = char(uint16_t(text[i]) >> 8);
    }
    return true;
  }
  // The cap keeps four output bytes per wide character within INT_MAX.
  if (text.size() > INT_MAX / 4) return false;
  *out = WideToMultiByte(text, cp);
  return !out->empty() || text.empty();
}

// A failed conversion gives an empty string, which the caller cannot tell from an empty input;
// Utf8ToWide behaves the same way.
std::string CMbcsconv::WideToUtf8(const std::wstring& text) {
  std::string out;
  FromWide("utf-8", text, &out);
  return out;
}

std::wstring CMbcsconv::Utf8ToWide(const std::string& bytes) {
  std::wstring out;
  ToWide("utf-8", bytes, &out);
  return out;
}

}  // namespace DiskNetWork

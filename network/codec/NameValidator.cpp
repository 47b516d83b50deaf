/*
 * Checks names that come from the server. IsValidServerName rejects empty, dot-only and overlong
 * names, control characters, path punctuation, a trailing dot or space, and device names.
 * IsWellFormedUtf8 walks raw bytes one sequence at a time. The device check runs last and looks
 * only at the text before the first dot, compared case-insensitively in ASCII.
 */
#include "network/codec/NameValidator.h"

#include <cstdint>
#include <cwctype>

namespace DiskNetWork {

namespace {

wchar_t Upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? wchar_t(c - L'a' + L'A') : c; }

// Matches only when s has exactly the length of upper and each ASCII-uppercased character equals
// it: "Nul" against "NUL" matches, but "NULL" does not.
bool EqualsUpper(const std::wstring& s, const wchar_t* upper) {
  size_t i = 0;
  for (; upper[i] != 0; ++i) {
    if (i >= s.size() || Upper(s[i]) != upper[i]) return false;
  }
  return i == s.size();
}

bool IsReservedDeviceName(const std::wstring& name) {
  // The system maps "CON.txt" and "con.tar.gz" to the device as well: only the part before the
  // first dot counts.
  const std::wstring base = name.substr(0, name.find(L'.'));
  static const wchar_t* const kPlain[] = {L"CON", L"PRN", L"AUX", L"NUL"};
  for (const wchar_t* reserved : kPlain) {
    if (EqualsUpper(base, reserved)) return true;
  }
  // Only a four-character base ending in 1 to 9 counts, so "COM0" and "LPT10" pass while
  // "com9.log" is rejected.
  if (base.size() == 4 && base[3] >= L'1' && base[3] <= L'9') {
    const std::wstring stem = base.substr(0, 3);
    if (EqualsUpper(stem, L"COM") || EqualsUpper(stem, L"LPT")) return true;
  }
  return false;
}

}  // namespace

bool IsValidServerName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  if (name.size() > kMaxServerNameUnits) return false;
  for (wchar_t c : name) {
    if (c < 0x20) return false;
    switch (c) {
      case L'\\':
      case L'/':
      case L':':
      case L'*':
      case L'?':
      case L'"':
      case L'<':
      case L'>':
      case L'|':
        return false;
      default:
        break;
    }
  }
  // The empty name was rejected at the top, so a last character exists.
  const wchar_t last = name[name.size() - 1];
  if (last == L'.' || last == L' ') return false;
  return !IsReservedDeviceName(name);
}

bool IsWellFormedUtf8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return false;  // a continuation byte first, an overlong two-byte lead, or beyond U+10FFFF
    }
    // i is below the size here, so the subtraction cannot wrap, and a cut-short sequence such as a
    // lone C3 fails.
    if (bytes.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    const uint32_t lowest = length == 2 ? 0x80 : (length == 3 ? 0x800 : 0x10000);
    // E0 80 AF decodes to 0x2F, below 0x800, so it is an overlong form. ED A0 80 gives 0xD800, a
    // surrogate. F4 90 80 80 gives 0x110000, above the limit.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace DiskNetWork

#include "network/codec/NameValidator.h"

#include <cwctype>

namespace DiskNetWork {

namespace {

wchar_t Upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? wchar_t(c - L'a' + L'A') : c; }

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
  if (base.size() == 4 && base[3] >= L'1' && base[3] <= L'9') {
    const std::wstring stem = base.substr(0, 3);
    if (EqualsUpper(stem, L"COM") || EqualsUpper(stem, L"LPT")) return true;
  }
  return false;
}

}  // namespace

bool IsValidServerName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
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
  const wchar_t last = name[name.size() - 1];
  if (last == L'.' || last == L' ') return false;
  return !IsReservedDeviceName(name);
}

}  // namespace DiskNetWork

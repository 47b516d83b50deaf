/*
 * Converts IPC addresses to and from "/a/b/c" text and builds the process's own address. Parsing
 * walks one pointer through the string, reading each part with ReadPart, and rejects anything but
 * that exact shape.
 */
#include "services/ipc/IpcAddress.h"

#include <windows.h>

#include "Util/StringFormat.h"

namespace IPC {

std::wstring IpcAddressToText(const IpcAddress* address) {
  // A null address is printed as kAnyAddress.
  const IpcAddress shown = address ? *address : kAnyAddress;
  return utils::Format(L"/{0}/{1}/{2}", static_cast<int>(shown.a), static_cast<int>(shown.b),
                       static_cast<int>(shown.c));
}

namespace {

// Reads one part at p, moving p past it.
bool ReadPart(const wchar_t*& p, uint32_t* out) {
  const bool negative = *p == L'-';
  if (negative) ++p;
  uint64_t value = 0;
  int digits = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) {
    // Stopping at 11 digits keeps value below 10^11, well inside 64 bits, before the range check.
    if (++digits > 10) return false;
    value = value * 10 + static_cast<uint64_t>(*p - L'0');
  }
  // A negative part may have a magnitude up to 2^31, a positive one up to 2^32 - 1.
  if (digits == 0 || value > (negative ? 0x80000000ull : 0xFFFFFFFFull)) return false;
  *out = static_cast<uint32_t>(negative ? 0u - value : value);
  return true;
}

}  // namespace

bool ParseIpcAddressPart(const std::wstring& text, uint32_t* out) {
  const wchar_t* p = text.c_str();
  uint32_t value;
  if (!ReadPart(p, &value) || *p != L'\0') return false;
  *out = value;
  return true;
}

bool ParseIpcAddress(const wchar_t* text, IpcAddress* out) {
  if (!text) return false;
  uint32_t parts[3];
  const wchar_t* p = text;
  for (uint32_t& part : parts) {
    // Each part must start with '/', so "/1/2/3" passes while "1/2/3" and "/1//3" fail.
    if (*p++ != L'/' || !ReadPart(p, &part)) return false;
  }
  // Text after the third part, such as the slash in "/1/2/3/", is refused.
  if (*p != L'\0') return false;
  *out = {parts[0], parts[1], parts[2]};
  return true;
}

IpcAddress OwnProcessAddress() {
  DWORD session = 0;
  // If the session lookup fails, the session stays 0.
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return {0, session, GetCurrentProcessId()};
}

}  // namespace IPC

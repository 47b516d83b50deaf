#pragma once

#include <cstdint>
#include <string>

// An IPC endpoint: three unsigned numbers, written "/a/b/c" (each part in signed decimal).
//   "/0/0/0"  no particular endpoint: a message to it is for the receiving process itself
//   "/1/0/0"  the suite's hub (an endpoint whose first part is 1 is a hub)
//   (0, s, p) a program such as Lumo: s its Windows session id, p its process id
namespace IPC {

struct IpcAddress {
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;

  bool operator==(const IpcAddress& other) const { return a == other.a && b == other.b && c == other.c; }
  bool operator!=(const IpcAddress& other) const { return !(*this == other); }
  bool is_hub() const { return a == 1; }
};

const IpcAddress kAnyAddress = {0, 0, 0};
const IpcAddress kHubAddress = {1, 0, 0};

// "/a/b/c"; null gives "/0/0/0".
std::wstring IpcAddressToText(const IpcAddress* address);
inline std::wstring IpcAddressToText(const IpcAddress& address) { return IpcAddressToText(&address); }

// Reads "/a/b/c": exactly three parts, each '/' and an optional '-' and 1 to 10 digits that fit
// 32 bits (negative numbers wrap as signed 32-bit values do). False (and *out untouched) for
// anything else.
bool ParseIpcAddress(const wchar_t* text, IpcAddress* out);

// One part alone: an optional '-' and 1 to 10 digits that fit 32 bits, nothing else.
bool ParseIpcAddressPart(const std::wstring& text, uint32_t* out);

// The program's own address: (0, session id, process id).
IpcAddress OwnProcessAddress();

}  // namespace IPC

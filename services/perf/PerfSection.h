#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The suite's start-up performance section: a 1 MiB shared memory area that the suite's reader
// creates and switches on, and to which the suite's programs append 32-byte records. Layout
// (little-endian 32-bit words):
//
//   0 version (1)   4 capacity (bytes of the record area)   8 cursor (offset of the next free
//   slot in the record area)   12 enabled (set by the reader, cleared by the writer that finds
//   the area full)   16-31 unused   32.. the records, back to back.

constexpr uint32_t kPerfSectionSize = 0x100000;
constexpr uint32_t kPerfHeaderSize = 32;
constexpr uint32_t kPerfRecordSize = 32;
constexpr uint32_t kPerfDefaultCapacity = kPerfSectionSize - kPerfHeaderSize;  // 0xFFFE0
constexpr uint32_t kPerfSectionVersion = 1;

struct PerfSectionHeader {
  volatile LONG version;
  volatile LONG capacity;
  volatile LONG cursor;
  volatile LONG enabled;
  uint8_t unused[16];
};
static_assert(sizeof(PerfSectionHeader) == kPerfHeaderSize, "the section header is 32 bytes");

struct PerfRecord {
  uint32_t words[8];
};
static_assert(sizeof(PerfRecord) == kPerfRecordSize, "a record is 32 bytes");

// The shared objects' names: the section, the lock around the header's first set-up, and the
// event the reader waits on for "full". The suite's names live in the global namespace, visible
// to every logged-on user's programs; tests use names of their own.
struct PerfMonNames {
  std::wstring section = L"Global\\{A4F31C01-A8C8-40ba-BC77-7E8BF6049F58}";
  std::wstring header_lock = L"Global\\{388F581B-10BF-4918-8A80-565FDC0D6D2D}";
  std::wstring full_event = L"Global\\{2FF8DD38-1192-4fde-BCDA-C20DB962F403}";
};

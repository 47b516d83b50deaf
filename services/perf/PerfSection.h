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
// event the reader waits on for "full". They live in the session's own namespace: creating an
// object under "Global\\" takes a privilege a standard user lacks, so such a user's start was
// never recorded, and the reader of the session is the one that wants its starts. Tests use
// names of their own.
struct PerfMonNames {
  std::wstring section = L"Local\\{A4F31C01-A8C8-40ba-BC77-7E8BF6049F58}";
  std::wstring header_lock = L"Local\\{388F581B-10BF-4918-8A80-565FDC0D6D2D}";
  std::wstring full_event = L"Local\\{2FF8DD38-1192-4fde-BCDA-C20DB962F403}";
};

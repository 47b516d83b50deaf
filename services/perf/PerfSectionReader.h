#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "services/perf/PerfSection.h"

// The reader's side of the performance section, for the development tool (tools/perfview) and
// the tests: creates the section, its header lock and the full event, writes the header,
// switches recording on and collects the records the programs append. One thread.
class CPerfSectionReader {
 public:
  explicit CPerfSectionReader(const PerfMonNames& names = PerfMonNames());
  ~CPerfSectionReader();
  CPerfSectionReader(const CPerfSectionReader&) = delete;
  CPerfSectionReader& operator=(const CPerfSectionReader&) = delete;

  // Creates (or opens) the objects and writes a fresh header: version 1, `capacity` bytes of
  // record area (at most the section's), cursor 0, recording on. False when an object cannot
  // be created.
  bool Create(uint32_t capacity = kPerfDefaultCapacity);

  PerfSectionHeader* header() const { return static_cast<PerfSectionHeader*>(view_); }
  uint8_t* records() const { return static_cast<uint8_t*>(view_) + kPerfHeaderSize; }
  HANDLE full_event() const { return full_event_; }

  // One collected record and the offset of its slot.
  struct Entry {
    uint32_t slot;
    PerfRecord record;
  };
  // The records appended since the last call: the slots from the last collected one up to the
  // cursor. When the area filled up meanwhile (the full event is set), also the slots up to the
  // end of the area, and recording is switched on again from slot 0.
  std::vector<Entry> Collect();
  // Waits up to `timeout_ms` for the full event; true when it came (the next Collect then reads
  // the rest of the area).
  bool WaitForFull(DWORD timeout_ms);

 private:
  void CollectUpTo(uint32_t end, std::vector<Entry>* entries);

  PerfMonNames names_;
  HANDLE section_ = nullptr;
  HANDLE header_lock_ = nullptr;
  HANDLE full_event_ = nullptr;
  void* view_ = nullptr;
  uint32_t next_slot_ = 0;
  bool full_seen_ = false;
};

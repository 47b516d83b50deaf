#pragma once

#include <windows.h>

#include <cstdint>

#include "services/perf/PerfSection.h"

// The program's side of the start-up performance section (PerfSection.h): it opens the section
// at start, appends one record per start (the time from the process's creation until its
// windows are ready) while the reader has recording on, and closes it at exit.
//
// Appending is lock-free across processes: a slot is reserved by compare-and-exchange on the
// cursor, so writers never share one. The capacity word comes from shared memory that other
// programs write; it is never trusted beyond the mapped view (capacity() clamps it), so no
// header can make a write land outside the view. The header lock is created with an explicit
// DACL and waited for with a time-out.
//
// Open, Close and the start-up record run on the GUI thread; Append may run on any thread.
class CPerfMon {
 public:
  // The process's object (the suite's names), created on first use and kept until exit.
  static CPerfMon& Instance();
  // The first step of the first instance's start-up: Instance().Open().
  static void OpenAtStart();

  explicit CPerfMon(const PerfMonNames& names = PerfMonNames());
  virtual ~CPerfMon();
  CPerfMon(const CPerfMon&) = delete;
  CPerfMon& operator=(const CPerfMon&) = delete;

  // Creates or opens the section and maps it whole; then, under the header lock, gives a header
  // whose capacity is 0 or whose version is not 1 version 1 and the default capacity (cut to
  // the view). Cursor and enabled flag are left as they are. Every failure is silent: no
  // section means no records.
  void Open();
  // Unmaps the view and closes the handles.
  void Close();

  bool is_open() const { return view_ != nullptr; }
  PerfSectionHeader* header() const { return static_cast<PerfSectionHeader*>(view_); }
  // The header's capacity, cut to the mapped view less the header (0 when closed).
  uint32_t capacity() const;

  // Appends one record when the section is open and recording is on. A reservation that does
  // not end strictly below the capacity finds the area full: SignalFull, nothing written.
  // True when the record was written.
  bool Append(const PerfRecord& record);
  // Clears the enabled flag and sets the reader's full event, when it exists.
  void SignalFull();

  // Reserves one slot: the cursor's value before the exchange, which moves it on by one record,
  // or back to 0 when the slot (or the next one) would reach the capacity.
  static uint32_t ReserveRecord(volatile LONG* cursor, uint32_t capacity);

  void set_lock_timeout_ms(DWORD timeout_ms) { lock_timeout_ms_ = timeout_ms; }

 private:
  PerfMonNames names_;
  HANDLE section_ = nullptr;
  HANDLE header_lock_ = nullptr;
  void* view_ = nullptr;
  size_t view_size_ = 0;
  DWORD lock_timeout_ms_ = 2000;
};

// The start-up record: words 4 and 6, then the elapsed time in 100-nanosecond units (low word
// first) in words 4 and 5.
PerfRecord MakeStartupRecord(uint64_t elapsed_100ns);

// Appends the start-up record (process creation to now) to the process's section (tests: to
// another); nothing when the creation time cannot be read.
void RecordStartupTime(CPerfMon& monitor = CPerfMon::Instance());

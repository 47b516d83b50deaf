/*
 * Maps a named shared-memory section made of a header and fixed-size records, into which processes
 * that share it append records concurrently. Open creates or opens the section and, under a named
 * mutex, rewrites the header's version and capacity when they are unset or stale. Append reserves
 * a slot by atomically advancing the header's cursor and copies the record there. When the area is
 * full, it disables recording for all sharers and sets a named event. RecordStartupTime appends
 * the process's start-up time as one record.
 */
#include "services/perf/PerfMon.h"

#include <cstring>

#include "Util/CoreLog.h"
#include "Util/SecurityAttributes.h"

namespace {

uint64_t FileTimeValue(const FILETIME& time) {
  // Joins the two 32-bit halves into one count of 100-ns units.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

CPerfMon& CPerfMon::Instance() {
  static CPerfMon* const instance = new CPerfMon();  // kept for the life of the process
  return *instance;
}

void CPerfMon::OpenAtStart() { Instance().Open(); }

CPerfMon::CPerfMon(const PerfMonNames& names) : names_(names) {}

CPerfMon::~CPerfMon() { Close(); }

void CPerfMon::Open() {
  if (view_ != nullptr) return;
  section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, GetSharedObjectSecurityAttributes(), PAGE_READWRITE, 0,
                                kPerfSectionSize, names_.section.c_str());
  if (section_ == nullptr) return;
  view_ = MapViewOfFile(section_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
  MEMORY_BASIC_INFORMATION region = {};
  // The usable size is taken from the mapping itself, since a section that already exists keeps
  // the size its creator gave it.
  if (view_ != nullptr && VirtualQuery(view_, &region, sizeof region) == sizeof region)
    view_size_ = region.RegionSize;
  // With no room for the header and one record, the mapping is dropped and the monitor stays
  // closed.
  if (view_ == nullptr || view_size_ < kPerfHeaderSize + kPerfRecordSize) {
    Close();
    return;
  }

  header_lock_ = CreateMutexW(GetSharedObjectSecurityAttributes(), FALSE, names_.header_lock.c_str());
  if (header_lock_ == nullptr) return;  // the header is left as it is
  const DWORD wait = WaitForSingleObject(header_lock_, lock_timeout_ms_);
  // After WAIT_ABANDONED this thread owns the mutex, so it counts as held.
  const bool held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  if (!held) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo,
               L"performance section: its header lock was not free within %lu ms; going on without it",
               lock_timeout_ms_);
  }
  PerfSectionHeader* const h = header();
  // A zero capacity means a new, zero-filled section, and another version means an unknown layout.
  // Either way the capacity becomes the smaller of the room after the header and
  // kPerfDefaultCapacity.
  if (h->capacity == 0 || h->version != static_cast<LONG>(kPerfSectionVersion)) {
    h->version = kPerfSectionVersion;
    const size_t room = view_size_ - kPerfHeaderSize;
    h->capacity = static_cast<LONG>(room < kPerfDefaultCapacity ? room : kPerfDefaultCapacity);
  }
  // Released only when owned. After a time-out, the header was written without the lock.
  if (held) ReleaseMutex(header_lock_);
}

void CPerfMon::Close() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  view_ = nullptr;
  view_size_ = 0;
  if (section_ != nullptr) CloseHandle(section_);
  section_ = nullptr;
  if (header_lock_ != nullptr) CloseHandle(header_lock_);
  header_lock_ = nullptr;
}

uint32_t CPerfMon::capacity() const {
  if (view_ == nullptr) return 0;
  const uint32_t stored = static_cast<uint32_t>(header()->capacity);
  const size_t room = view_size_ - kPerfHeaderSize;
  // Any sharer may write the stored capacity, so it is capped at the room actually mapped.
  return stored < room ? stored : static_cast<uint32_t>(room);
}

// A compare-and-swap loop: when another process moved the cursor first, it retries from the value
// that process stored. A cursor at or past the end is reset to 0, but the old value is returned,
// so the caller still sees the overflow.
uint32_t CPerfMon::ReserveRecord(volatile LONG* cursor, uint32_t capacity) {
  uint32_t current = static_cast<uint32_t>(*cursor);
  for (;;) {
    uint32_t next = current + kPerfRecordSize;
    // With capacity C, the slot starting at C - kPerfRecordSize would end exactly at C; it is
    // refused like every slot past it.
    if (current >= capacity || next >= capacity) next = 0;
    const uint32_t seen = static_cast<uint32_t>(
        InterlockedCompareExchange(cursor, static_cast<LONG>(next), static_cast<LONG>(current)));
    if (seen == current) return current;
    current = seen;
  }
}

void CPerfMon::SignalFull() {
  // Clearing enabled stops Append in every process that maps the section.
  if (view_ != nullptr) InterlockedExchange(&header()->enabled, 0);
  // OpenEventW only opens an event that already exists, so nothing is signalled unless another
  // party created it.
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, names_.full_event.c_str());
  if (event == nullptr) return;
  SetEvent(event);
  CloseHandle(event);
}

bool CPerfMon::Append(const PerfRecord& record) {
  if (view_ == nullptr || header()->enabled == 0) return false;
  const uint32_t limit = capacity();
  const uint32_t slot = ReserveRecord(&header()->cursor, limit);
  // 64-bit sum: a cursor near 4 GiB from a hostile header must not wrap below the limit.
  if (static_cast<uint64_t>(slot) + kPerfRecordSize >= limit) {
    SignalFull();
    return false;
  }
  // Records start right after the header, so slot is an offset into the record area.
  memcpy(static_cast<uint8_t*>(view_) + kPerfHeaderSize + slot, &record, sizeof record);
  return true;
}

PerfRecord MakeStartupRecord(uint64_t elapsed_100ns) {
  PerfRecord record = {};
  record.words[0] = 4;
  record.words[1] = 6;
  // The low and high halves: 0x100000002 gives words[4] = 2 and words[5] = 1.
  record.words[4] = static_cast<uint32_t>(elapsed_100ns);
  record.words[5] = static_cast<uint32_t>(elapsed_100ns >> 32);
  return record;
}

void RecordStartupTime(CPerfMon& monitor) {
  FILETIME creation = {}, exit = {}, kernel = {}, user = {};
  // Nothing is recorded when the process times are unavailable or the creation time is zero.
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user) || FileTimeValue(creation) == 0) return;
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  const uint64_t start = FileTimeValue(creation), end = FileTimeValue(now);
  // Clamped to 0 when the system clock reads earlier than the creation time.
  monitor.Append(MakeStartupRecord(end > start ? end - start : 0));
}

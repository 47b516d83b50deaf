/*
 * Serves the reader's side of the section. Create makes or opens the three named objects and
 * writes a fresh header. Collect then walks next_slot_ forward in whole slots toward the cursor;
 * the full event, seen directly or kept in full_seen_ by WaitForFull, tells it to read the tail of
 * the area and start again from slot 0.
 */
#include "services/perf/PerfSectionReader.h"

#include <cstring>

#include "Util/SecurityAttributes.h"

CPerfSectionReader::CPerfSectionReader(const PerfMonNames& names) : names_(names) {}

CPerfSectionReader::~CPerfSectionReader() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  for (HANDLE handle : {section_, header_lock_, full_event_}) {
    if (handle != nullptr) CloseHandle(handle);
  }
}

bool CPerfSectionReader::Create(uint32_t capacity) {
  SECURITY_ATTRIBUTES* security = GetSharedObjectSecurityAttributes();
  section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, security, PAGE_READWRITE, 0, kPerfSectionSize,
                                names_.section.c_str());
  if (section_ == nullptr) return false;
  view_ = MapViewOfFile(section_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kPerfSectionSize);
  header_lock_ = CreateMutexW(security, FALSE, names_.header_lock.c_str());
  full_event_ = CreateEventW(security, FALSE, FALSE, names_.full_event.c_str());
  if (view_ == nullptr || header_lock_ == nullptr || full_event_ == nullptr) return false;
  PerfSectionHeader* const h = header();
  h->version = kPerfSectionVersion;
  // Create(128) keeps 128; any capacity above 0xFFFE0, the room after the header, becomes 0xFFFE0.
  h->capacity = static_cast<LONG>(capacity < kPerfDefaultCapacity ? capacity : kPerfDefaultCapacity);
  h->cursor = 0;
  next_slot_ = 0;
  // Recording is switched on last, by an interlocked exchange after the cursor is reset, so a
  // writer that sees it on finds cursor 0.
  InterlockedExchange(&h->enabled, 1);
  return true;
}

bool CPerfSectionReader::WaitForFull(DWORD timeout_ms) {
  // The full event is auto-reset, so a successful wait consumes it; full_seen_ keeps it for the
  // next Collect.
  if (full_event_ != nullptr && WaitForSingleObject(full_event_, timeout_ms) == WAIT_OBJECT_0) full_seen_ = true;
  return full_seen_;
}

void CPerfSectionReader::CollectUpTo(uint32_t end, std::vector<Entry>* entries) {
  for (; next_slot_ + kPerfRecordSize <= end; next_slot_ += kPerfRecordSize) {
    Entry entry;
    entry.slot = next_slot_;
    memcpy(&entry.record, records() + next_slot_, sizeof entry.record);
    entries->push_back(entry);
  }
}

std::vector<CPerfSectionReader::Entry> CPerfSectionReader::Collect() {
  std::vector<Entry> entries;
  if (view_ == nullptr) return entries;
  const uint32_t capacity = static_cast<uint32_t>(header()->capacity);
  if (full_seen_ || WaitForSingleObject(full_event_, 0) == WAIT_OBJECT_0) {
    full_seen_ = false;
    // The writers used every slot that ends below the capacity, then the cursor went back to 0.
    CollectUpTo(capacity - kPerfRecordSize, &entries);
    next_slot_ = 0;
    CollectUpTo(static_cast<uint32_t>(header()->cursor), &entries);
    InterlockedExchange(&header()->enabled, 1);
    return entries;
  }
  const uint32_t cursor = static_cast<uint32_t>(header()->cursor);
  CollectUpTo(cursor < capacity ? cursor : capacity, &entries);
  return entries;
}

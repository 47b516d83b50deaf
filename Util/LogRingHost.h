#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace core_log {

// Names of the viewer's ring and its wrap event.
extern const wchar_t kLogRingMappingName[];
extern const wchar_t kLogRingEventName[];

// Bytes the system mapped for the view starting at `view` (whole pages), 0 when unknown. Writers
// trust this, not the header, for how far they may write.
size_t MappedViewSize(const void* view);

// The viewer's side of the ring: creates the named section with its header, and the wrap event
// (auto-reset). Owned and used by one thread; closing it lets writers' next records find nothing.
class CLogRingHost {
 public:
  CLogRingHost() = default;
  ~CLogRingHost();
  CLogRingHost(const CLogRingHost&) = delete;
  CLogRingHost& operator=(const CLogRingHost&) = delete;

  // False when another viewer runs (its wrap event exists) or the objects cannot be made. The
  // ring of a viewer that stopped, which writers may hold for a moment, is taken over emptied.
  bool Create(const std::wstring& mapping_name, const std::wstring& event_name, uint32_t capacity,
              const std::string& filter);
  void Close();

  uint8_t* view() const { return view_; }
  size_t view_size() const { return view_size_; }
  HANDLE wrap_event() const { return event_; }
  // A closed ring takes no records.
  void SetClosed(bool closed);

 private:
  HANDLE mapping_ = nullptr;
  HANDLE event_ = nullptr;
  uint8_t* view_ = nullptr;
  size_t view_size_ = 0;
};

}  // namespace core_log

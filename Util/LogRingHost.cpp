#include "Util/LogRingHost.h"

#include <algorithm>
#include <cstring>

#include "Util/LogRing.h"
#include "Util/SecurityAttributes.h"

namespace core_log {

const wchar_t kLogRingMappingName[] = L"Global\\{FA6FBBB1-8C8E-43b1-B8EC-35573A94C231}";
const wchar_t kLogRingEventName[] = L"Global\\{17ED6DA0-0902-461c-B763-F00FF209066B}";

size_t MappedViewSize(const void* view) {
  MEMORY_BASIC_INFORMATION info;
  if (!view || VirtualQuery(view, &info, sizeof info) != sizeof info || info.BaseAddress != view) return 0;
  return info.RegionSize;
}

CLogRingHost::~CLogRingHost() { Close(); }

bool CLogRingHost::Create(const std::wstring& mapping_name, const std::wstring& event_name, uint32_t capacity,
                          const std::string& filter) {
  Close();
  if (capacity == 0 || capacity > 0x7FFFFFFF - kRingRecordsOffset) return false;
  const DWORD total = static_cast<DWORD>(kRingRecordsOffset + capacity);
  // The wrap event says that a viewer runs: who makes it owns the ring. Private to the user,
  // SYSTEM and the administrators, like every named object of ours.
  event_ = CreateEventW(GetSharedObjectSecurityAttributes(), FALSE, FALSE, event_name.c_str());
  if (!event_ || GetLastError() == ERROR_ALREADY_EXISTS) {
    Close();
    return false;
  }
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, GetSharedObjectSecurityAttributes(), PAGE_READWRITE, 0, total,
                                mapping_name.c_str());
  // A section without its event is the ring of a viewer that stopped, still held by writers
  // (they let it go within their look interval): taken over, emptied, at the size it has.
  const bool left_over = mapping_ && GetLastError() == ERROR_ALREADY_EXISTS;
  view_ = mapping_ ? static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
  view_size_ = MappedViewSize(view_);
  if (!view_ || view_size_ <= kRingRecordsOffset) {
    Close();
    return false;
  }
  if (left_over) {
    SetClosed(true);  // writers stay out while the records go
    capacity = static_cast<uint32_t>(std::min<size_t>(capacity, view_size_ - kRingRecordsOffset));
    std::memset(view_ + kRingRecordsOffset, 0, view_size_ - kRingRecordsOffset);
  }
  if (!InitLogRingHeader(view_, view_size_, capacity, filter)) {
    Close();
    return false;
  }
  return true;
}

void CLogRingHost::Close() {
  if (view_) UnmapViewOfFile(view_);
  if (mapping_) CloseHandle(mapping_);
  if (event_) CloseHandle(event_);
  view_ = nullptr;
  view_size_ = 0;
  mapping_ = nullptr;
  event_ = nullptr;
}

void CLogRingHost::SetClosed(bool closed) {
  if (!view_) return;
  InterlockedExchange(reinterpret_cast<volatile LONG*>(view_ + kRingClosedOffset), closed ? 1 : 0);
}

}  // namespace core_log

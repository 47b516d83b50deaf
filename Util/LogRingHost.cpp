#include "Util/LogRingHost.h"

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
  // Private to the user, SYSTEM and the administrators, like every named object of ours.
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, GetSharedObjectSecurityAttributes(), PAGE_READWRITE, 0, total,
                                mapping_name.c_str());
  if (!mapping_ || GetLastError() == ERROR_ALREADY_EXISTS) {
    Close();
    return false;
  }
  event_ = CreateEventW(GetSharedObjectSecurityAttributes(), FALSE, FALSE, event_name.c_str());
  if (!event_ || GetLastError() == ERROR_ALREADY_EXISTS) {
    Close();
    return false;
  }
  view_ = static_cast<uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  view_size_ = MappedViewSize(view_);
  if (!view_ || !InitLogRingHeader(view_, view_size_, capacity, filter)) {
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

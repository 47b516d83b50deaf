#pragma once

#include <windows.h>
#include <psapi.h>

#include <cstdint>

// The committed pages of this process's own memory (not files or images): its private bytes as
// the system counts them. Wine reports 0 for that figure, so there VirtualQuery's regions are
// summed. For tests and benchmarks.
inline uint64_t CommittedPrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  if (counters.PrivateUsage != 0) return counters.PrivateUsage;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  uint64_t bytes = 0;
  const char* at = static_cast<const char*>(system.lpMinimumApplicationAddress);
  MEMORY_BASIC_INFORMATION region;
  while (at < static_cast<const char*>(system.lpMaximumApplicationAddress) &&
         VirtualQuery(at, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
    at = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
  }
  return bytes;
}

#include "Util/NetworkState.h"

#include <iphlpapi.h>

#include <cstddef>
#include <mutex>
#include <vector>

RouteTableAnswer ScanRouteTable(const void* table_bytes, size_t size) {
  const size_t header = offsetof(MIB_IPFORWARDTABLE, table);
  if (table_bytes == nullptr || size < header) return RouteTableAnswer::kUnreadable;
  const auto* table = static_cast<const MIB_IPFORWARDTABLE*>(table_bytes);
  // The row count comes from the system, but the rows read must still lie inside the buffer.
  const size_t capacity = (size - header) / sizeof(MIB_IPFORWARDROW);
  const size_t rows = table->dwNumEntries < capacity ? table->dwNumEntries : capacity;
  for (size_t i = 0; i < rows; ++i) {
    if (table->table[i].dwForwardDest == 0 && table->table[i].dwForwardMask == 0) {
      return RouteTableAnswer::kDefaultRoute;
    }
  }
  return RouteTableAnswer::kNoDefaultRoute;
}

namespace {

constexpr DWORD kCacheMilliseconds = 500;

}  // namespace

RouteTableAnswer QuerySystemRouteTable() {
  std::vector<uint8_t> buffer(60);
  ULONG size = ULONG(buffer.size());
  DWORD result = GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data()), &size, FALSE);
  for (int attempt = 0; result == ERROR_INSUFFICIENT_BUFFER && attempt < 4; ++attempt) {
    try {
      buffer.assign(size_t(size), 0);
    } catch (...) {
      return RouteTableAnswer::kUnreadable;
    }
    result = GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data()), &size, FALSE);
  }
  if (result != NO_ERROR) return RouteTableAnswer::kUnreadable;
  return ScanRouteTable(buffer.data(), buffer.size());
}

namespace {

DWORD SystemClock() { return GetTickCount(); }

std::mutex g_lock;
RouteTableQuery g_query = &QuerySystemRouteTable;
MillisecondClock g_clock = &SystemClock;
bool g_cached = false;
bool g_connected = true;
DWORD g_checked_at = 0;

}  // namespace

bool IsNetworkConnected() {
  std::lock_guard<std::mutex> lock(g_lock);
  const DWORD now = g_clock();
  // Unsigned difference: correct across the 49.7-day wrap of the tick count.
  if (g_cached && now - g_checked_at < kCacheMilliseconds) return g_connected;
  g_connected = g_query() != RouteTableAnswer::kNoDefaultRoute;
  g_checked_at = now;
  g_cached = true;
  return g_connected;
}

void SetNetworkProbeForTesting(RouteTableQuery query, MillisecondClock clock) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_query = query != nullptr ? query : &QuerySystemRouteTable;
  g_clock = clock != nullptr ? clock : &SystemClock;
  g_cached = false;
}

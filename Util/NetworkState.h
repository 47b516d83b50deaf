#pragma once

#include <windows.h>

#include <cstddef>

// Whether the machine looks connected: it has a default route. The tray menu and the login
// windows ask this to show the offline picture or report a network failure. Any thread.

// True when the IP routing table has a default route (destination 0, mask 0), and also when the
// table cannot be read (no reason to claim "offline"). The answer is reused for 500 ms.
bool IsNetworkConnected();

enum class RouteTableAnswer { kDefaultRoute, kNoDefaultRoute, kUnreadable };

// Looks for a default route in a MIB_IPFORWARDTABLE of `size` bytes as GetIpForwardTable
// fills it; rows that the count claims beyond the buffer are not read.
RouteTableAnswer ScanRouteTable(const void* table, size_t size);

// Reads the system's routing table (GetIpForwardTable, growing the buffer as it asks) and scans it.
RouteTableAnswer QuerySystemRouteTable();

// The routing-table read behind IsNetworkConnected and the millisecond clock of its cache.
// Tests replace them; null restores the system's. Setting them also empties the cache. Called by
// tests on their main thread only.
using RouteTableQuery = RouteTableAnswer (*)();
using MillisecondClock = DWORD (*)();
void SetNetworkProbeForTesting(RouteTableQuery query, MillisecondClock clock);

#pragma once

// Blocking connections (the transfer engines' content connections) through the proxy of the
// connection settings, the way the socket engine's storage connections go: the same routing
// (RouteThroughProxy) and the same dialogues (MakeProxyNegotiation). Any thread; the connection
// belongs to the caller.

#include <cstdint>
#include <string>

#include "Util/BlockingHttpClient.h"
#include "network/transport/NetProxyRecord.h"

namespace DiskNetWork {

// Connects `connection` to host:port: straight when `proxy` chooses none (kind 2), else through
// the HTTP, SOCKS4 or SOCKS5 proxy's tunnel. False, with nothing open, when a chosen proxy does
// not resolve, has no port, cannot be reached or refuses, or (through a proxy) the host does not
// resolve: a content connection never goes around the user's proxy.
bool ConnectThroughProxy(const NetProxyRecord& proxy, const std::string& host, uint16_t port, uint32_t timeoutMs,
                         Http::CConnection* connection);

}  // namespace DiskNetWork

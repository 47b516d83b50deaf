/*
 * Opens a blocking Http::CConnection either directly or through the proxy that the connection
 * settings choose. ConnectThroughProxy resolves the route and the target, builds that proxy
 * family's negotiation, and lets the connection open the proxy socket and run Negotiate on it.
 * Negotiate sends and reads in turns until the dialogue is established or refused, then hands any
 * bytes past the dialogue back to the connection.
 */
#include "network/transport/ProxyTunnel.h"

#include <winsock2.h>

#include <memory>
#include <vector>

#include "network/transport/HttpConnection.h"
#include "network/transport/ProxyClient.h"

namespace DiskNetWork {
namespace {

// A proxy's part of the dialogue is small; one that talks on without settling is refused.
constexpr size_t kMaxDialogueBytes = 64 * 1024;

bool Negotiate(IProxyNegotiation* negotiation, Http::CConnection& connection) {
  // Same starting state as the socket engine's proxy handler, so one negotiation class serves
  // both.
  uint32_t state = kStateTcpConnected;
  std::vector<uint8_t> out = negotiation->Start(&state);
  std::vector<uint8_t> input;
  for (;;) {
    if (!out.empty() && !connection.SendAll(out.data(), out.size())) return false;
    out.clear();
    uint8_t chunk[4096];
    const int64_t got = connection.ReadSome(chunk, sizeof(chunk));
    if (got <= 0) return false;  // closed, failed or timed out before the tunnel was up
    input.insert(input.end(), chunk, chunk + got);
    const IProxyNegotiation::Outcome outcome = negotiation->OnReply(&input, &state, &out);
    if (outcome == IProxyNegotiation::kRefused) return false;
    if (outcome == IProxyNegotiation::kEstablished) {
      if (!out.empty() && !connection.SendAll(out.data(), out.size())) return false;
      // Leftover input already belongs to the tunnel, so it must be read before anything else.
      connection.Unread(input.data(), input.size());  // the tunnel's first bytes
      return true;
    }
    // Checked after OnReply, so a dialogue that completes within a large read still succeeds.
    if (input.size() > kMaxDialogueBytes) return false;
  }
}

}  // namespace

bool ConnectThroughProxy(const NetProxyRecord& proxy, const std::string& host, uint16_t port, uint32_t timeoutMs,
                         Http::CConnection* connection) {
  // Closed first, so every false return leaves nothing open.
  connection->Close();
  EndPoint endpoint;
  if (!RouteThroughProxy(proxy, &endpoint)) return false;
  // The plain HTTP client kind means no proxy.
  if (endpoint.kind == kHandlerHttpClient) return connection->Connect(host, port, timeoutMs);
  endpoint.address = ResolveHostAddress(host);
  // Network order, because the negotiations copy the port raw onto the wire.
  endpoint.port = htons(port);
  if (endpoint.address == 0) return false;
  std::unique_ptr<IProxyNegotiation> negotiation =
      MakeProxyNegotiation(static_cast<int>(endpoint.kind - kHandlerHttpProxyOverHttp), endpoint);
  if (!negotiation) return false;
  return connection->ConnectThrough(endpoint.proxy_address, endpoint.proxy_port, host, port, timeoutMs,
                                    [&](Http::CConnection& open) { return Negotiate(negotiation.get(), open); });
}

}  // namespace DiskNetWork

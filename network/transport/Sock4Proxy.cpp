/*
 * The SOCKS4 client side for CProxyClient and Negotiate: Start builds the 9-byte connect request,
 * and OnReply waits until the whole 8-byte reply is buffered.
 */
#include "network/transport/Sock4Proxy.h"

#include <cstring>

namespace DiskNetWork {
namespace {
constexpr size_t kReplyBytes = 8;
constexpr uint8_t kGranted = 0x5A;
}  // namespace

std::vector<uint8_t> CSock4Proxy::Start(uint32_t* state) {
  *state = kStateSock4RequestSent;
  std::vector<uint8_t> request(9);
  request[0] = 0x04;  // version
  request[1] = 0x01;  // connect
  // Port and address are already in network order, so they are copied as they are.
  std::memcpy(&request[2], &target_port_, 2);
  std::memcpy(&request[4], &target_address_, 4);
  request[8] = 0x00;  // empty user id
  return request;
}

IProxyNegotiation::Outcome CSock4Proxy::OnReply(std::vector<uint8_t>* input, uint32_t* state,
                                               std::vector<uint8_t>* /*out*/) {
  if (*state != kStateSock4RequestSent) return kRefused;
  if (input->size() < kReplyBytes) return kPending;
  const bool granted = (*input)[0] == 0x00 && (*input)[1] == kGranted;
  if (!granted) return kRefused;  // 0x5B..0x5D: rejected or failed
  // Only the 8 reply bytes are consumed; anything after them is tunnel data.
  input->erase(input->begin(), input->begin() + kReplyBytes);
  *state = kStateReady;
  return kEstablished;
}

}  // namespace DiskNetWork

/*
 * Negotiates an HTTP CONNECT tunnel. Start builds the request text and moves the state to
 * connect-sent. OnReply waits for the whole reply head, accepts only status 200, and then moves
 * the state to ready. Helpers print the network-order target as dotted text and encode the
 * credentials for Basic authorization.
 */
#include "network/transport/HttpProxy.h"

#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "network/codec/ProtocolText.h"

namespace DiskNetWork {
namespace {

std::string DottedAddress(uint32_t address) {
  uint8_t bytes[4];
  std::memcpy(bytes, &address, 4);
  char text[16];
  _snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  text[sizeof text - 1] = '\0';
  return text;
}

std::string Base64(const std::string& plain) {
  std::string text(CHelper::Base64EncodedLength(plain.size()) + 1, '\0');
  size_t length = 0;
  if (!CHelper::Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &text[0], text.size(),
                             &length))
    return std::string();
  text.resize(length);
  return text;
}

}  // namespace

CHttpProxy::CHttpProxy(uint32_t target_address, uint16_t target_port, std::string user, std::string password)
    : target_address_(target_address),
      target_port_(target_port),
      user_(std::move(user)),
      password_(std::move(password)) {}

std::string CHttpProxy::RequestText() const {
  // ntohs turns the stored network-order port back into its number; for example, bytes 0x01 0xBB
  // print as 443.
  std::string text = "CONNECT " + DottedAddress(target_address_) + ":" + std::to_string(ntohs(target_port_)) +
                     " HTTP/1.1\r\n";
  if (!user_.empty()) text += "Proxy-Authorization: Basic " + Base64(user_ + ":" + password_) + "\r\n";
  text += "Accept: */*\r\n";
  text += "Content-Type: text/html\r\n";
  text += "Proxy-Connection: Keep-Alive\r\n";
  text += "Content-length: 0\r\n\r\n";
  return text;
}

std::vector<uint8_t> CHttpProxy::Start(uint32_t* state) {
  *state = kStateHttpConnectSent;
  const std::string text = RequestText();
  return std::vector<uint8_t>(text.begin(), text.end());
}

IProxyNegotiation::Outcome CHttpProxy::OnReply(std::vector<uint8_t>* input, uint32_t* state,
                                              std::vector<uint8_t>* /*out*/) {
  if (*state != kStateHttpConnectSent) return kRefused;
  static const char kEnd[] = "\r\n\r\n";
  const auto end = std::search(input->begin(), input->end(), kEnd, kEnd + 4);
  // Until the blank line arrives the reply stays pending; a head still unfinished after 64 KiB is
  // refused.
  if (end == input->end()) return input->size() > kMaxReplyHeadBytes ? kRefused : kPending;
  const auto line_end = std::find(input->begin(), end, static_cast<uint8_t>('\r'));
  const int status = CHelper::StatusCode(std::string(input->begin(), line_end));
  if (status != 200) return kRefused;
  // Only the head is consumed; bytes after it already belong to the tunnel and stay in input for
  // the caller.
  input->erase(input->begin(), end + 4);
  *state = kStateReady;
  return kEstablished;
}

}  // namespace DiskNetWork

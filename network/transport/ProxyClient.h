#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "network/transport/ConnHandler.h"

namespace DiskNetWork {

// The dialogue with a proxy that sets up a tunnel to the real endpoint. Pure byte logic, so each
// proxy kind tests without sockets.
class IProxyNegotiation {
 public:
  enum Outcome { kPending, kEstablished, kRefused };
  virtual ~IProxyNegotiation() = default;
  // The first bytes for the proxy once the TCP connect completed; sets the handler state.
  virtual std::vector<uint8_t> Start(uint32_t* state) = 0;
  // Judges the proxy's buffered reply. Consumes from the front of *input only what belongs to
  // the negotiation (bytes after it belong to the tunnel), appends what to send next to *out,
  // and moves *state along.
  virtual Outcome OnReply(std::vector<uint8_t>* input, uint32_t* state, std::vector<uint8_t>* out) = 0;
};

// The dialogue for a proxy of one family (0 HTTP CONNECT, 1 SOCKS4, 2 SOCKS5 connect, 3 SOCKS5
// datagram association) to the end point's address and port, with its proxy credentials. Null
// when the credentials cannot be sent. Shared by the socket engine's proxy handlers and the
// blocking connections of the transfer engines (ConnectThroughProxy).
std::unique_ptr<IProxyNegotiation> MakeProxyNegotiation(int proxy, const EndPoint& endpoint);

// A proxy handler over a TCP-based handler `Base` (CTcpClient or CHttpClient): connects to the
// proxy, negotiates, and only then reports connected and hands the stream to Base. A refused
// negotiation, a socket error or a close on the way closes the handler (closed event).
template <class Base>
class CProxyClient : public Base {
 public:
  CProxyClient(IConnEvents* events, std::unique_ptr<IProxyNegotiation> negotiation)
      : Base(events), negotiation_(std::move(negotiation)) {}

  bool Open(const EndPoint& endpoint) override {
    this->endpoint_ = endpoint;
    return this->ConnectStream(endpoint.proxy_address, endpoint.proxy_port);
  }

 protected:
  void OnTransportConnected() override {
    this->state_ = kStateTcpConnected;
    const std::vector<uint8_t> first = negotiation_->Start(&this->state_);
    this->WriteRaw(first.data(), first.size());
  }

  void OnInput() override {
    if (this->state_ == kStateReady) {
      Base::OnInput();
      return;
    }
    std::vector<uint8_t> next;
    const IProxyNegotiation::Outcome outcome = negotiation_->OnReply(&this->input_, &this->state_, &next);
    if (!next.empty() && !this->WriteRaw(next.data(), next.size())) return;
    if (outcome == IProxyNegotiation::kRefused) {
      this->Fail();
    } else if (outcome == IProxyNegotiation::kEstablished) {
      this->BecomeReady();
      if (!this->closed() && !this->input_.empty()) Base::OnInput();
    }
  }

 private:
  std::unique_ptr<IProxyNegotiation> negotiation_;
};

}  // namespace DiskNetWork

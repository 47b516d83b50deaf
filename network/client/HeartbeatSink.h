// The transport's waiter for the heartbeat: it outlives the protocol client's own lifetime
// (the transport keeps it registered), so it forwards completions only while attached. Detach
// waits for a completion in progress, after which nothing reaches the client.
#ifndef NETWORK_HEARTBEATSINK_H_
#define NETWORK_HEARTBEATSINK_H_

#include <memory>
#include <mutex>

#include "network/transport/NetContext.h"

namespace DiskNetWork {

class CHeartbeatSink : public CNetWorkCallback {
 public:
  explicit CHeartbeatSink(CNetWorkCallback* owner) : owner_(owner) {}
  void OnComplete(std::shared_ptr<CProtocol> protocol) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (owner_ != nullptr) owner_->OnComplete(std::move(protocol));
  }
  void Detach() {
    std::lock_guard<std::mutex> guard(lock_);
    owner_ = nullptr;
  }

 private:
  std::mutex lock_;
  CNetWorkCallback* owner_;
};

}  // namespace DiskNetWork

#endif  // NETWORK_HEARTBEATSINK_H_

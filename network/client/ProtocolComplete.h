// The waiter of one command exchange: the transport stores the finished protocol object here and
// wakes the caller. Any thread may complete it, more than once (only the first counts); the
// caller's wait is always bounded.
#ifndef NETWORK_PROTOCOLCOMPLETE_H_
#define NETWORK_PROTOCOLCOMPLETE_H_

#include <cstdint>
#include <memory>
#include <mutex>

#include "Util/SlimSync.h"

#include "network/transport/NetContext.h"

namespace DiskNetWork {

class CProtocolComplete : public CNetWorkCallback {
 public:
  void OnComplete(std::shared_ptr<CProtocol> protocol) override;
  // True once completed; false when `timeout_ms` passed first.
  bool Wait(uint64_t timeout_ms);
  std::shared_ptr<CProtocol> reply() const;

 private:
  // One is made for every exchange, and its wake is on the way of every reply: the slim lock.
  mutable CSlimMutex lock_;
  CSlimCondition done_event_;
  bool done_ = false;
  std::shared_ptr<CProtocol> reply_;
};

}  // namespace DiskNetWork

#endif  // NETWORK_PROTOCOLCOMPLETE_H_

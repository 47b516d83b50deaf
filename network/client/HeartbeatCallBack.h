// What the sync engine implements to hear the heartbeat. Both calls run on a transport thread;
// they only store values, set events or post tasks, and never call StartHeartbeat or
// StopHeartbeat.
#ifndef NETWORK_HEARTBEATCALLBACK_H_
#define NETWORK_HEARTBEATCALLBACK_H_

#include <cstdint>

#include "network/codec/ResponseMessages.h"

namespace DiskNetWork {

class CHeartbeatCallBack {
 public:
  // A heartbeat reply or a server push (command 174) for the client's account.
  virtual void OnHeartbeat(CServiceNotify notify) = 0;
  // A heartbeat exchange that failed: the NET result.
  virtual void OnHeartbeatError(int32_t net_result) = 0;

 protected:
  virtual ~CHeartbeatCallBack() = default;
};

}  // namespace DiskNetWork

#endif  // NETWORK_HEARTBEATCALLBACK_H_

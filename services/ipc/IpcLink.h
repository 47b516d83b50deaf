#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "services/ipc/IpcAddress.h"
#include "services/ipc/IpcPipeServer.h"
#include "services/ipc/IpcThreadPool.h"
#include "services/ipc/MessageDispatcher.h"

namespace IPC {

// The machinery under a dispatcher: the dispatch pool and the pipe endpoint over it, wired to
// the dispatcher (own address, tunnel buffers, pool, loopback pseudo-tunnel, disconnect
// callback) and started and stopped in an order that leaves nothing behind. The IPC client and
// the development hub each own one.
//
// Start and Stop are called by the owner's thread; Stop's waits are alertable, so handlers that
// wait for that thread (the owner thread of the dispatcher) still finish. Stop waits a bounded
// time: a handler that never returns, or I/O that never ends, leaves the pool and the endpoint
// running (never freed) instead of holding the program's exit for good.
class CIpcLink {
 public:
  struct StopLimits {
    DWORD io_drain_ms = 5000;
    DWORD pool_stop_ms = 30000;
  };

  CIpcLink(CMessageDispatcher& dispatcher, std::wstring pipe_name);
  ~CIpcLink();  // Stop
  CIpcLink(const CIpcLink&) = delete;
  CIpcLink& operator=(const CIpcLink&) = delete;

  // Builds and wires everything and enables the dispatcher. Throws utils::CException when a
  // thread, port or event cannot be had (Stop then undoes what was done).
  void Start(const IpcAddress& own_address, CMessageDispatcher::DisconnectCallback on_disconnect, void* context);
  // Disables the dispatcher and detaches it, closes every connection and waits for their I/O,
  // stops the pool (its queued work is dropped), then the endpoint. Once. Each wait ends after
  // its limit.
  void Stop();

  CIpcPipeServer* endpoint() { return endpoint_.get(); }
  void set_stop_limits(const StopLimits& limits) { limits_ = limits; }

 private:
  void Abandon();

  StopLimits limits_;
  CMessageDispatcher& dispatcher_;
  const std::wstring pipe_name_;
  std::unique_ptr<CIpcThreadPool> pool_;
  std::unique_ptr<CIpcPipeServer> endpoint_;
};

}  // namespace IPC

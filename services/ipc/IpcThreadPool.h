#pragma once

#include <windows.h>

#include "services/ipc/PipeServer.h"
#include "services/ipc/ThreadPool.h"

namespace IPC {

class CMessageDispatcher;

// What the IPC link hands its pool, and what a worker does with it.
enum IpcPoolEvent : DWORD {
  kConnectionEstablished = 0,  // make the connection's record, issue its first read
  kConnectionClosed = 1,       // tell the dispatcher the connection is gone (no buffer)
  kMessageReceived = 3,        // one complete message per buffer, numbered per connection
  kLoopbackMessage = 4,        // a message of this process for its own handler
};

// The IPC client's dispatch pool: its workers take connection events and complete messages off
// the pipe's I/O threads and hand them to the dispatcher, in each connection's message order.
// Threads as CThreadPool.
class CIpcThreadPool : public CThreadPool {
 public:
  explicit CIpcThreadPool(CMessageDispatcher& dispatcher) : dispatcher_(dispatcher) {}
  ~CIpcThreadPool() override;

  // Dispatches an event of the tunnel, adding a reference to the tunnel and the buffer for the
  // queued item. Only kConnectionClosed goes without a buffer; anything else without one throws
  // utils::CException (a programming error).
  void DoDispatch(PipeServer::Tunnel* tunnel, IpcPoolEvent event, CIOBuffer* buffer);

  CMessageDispatcher& dispatcher() { return dispatcher_; }

 protected:
  CThreadPoolWorkerThread* CreateWorkerThread() override;
  void ReleaseItem(ULONG_PTR key, DWORD code, CIOBuffer* buffer) override;

 private:
  CMessageDispatcher& dispatcher_;
};

class CIpcThreadPoolWorkerThread : public CThreadPoolWorkerThread {
 public:
  explicit CIpcThreadPoolWorkerThread(CIpcThreadPool& pool) : CThreadPoolWorkerThread(pool), pool_(pool) {}

 protected:
  void ProcessMessage(ULONG_PTR key, DWORD code, CIOBuffer* buffer) override;

 private:
  CIpcThreadPool& pool_;
};

}  // namespace IPC

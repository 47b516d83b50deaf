#pragma once

#include <string>

#include "services/ipc/IOBuffer.h"
#include "services/ipc/IpcMessage.h"
#include "services/ipc/IpcThreadPool.h"
#include "services/ipc/PipeServer.h"

namespace IPC {

// The IPC pipe endpoint: cuts each tunnel's byte stream into messages (CMessageFramer) and hands
// connection events and complete messages to the dispatch pool, so nothing of IPC runs on the
// pipe's I/O threads. A stream that announces a message under 44 bytes or over 1 MiB is told so
// and closed. While more of a tunnel's messages wait for the pool than kMaxBacklogMessages or
// kMaxBacklogBytes, the tunnel is not read: a peer that writes faster than Lumo handles waits in
// its own pipe instead of in this process. Reading goes on once the pool has handled half.
// Threads as PipeServer; the pool must outlive the endpoint's use of it.
class CIpcPipeServer : public PipeServer {
 public:
  static constexpr size_t kMaxFreeMessageBuffers = 10;
  static const char kInvalidSizeReply[];  // "Invalid message size! Go away!\r\n"
  static constexpr size_t kMaxBacklogMessages = 256;
  static constexpr size_t kMaxBacklogBytes = 2 * 1024 * 1024;

  CIpcPipeServer(CIpcThreadPool& pool, std::wstring pipe_name);

  // Feeds one raw read of the tunnel to its framing; complete messages go to the pool.
  void ProcessDataStream(Tunnel* tunnel, CIOBuffer* buffer);
  // The pool is done with one message of `bytes` that this endpoint handed it (handled or
  // dropped); reading resumes when the tunnel waited for it. Any thread.
  void MessageHandled(Tunnel* tunnel, size_t bytes);

  CIOBuffer::Allocator& message_allocator() { return message_allocator_; }

 protected:
  void OnStartAcceptingConnections() override;
  void OnStopAcceptingConnections() override;
  void OnShutdownInitiated() override;
  void OnShutdownComplete() override;
  void OnConnectionEstablished(Tunnel* tunnel) override;
  void OnConnectionClientClose(Tunnel* tunnel) override;
  void OnConnectionClosing(Tunnel* tunnel) override;
  void OnConnectionClosed(Tunnel* tunnel) override;
  void OnConnectionDestroyed(Tunnel* tunnel) override;
  void OnConnectionError(Tunnel* tunnel, CIOBuffer* buffer, Operation operation, DWORD error) override;
  void OnError(const std::wstring& text) override;
  void ReadCompleted(Tunnel* tunnel, CIOBuffer* buffer) override;

 private:
  class TunnelState;
  static TunnelState* StateOf(Tunnel* tunnel);
  // Issues the tunnel's next read, or marks it to be issued once the backlog went down.
  void ContinueReading(Tunnel* tunnel);

  CIpcThreadPool& pool_;
  CIOBuffer::Allocator message_allocator_;
};

}  // namespace IPC

/*
 * Serves one named pipe. Each tunnel gets a TunnelState when it connects. Reads that complete on
 * I/O threads are put back into stream order by read_order, then cut into messages by the tunnel's
 * framer. Each message is added to the tunnel's backlog before it goes to the pool. When the pool
 * is done with a message, it calls MessageHandled, which shrinks the backlog and may resume the
 * reading that ContinueReading held back. A size the framer refuses gets a fixed text reply and a
 * close after the write; an exception from the framer closes the tunnel at once.
 */
#include "services/ipc/IpcPipeServer.h"

#include <memory>

#include "Util/CriticalSectionLock.h"
#include "services/ipc/Exception.h"
#include "services/ipc/IpcLog.h"
#include "services/ipc/MessageFramer.h"

namespace IPC {

const char CIpcPipeServer::kInvalidSizeReply[] = "Invalid message size! Go away!\r\n";

// A tunnel's framing and its backlog: the messages handed to the pool and not yet done with.
class CIpcPipeServer::TunnelState : public PipeServer::TunnelData {
 public:
  // The framer draws whole-message buffers from the endpoint's shared message allocator.
  explicit TunnelState(CIOBuffer::Allocator& message_buffers) : framer(message_buffers) {
    InitializeCriticalSection(&lock);
  }
  ~TunnelState() override { DeleteCriticalSection(&lock); }

  CMessageFramer framer;  // only the tunnel's in-order read handling uses it
  CRITICAL_SECTION lock;  // guards the rest
  // Messages handed to the pool and not yet reported back through MessageHandled.
  size_t messages = 0;
  // The sum of used() over those same messages.
  size_t bytes = 0;
  bool read_waits = false;  // the next read is held back until the backlog is down
};

// Null until OnConnectionEstablished stores the state, so every caller checks for it.
CIpcPipeServer::TunnelState* CIpcPipeServer::StateOf(Tunnel* tunnel) {
  return static_cast<TunnelState*>(tunnel->server_data());
}

// Message buffers are kMaxIpcMessageSize each, and at most kMaxFreeMessageBuffers of them are kept
// free for reuse.
CIpcPipeServer::CIpcPipeServer(CIpcThreadPool& pool, std::wstring pipe_name)
    : PipeServer(std::move(pipe_name)), pool_(pool), message_allocator_(kMaxIpcMessageSize, kMaxFreeMessageBuffers) {}

void CIpcPipeServer::OnStartAcceptingConnections() { IPC_LOG(L"OnStartAcceptingConnections"); }

void CIpcPipeServer::OnStopAcceptingConnections() { IPC_LOG(L"OnStopAcceptingConnections"); }

void CIpcPipeServer::OnShutdownInitiated() { IPC_LOG(L"OnShutdownInitiated"); }

void CIpcPipeServer::OnShutdownComplete() { IPC_LOG(L"OnShutdownComplete"); }

// A tunnel gets exactly one TunnelState; finding one already present throws. The first read is not
// issued here: the pool worker that handles kConnectionEstablished issues it.
void CIpcPipeServer::OnConnectionEstablished(Tunnel* tunnel) {
  if (tunnel->server_data()) {
    throw utils::CException(L"CSocketServer::OnConnectionEstablished()",
                            L"Programming error - Tunnel's server data already contains data");
  }
  tunnel->set_server_data(std::unique_ptr<TunnelData>(new TunnelState(message_allocator_)));
  // Every event but a close carries a buffer; this one's stays empty (a recycled tunnel buffer).
  CIOBuffer* empty = buffer_allocator().Allocate();
  pool_.DoDispatch(tunnel, kConnectionEstablished, empty);
  // DoDispatch took its own reference for the queued item, so this releases only this method's
  // reference.
  empty->Release();
}

// Both close callbacks map to the same pool event, which tells the dispatcher the connection is
// gone.
void CIpcPipeServer::OnConnectionClientClose(Tunnel* tunnel) {
  IPC_LOG(L"OnConnectionClientClose");
  pool_.DoDispatch(tunnel, kConnectionClosed, nullptr);
}

void CIpcPipeServer::OnConnectionClosing(Tunnel* tunnel) { pool_.DoDispatch(tunnel, kConnectionClosed, nullptr); }

// The framing state stays in its slot until the tunnel is destroyed: a read that completed
// just before the close may still be cut into messages on another thread.
void CIpcPipeServer::OnConnectionClosed(Tunnel*) { IPC_LOG(L"OnConnectionClosed"); }

void CIpcPipeServer::OnConnectionDestroyed(Tunnel*) { IPC_LOG(L"OnConnectionDestroyed"); }

// Any operation other than the two kinds of read is labelled a write error.
void CIpcPipeServer::OnConnectionError(Tunnel* tunnel, CIOBuffer* buffer, Operation operation, DWORD error) {
  const wchar_t* what = operation == kReadCompleted          ? L" Read Error:"
                        : operation == kZeroByteReadCompleted ? L" Zero Byte Read Error:"
                                                              : L" Write Error:";
  IPC_LOG(utils::Format(L"OnConnectionError - Tunnel = {0:X} Buffer = {1:X}{2}{3}",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(tunnel)),
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buffer)), what,
                        utils::Win32ErrorText(error)));
}

void CIpcPipeServer::OnError(const std::wstring& text) { IPC_LOG(L"OnError - " + text); }

// GetNext returns the buffer only when it is next in stream order; otherwise it holds the buffer
// and returns null. The loop then drains every buffer that has become due. Each one is released
// after framing, because the framer keeps only what it copied.
void CIpcPipeServer::ReadCompleted(Tunnel* tunnel, CIOBuffer* buffer) {
  for (CIOBuffer* next = tunnel->read_order().GetNext(buffer); next; next = tunnel->read_order().ProcessAndGetNext()) {
    ProcessDataStream(tunnel, next);
    next->Release();
  }
  ContinueReading(tunnel);
}

// With no state there is no backlog to check, so the read is issued. The limits are strict: 256
// waiting messages still allows a read, and 257 stops it. The log line is written only when
// reading first stops.
void CIpcPipeServer::ContinueReading(Tunnel* tunnel) {
  TunnelState* state = StateOf(tunnel);
  if (state) {
    CCriticalSectionLock lock(&state->lock);
    if (state->messages > kMaxBacklogMessages || state->bytes > kMaxBacklogBytes) {
      if (!state->read_waits) {
        IPC_LOG(utils::Format(L"CIpcPipeServer: {0} messages wait for the pool, reading stops for a while",
                              static_cast<unsigned>(state->messages)));
      }
      state->read_waits = true;
      return;
    }
  }
  Read(tunnel);
}

// Both counters stop at zero instead of wrapping. Reading resumes only at half the limits (128
// messages and 1 MiB), so it does not switch on and off with every message. Read runs after the
// lock is dropped.
void CIpcPipeServer::MessageHandled(Tunnel* tunnel, size_t bytes) {
  TunnelState* state = StateOf(tunnel);
  if (!state) return;
  bool resume = false;
  {
    CCriticalSectionLock lock(&state->lock);
    state->messages -= state->messages ? 1 : 0;
    state->bytes -= bytes < state->bytes ? bytes : state->bytes;
    if (state->read_waits && state->messages <= kMaxBacklogMessages / 2 && state->bytes <= kMaxBacklogBytes / 2) {
      state->read_waits = false;
      resume = true;
    }
  }
  if (resume) Read(tunnel);
}

// Once the framer has refused a size, later data on the tunnel is ignored.
void CIpcPipeServer::ProcessDataStream(Tunnel* tunnel, CIOBuffer* buffer) {
  TunnelState* state = StateOf(tunnel);
  if (!state || state->framer.invalid()) return;
  CMessageFramer& framer = state->framer;
  CMessageFramer::Result result;
  try {
    result = framer.Feed(buffer->data(), buffer->used(), [this, tunnel, state](CIOBuffer* message) {
      IPC_LOG(utils::Format(L"CIpcPipeServer::ProcessDataStream - dispatch command, size:{0}",
                            static_cast<unsigned>(message->used())));
      {
        // Counted before the pool can be done with it.
        CCriticalSectionLock lock(&state->lock);
        // Counting before DoDispatch means a worker's MessageHandled cannot run before the
        // increment does.
        ++state->messages;
        state->bytes += message->used();
      }
      pool_.DoDispatch(tunnel, kMessageReceived, message);
      // DoDispatch added the queued item's reference; this drops the framer's.
      message->Release();
    });
  } catch (const utils::CException& e) {
    IPC_LOG(L"CIpcPipeServer::ProcessDataStream - " + e.GetWhere() + L": " + e.GetMessage());
    // A framing exception closes the tunnel at once, with no reply.
    Shutdown(tunnel);
    return;
  }
  if (result == CMessageFramer::Result::kInvalidSize) {
    IPC_LOG(utils::Format(L"Invalid message size {0}", framer.refused_size()));
    Write(tunnel, kInvalidSizeReply, sizeof kInvalidSizeReply - 1);
    // The tunnel closes only after the reply has been written, so the peer gets to read it.
    ShutdownAfterWrites(tunnel);
  }
}

}  // namespace IPC

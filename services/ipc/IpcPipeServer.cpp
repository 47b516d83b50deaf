#include "services/ipc/IpcPipeServer.h"

#include <memory>

#include "services/ipc/Exception.h"
#include "services/ipc/IpcLog.h"
#include "services/ipc/MessageFramer.h"

namespace IPC {

const char CIpcPipeServer::kInvalidSizeReply[] = "Invalid message size! Go away!\r\n";

CIpcPipeServer::CIpcPipeServer(CIpcThreadPool& pool, std::wstring pipe_name)
    : PipeServer(std::move(pipe_name)), pool_(pool), message_allocator_(kMaxIpcMessageSize, kMaxFreeMessageBuffers) {}

void CIpcPipeServer::OnShutdownInitiated() { IPC_LOG(L"OnShutdownInitiated"); }

void CIpcPipeServer::OnShutdownComplete() { IPC_LOG(L"OnShutdownComplete"); }

void CIpcPipeServer::OnConnectionEstablished(Tunnel* tunnel) {
  if (tunnel->server_data()) {
    throw utils::CException(L"CSocketServer::OnConnectionEstablished()",
                            L"Programming error - Tunnel's server data already contains data");
  }
  tunnel->set_server_data(std::unique_ptr<TunnelData>(new CMessageFramer(message_allocator_)));
  // Every event but a close carries a buffer; this one's stays empty (a recycled tunnel buffer).
  CIOBuffer* empty = buffer_allocator().Allocate();
  pool_.DoDispatch(tunnel, kConnectionEstablished, empty);
  empty->Release();
}

void CIpcPipeServer::OnConnectionClientClose(Tunnel* tunnel) {
  IPC_LOG(L"OnConnectionClientClose");
  pool_.DoDispatch(tunnel, kConnectionClosed, nullptr);
}

void CIpcPipeServer::OnConnectionClosing(Tunnel* tunnel) { pool_.DoDispatch(tunnel, kConnectionClosed, nullptr); }

// The framing state stays in its slot until the tunnel is destroyed: a read that completed
// just before the close may still be cut into messages on another thread.
void CIpcPipeServer::OnConnectionClosed(Tunnel*) { IPC_LOG(L"OnConnectionClosed"); }

void CIpcPipeServer::OnConnectionDestroyed(Tunnel*) { IPC_LOG(L"OnConnectionDestroyed"); }

void CIpcPipeServer::OnConnectionError(Tunnel* tunnel, CIOBuffer* buffer, Operation operation, DWORD error) {
  const wchar_t* what = operation == kReadCompleted ? L" Read Error:" : L" Write Error:";
  IPC_LOG(utils::Format(L"OnConnectionError - Tunnel = {0:X} Buffer = {1:X}{2}{3}",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(tunnel)),
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buffer)), what,
                        utils::Win32ErrorText(error)));
}

void CIpcPipeServer::OnError(const std::wstring& text) { IPC_LOG(L"OnError - " + text); }

void CIpcPipeServer::ReadCompleted(Tunnel* tunnel, CIOBuffer* buffer) {
  Read(tunnel);  // the next read is under way while this one is cut into messages
  for (CIOBuffer* next = tunnel->read_order().GetNext(buffer); next; next = tunnel->read_order().ProcessAndGetNext()) {
    ProcessDataStream(tunnel, next);
    next->Release();
  }
}

void CIpcPipeServer::ProcessDataStream(Tunnel* tunnel, CIOBuffer* buffer) {
  auto* framer = static_cast<CMessageFramer*>(tunnel->server_data());
  if (!framer || framer->invalid()) return;
  CMessageFramer::Result result;
  try {
    result = framer->Feed(buffer->data(), buffer->used(), [this, tunnel](CIOBuffer* message) {
      IPC_LOG(utils::Format(L"CIpcPipeServer::ProcessDataStream - dispatch command, size:{0}",
                            static_cast<unsigned>(message->used())));
      pool_.DoDispatch(tunnel, kMessageReceived, message);
      message->Release();
    });
  } catch (const utils::CException& e) {
    IPC_LOG(L"CIpcPipeServer::ProcessDataStream - " + e.GetWhere() + L": " + e.GetMessage());
    Shutdown(tunnel);
    return;
  }
  if (result == CMessageFramer::Result::kInvalidSize) {
    IPC_LOG(utils::Format(L"Invalid message size {0}", framer->refused_size()));
    Write(tunnel, kInvalidSizeReply, sizeof kInvalidSizeReply - 1);
    ShutdownAfterWrites(tunnel);
  }
}

}  // namespace IPC

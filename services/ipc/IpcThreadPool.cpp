#include "services/ipc/IpcThreadPool.h"

#include <memory>

#include "services/ipc/Exception.h"
#include "services/ipc/InOrderBuffers.h"
#include "services/ipc/IpcLog.h"
#include "services/ipc/IpcMessage.h"
#include "services/ipc/IpcPipeServer.h"
#include "services/ipc/MessageDispatcher.h"

namespace IPC {

namespace {

// A connection's record in the pool: its complete messages, put back in stream order.
class CConnectionRecord : public PipeServer::TunnelData {
 public:
  CInOrderBuffers messages;
};

std::unique_ptr<IpcMessage> MessageOf(CIOBuffer* buffer) {
  return std::unique_ptr<IpcMessage>(new IpcMessage(buffer->data(), buffer->used()));
}

}  // namespace

CIpcThreadPool::~CIpcThreadPool() { DiscardQueuedItems(); }

void CIpcThreadPool::DoDispatch(PipeServer::Tunnel* tunnel, IpcPoolEvent event, CIOBuffer* buffer) {
  if (!buffer && event != kConnectionClosed) {
    throw utils::CException(L"CThreadPool::DoDispatch()",
                            L"Unexpected: Only the ConnectionClosed and ConnectionClosing events can have a null pBuffer");
  }
  tunnel->AddRef();
  if (buffer) buffer->AddRef();
  try {
    Dispatch(reinterpret_cast<ULONG_PTR>(tunnel), event, buffer);
  } catch (const utils::CException& e) {
    IPC_LOG(L"CIpcThreadPool::DoDispatch - " + e.GetWhere() + L": " + e.GetMessage());
    ReleaseItem(reinterpret_cast<ULONG_PTR>(tunnel), event, buffer);
  }
}

CThreadPoolWorkerThread* CIpcThreadPool::CreateWorkerThread() { return new CIpcThreadPoolWorkerThread(*this); }

void CIpcThreadPool::ReleaseItem(ULONG_PTR key, DWORD code, CIOBuffer* buffer) {
  if (code == kMessageReceived && buffer) {
    // The endpoint holds the tunnel's reads back while too many of its messages wait here.
    auto* tunnel = reinterpret_cast<PipeServer::Tunnel*>(key);
    if (auto* endpoint = dynamic_cast<CIpcPipeServer*>(&tunnel->server())) endpoint->MessageHandled(tunnel, buffer->used());
  }
  if (buffer) buffer->Release();
  reinterpret_cast<PipeServer::Tunnel*>(key)->Release();
}

void CIpcThreadPoolWorkerThread::ProcessMessage(ULONG_PTR key, DWORD code, CIOBuffer* buffer) {
  PipeServer::Tunnel* tunnel = reinterpret_cast<PipeServer::Tunnel*>(key);
  CMessageDispatcher& dispatcher = pool_.dispatcher();
  switch (code) {
    case kConnectionEstablished:
      tunnel->set_user_data(std::unique_ptr<PipeServer::TunnelData>(new CConnectionRecord));
      tunnel->server().Read(tunnel);
      break;
    case kConnectionClosed:
      dispatcher.OnConnectionGone(tunnel);
      break;
    case kMessageReceived: {
      auto* record = static_cast<CConnectionRecord*>(tunnel->user_data());
      if (!record) break;
      buffer->AddRef();  // the in-order state holds its own reference while the buffer waits
      for (CIOBuffer* next = record->messages.GetNext(buffer); next; next = record->messages.ProcessAndGetNext()) {
        std::unique_ptr<IpcMessage> message = MessageOf(next);
        next->Release();
        if (!message->has_header()) {
          IPC_LOG(utils::Format(L"CIpcThreadPoolWorkerThread::ProcessMessage recv invalid msg, msg size is {0}",
                                static_cast<unsigned>(message->raw().size())));
        }
        // Whatever happens to one message, the next ones of the connection must still come out.
        try {
          dispatcher.OnMessageReceived(tunnel, std::move(message));
        } catch (const utils::CException& e) {
          IPC_LOG(L"CIpcThreadPoolWorkerThread::ProcessMessage - " + e.GetWhere() + L": " + e.GetMessage());
        } catch (const std::exception& e) {
          IPC_LOG(utils::Format(L"CIpcThreadPoolWorkerThread::ProcessMessage - {0}", e.what()));
        }
      }
      break;
    }
    case kLoopbackMessage:
      dispatcher.OnLoopbackMessageReceived(MessageOf(buffer));
      break;
    default:
      IPC_LOG(utils::Format(L"CIpcThreadPoolWorkerThread::ProcessMessage unknown event {0}", static_cast<unsigned>(code)));
      break;
  }
}

}  // namespace IPC

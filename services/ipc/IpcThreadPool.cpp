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

bool IsReply(CIOBuffer* buffer) {
  const size_t used = buffer->used();
  const IpcMessage message(buffer->data(), used < kIpcHeaderSize ? used : kIpcHeaderSize);  // the header alone
  return message.has_header() && message.header().reply_flag != 0;
}

// Logs the exception being handled (in a catch block).
void LogFailure(const wchar_t* where) {
  try {
    throw;
  } catch (const utils::CException& e) {
    IPC_LOG(utils::Format(L"CIpcThreadPoolWorkerThread::ProcessMessage - {0} failed: ", where) + e.GetWhere() +
            L": " + e.GetMessage());
  } catch (const std::exception& e) {
    IPC_LOG(utils::Format(L"CIpcThreadPoolWorkerThread::ProcessMessage - {0} failed: {1}", where, e.what()));
  } catch (...) {
    IPC_LOG(utils::Format(L"CIpcThreadPoolWorkerThread::ProcessMessage - {0} failed: an unknown exception", where));
  }
}

// Whatever happens to one message, the worker and the next messages of the connection go on.
void Deliver(CMessageDispatcher& dispatcher, PipeServer::Tunnel* tunnel, std::unique_ptr<IpcMessage> message) {
  try {
    dispatcher.OnMessageReceived(tunnel, std::move(message));
  } catch (...) {
    LogFailure(L"a message's handler");
  }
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
      CIOBuffer* next;
      if (IsReply(buffer)) {
        // Out of turn: a handler earlier in the connection's order may be waiting for this very
        // reply, and the order would hold the reply back until that wait ran out.
        Deliver(dispatcher, tunnel, MessageOf(buffer));
        next = record->messages.HandledOutOfTurn(buffer);
      } else {
        buffer->AddRef();  // the in-order state holds its own reference while the buffer waits
        next = record->messages.GetNext(buffer);
      }
      for (; next; next = record->messages.ProcessAndGetNext()) {
        std::unique_ptr<IpcMessage> message = MessageOf(next);
        next->Release();
        if (!message->has_header()) {
          IPC_LOG(utils::Format(L"CIpcThreadPoolWorkerThread::ProcessMessage recv invalid msg, msg size is {0}",
                                static_cast<unsigned>(message->raw().size())));
        }
        Deliver(dispatcher, tunnel, std::move(message));
      }
      break;
    }
    case kLoopbackMessage:
      try {
        dispatcher.OnLoopbackMessageReceived(MessageOf(buffer));
      } catch (...) {
        LogFailure(L"a loopback message's handler");
      }
      break;
    default:
      IPC_LOG(utils::Format(L"CIpcThreadPoolWorkerThread::ProcessMessage unknown event {0}", static_cast<unsigned>(code)));
      break;
  }
}

}  // namespace IPC

#include "services/ipc/IpcLink.h"

#include "services/ipc/IpcLog.h"

namespace IPC {

CIpcLink::CIpcLink(CMessageDispatcher& dispatcher, std::wstring pipe_name)
    : dispatcher_(dispatcher), pipe_name_(std::move(pipe_name)) {}

CIpcLink::~CIpcLink() { Stop(); }

void CIpcLink::Start(const IpcAddress& own_address, CMessageDispatcher::DisconnectCallback on_disconnect,
                     void* context) {
  try {
    pool_.reset(new CIpcThreadPool(dispatcher_));
    endpoint_.reset(new CIpcPipeServer(*pool_, pipe_name_));
    PipeServer::Tunnel* loopback = endpoint_->AllocateTunnel();
    dispatcher_.SetOwnAddress(own_address);
    dispatcher_.SetAllocator(&endpoint_->buffer_allocator());
    dispatcher_.SetPool(pool_.get());
    dispatcher_.SetLoopbackTunnel(loopback);
    loopback->Release();
    dispatcher_.SetDisconnectCallback(on_disconnect, context);
    dispatcher_.Enable();
    pool_->Start();
    endpoint_->Start();
  } catch (...) {
    Stop();
    throw;
  }
}

void CIpcLink::Stop() {
  if (!pool_ && !endpoint_) return;
  dispatcher_.Disable();
  dispatcher_.SetDisconnectCallback(nullptr, nullptr);
  dispatcher_.DetachLink();
  if (endpoint_) {
    endpoint_->ShutdownAllTunnels();
    // Closing the handles ends the reads and writes under way; their completions come back soon.
    if (!endpoint_->WaitForIo(limits_.io_drain_ms)) {
      IPC_LOG(L"CIpcLink::Stop -- the pipe's I/O did not end; the endpoint and the pool are left running");
      Abandon();
      return;
    }
  }
  if (pool_) {
    pool_->InitiateShutdown();
    if (!pool_->Wait(limits_.pool_stop_ms, true)) {
      IPC_LOG(L"CIpcLink::Stop -- a handler did not return; the endpoint and the pool are left running");
      Abandon();
      return;
    }
  }
  if (endpoint_) endpoint_->Stop();
  endpoint_.reset();  // before the pool: the endpoint hands its closes to the pool
  pool_.reset();
}

void CIpcLink::Abandon() {
  // Their threads still use them, so they are never freed; the dispatcher no longer knows them,
  // and the pool's threads end once what holds them returns.
  if (pool_) pool_->InitiateShutdown();
  pool_.release();
  endpoint_.release();
}

}  // namespace IPC

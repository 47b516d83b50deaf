#include "services/ipc/IpcLink.h"

#include "services/ipc/IpcLog.h"

namespace IPC {

namespace {

const DWORD kPoolStopWaitMs = 30000;
const DWORD kIoDrainWaitMs = 5000;

}  // namespace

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
    if (!endpoint_->WaitForIo(kIoDrainWaitMs)) {
      IPC_LOG(L"CIpcLink::Stop -- waiting for the pipe's I/O");
      endpoint_->WaitForIo(INFINITE);
    }
  }
  if (pool_) {
    pool_->InitiateShutdown();
    if (!pool_->Wait(kPoolStopWaitMs, true)) {
      IPC_LOG(L"CIpcLink::Stop -- the pool is late");
      pool_->Wait(INFINITE, true);
    }
  }
  if (endpoint_) endpoint_->Stop();
  endpoint_.reset();  // before the pool: the endpoint hands its closes to the pool
  pool_.reset();
}

}  // namespace IPC

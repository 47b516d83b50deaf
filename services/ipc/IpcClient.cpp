#include "services/ipc/IpcClient.h"

#include "Util/Settings.h"
#include "services/ipc/Exception.h"
#include "services/ipc/IPCServiceProvider.h"
#include "services/ipc/IpcLog.h"

namespace IPC {

CIpcClient::CIpcClient()
    : CIpcClient(Setup{&CMessageDispatcher::Instance(), &CEventHookManager::Instance(), &CServiceManager::Instance(),
                       settings::IpcPipeName(), OwnProcessAddress()}) {}

CIpcClient::CIpcClient(const Setup& setup) : setup_(setup) {}

CIpcClient::~CIpcClient() { Stop(); }

bool CIpcClient::Start() {
  if (started_) return true;
  started_ = true;
  connect_event_ = setup_.hooks->CreateIpcConnectEvent();
  link_.reset(new CIpcLink(*setup_.dispatcher, setup_.pipe_name));
  try {
    link_->Start(setup_.address, &CIpcClient::OnDisconnect, this);
  } catch (const utils::CException& e) {
    IPC_LOG(L"CIpcClient::Start FAILED - " + e.GetWhere() + L": " + e.GetMessage());
    link_.reset();
    return true;
  }
  setup_.services->CallService(CServiceManager::kRegisterTComService,
                               reinterpret_cast<uintptr_t>(&kIpcServiceFactoryEntry), 0);
  if (ConnectToHub() == Attempt::kNoPipe) IPC_LOG(L"PipeClient connect error");
  try {
    CThread::Start();
  } catch (const utils::CException& e) {
    IPC_LOG(L"CIpcClient::Start monitor FAILED - " + e.GetWhere() + L": " + e.GetMessage());
  }
  return true;
}

CIpcClient::Attempt CIpcClient::ConnectToHub() {
  PipeServer::Tunnel* tunnel = link_->endpoint()->Connect(stop_.handle());
  if (!tunnel) return Attempt::kNoPipe;
  CMessageDispatcher& dispatcher = *setup_.dispatcher;
  const bool linked = dispatcher.AnnounceConnection(tunnel, stop_.handle()) && dispatcher.SetHubTunnel(tunnel);
  if (!linked) link_->endpoint()->Shutdown(tunnel);
  tunnel->Release();
  return linked ? Attempt::kConnected : Attempt::kRefused;
}

int CIpcClient::Run() {
  while (!stop_.Wait(kMonitorPeriodMs)) {
    setup_.dispatcher->SweepExpiredPosts();  // runs reply callbacks, which may take long
    if (stop_.Wait(0)) break;                // a stop that gave up on us may have freed the link
    if (setup_.dispatcher->has_hub_tunnel()) continue;
    if (ConnectToHub() == Attempt::kConnected) setup_.hooks->Fire(connect_event_, 0, 0);
  }
  return 0;
}

uint32_t CIpcClient::OnDisconnect(void*, const PipeServer::Tunnel*, const std::wstring& address) {
  // The dispatcher has dropped the connection already; the monitor dials again within a second.
  if (!address.empty()) IPC_LOG(L"CIpcClient: connection lost, " + address);
  return 0;
}

bool CIpcClient::Stop() {
  if (!started_ || stopped_) return true;
  stopped_ = true;
  IPC_LOG(L"CIpcClient::Stop -- BEGIN");
  stop_.Set();
  // The monitor's waits all end on the stop event; the longest step left is one open of the pipe.
  if (!Wait(kMonitorStopWaitMs, true)) {
    IPC_LOG(L"CIpcClient::Stop -- monitoring thread is late");
    if (!Wait(kMonitorLateWaitMs, true)) {
      // A reply callback that never returns: the program's exit does not wait for it. The
      // monitor, once the callback returns, sees the stop before it touches the link again.
      IPC_LOG(L"CIpcClient::Stop -- monitoring thread did not end; stopping without it");
    } else {
      IPC_LOG(L"CIpcClient::Stop -- monitoring thread is stopped");
    }
  } else {
    IPC_LOG(L"CIpcClient::Stop -- monitoring thread is stopped");
  }
  link_.reset();
  IPC_LOG(L"CIpcClient::Stop -- END");
  return true;
}

}  // namespace IPC

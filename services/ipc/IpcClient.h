#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "Util/Singleton.h"
#include "services/ipc/EventHookManager.h"
#include "services/ipc/IpcAddress.h"
#include "services/ipc/IpcLink.h"
#include "services/ipc/KernelEvent.h"
#include "services/ipc/KernelThread.h"
#include "services/ipc/MessageDispatcher.h"
#include "services/ipc/ServiceManager.h"

namespace IPC {

// The program's link with the suite's hub: starts the dispatch pool, the pipe endpoint and the
// dispatcher, connects to the hub's pipe and announces itself, keeps the link with a monitor
// thread that reconnects once a second (firing "framework/ipcConnect" on each reconnection) and
// ends posted messages whose deadline passed unanswered, and stops everything at exit. Without a hub the program runs on; every send to it then returns
// IPC_E_NOT_SENT.
//
// Start and Stop run on the GUI thread (the owner); the monitor is this object's own thread.
// Start and Stop each act once per object.
class CIpcClient : public utils::CSingleton<CIpcClient>, public utils::CThread {
 public:
  static constexpr DWORD kMonitorPeriodMs = 1000;
  static constexpr DWORD kMonitorStopWaitMs = 2000;
  static constexpr DWORD kMonitorLateWaitMs = 10000;  // then Stop gives up on it

  // What the client works with. The process's client uses the singletons, the pipe named by the
  // settings ("IpcPipeName") and its own process address; tests bring their own.
  struct Setup {
    CMessageDispatcher* dispatcher;
    CEventHookManager* hooks;
    CServiceManager* services;
    std::wstring pipe_name;
    IpcAddress address;
  };

  CIpcClient();
  explicit CIpcClient(const Setup& setup);
  ~CIpcClient() override;  // stops a started client

  // Always true: a failure to reach the hub (logged "PipeClient connect error") is made good
  // by the monitor.
  bool Start();
  // Always true. The monitor ends at once on the stop request; then the link stops (CIpcLink).
  // Every wait is bounded: a monitor held by a reply callback is left behind after 12 s (it
  // ends once the callback returns), and the link stops all the same.
  bool Stop();

  bool connected() { return setup_.dispatcher->has_hub_tunnel(); }

 private:
  enum class Attempt { kNoPipe, kRefused, kConnected };

  // The monitor. Reply callbacks of posted messages that time out run here (or, when they
  // asked for it, on the owner thread while the monitor waits).
  int Run() override;
  Attempt ConnectToHub();
  static uint32_t OnDisconnect(void* context, const PipeServer::Tunnel* tunnel, const std::wstring& address);

  const Setup setup_;
  utils::CManualResetEvent stop_;
  CEventHookManager::EventHandle connect_event_ = 0;
  std::unique_ptr<CIpcLink> link_;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace IPC

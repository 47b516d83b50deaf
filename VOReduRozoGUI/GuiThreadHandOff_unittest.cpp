// The GUI thread's hand-off as Lumo.exe sets it up at start (BindGuiThread): a message from the
// hub to a handler that asked for the GUI thread, a service and an event's hooks called from
// another thread all run on the GUI thread, inside the program's own message loop.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "VOReduRozoGUI/HalvixSyncDiskGUIApp.h"
#include "services/ipc/IPCServiceProvider.h"
#include "services/ipc/IpcClient.h"
#include "services/ipc/IpcResult.h"
#include "tools/devhub/testing/DevHubProcess.h"

namespace {

const uint32_t kGreeting = 32100;
const wchar_t kThreadService[] = L"lumo/test/threadOfService";

std::atomic<DWORD> g_handler_thread{0};
std::atomic<DWORD> g_hook_thread{0};

int OnGreeting(void*, const uint8_t* body, uint32_t length, std::string* reply, uint32_t) {
  g_handler_thread = GetCurrentThreadId();
  reply->assign("seen:");
  reply->append(reinterpret_cast<const char*>(body), length);
  return 0;
}

uint32_t ThreadOfService(uintptr_t, uintptr_t) { return GetCurrentThreadId(); }

uint32_t OnIpcConnect(uintptr_t, uintptr_t) {
  g_hook_thread = GetCurrentThreadId();
  return 0;
}

// Set by the connect event of either client (never closed: a hook stays in the process's
// registry for good).
HANDLE ConnectedSignal() {
  static const HANDLE signal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return signal;
}
uint32_t SignalConnected(uintptr_t, uintptr_t) {
  SetEvent(ConnectedSignal());
  return 0;
}

// Start connects before it returns unless the hub answered the client's announcement late (a
// loaded machine); the client's monitor then connects within a second and fires its connect
// event, hooked to SignalConnected. The process's registry makes that event once, so a client
// started in a repeated run fires nothing: the wait looks again after each monitor period too.
bool WaitUntilConnected(IPC::CIpcClient& client) {
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (!client.connected()) {
    if (GetTickCount64() >= deadline) return false;
    WaitForSingleObject(ConnectedSignal(), IPC::CIpcClient::kMonitorPeriodMs);
  }
  return true;
}

// Ends the program's loop when the test's other thread never does.
void CALLBACK EndTheLoop(HWND, UINT, UINT_PTR, DWORD) {
  PostThreadMessageW(GetCurrentThreadId(), CXUExeApp::kExitLoopMessage, 0, 0);
}

TEST(GuiThreadHandOffTest, HubMessagesServicesAndHooksRunOnTheGuiThreadInTheProgramsLoop) {
  devhub::DevHubProcess hub;
  const std::wstring pipe = devhub::DevHubProcess::UniquePipeName();
  ASSERT_TRUE(hub.Start(pipe)) << hub.last_error();
  ASSERT_TRUE(TheApp().BindGuiThread());
  const DWORD gui_thread = GetCurrentThreadId();
  g_handler_thread = 0;
  g_hook_thread = 0;

  // Lumo's side: the process's dispatcher and registries, as the program's client uses them.
  IPC::CIpcClient lumo(IPC::CIpcClient::Setup{&IPC::CMessageDispatcher::Instance(), &CEventHookManager::Instance(),
                                              &CServiceManager::Instance(), pipe, IPC::OwnProcessAddress()});
  ASSERT_TRUE(lumo.Start());
  static const uint32_t lumo_connect_hook =
      CEventHookManager::Instance().AddHook(CEventHookManager::kIpcConnectEvent, &SignalConnected);
  ASSERT_NE(0u, lumo_connect_hook);
  ASSERT_TRUE(WaitUntilConnected(lumo));
  TCOMIUnknown* object = nullptr;
  ASSERT_EQ(S_OK, IPC::IPCServiceProvider::Create(IPC::IPCServiceProvider::kObjectId, &object));
  IPC::IPCSPI* ipc = static_cast<IPC::IPCSPI*>(object);
  // The process's registries outlive the test: the handler goes again at its end whatever
  // happens, the service (which cannot be unregistered) is registered once.
  struct HandlerRegistration {
    IPC::IPCSPI* ipc;
    ~HandlerRegistration() {
      ipc->UnregisterMessageHandler(kGreeting, &OnGreeting);
      ipc->Release();
    }
  } registration{ipc};
  ASSERT_EQ(0u, ipc->RegisterMessageHandler(kGreeting, &OnGreeting, nullptr, TRUE));
  if (!CServiceManager::Instance().Find(ServiceIdOfPath(kThreadService))) {
    ASSERT_NE(0u, CServiceManager::Instance().RegisterService(kThreadService, &ThreadOfService));
  }
  const uint32_t hook = CEventHookManager::Instance().AddHook(CEventHookManager::kIpcConnectEvent, &OnIpcConnect);
  ASSERT_NE(0u, hook);

  // Another program of the suite, talking to Lumo through the hub.
  IPC::CMessageDispatcher peer_dispatcher;
  CEventHookManager peer_hooks;
  CServiceManager peer_services;
  IPC::IpcAddress peer_address = IPC::OwnProcessAddress();
  peer_address.c = 0x7FFF0100;
  IPC::CIpcClient peer(IPC::CIpcClient::Setup{&peer_dispatcher, &peer_hooks, &peer_services, pipe, peer_address});
  ASSERT_TRUE(peer.Start());
  ASSERT_NE(0u, peer_hooks.AddHook(CEventHookManager::kIpcConnectEvent, &SignalConnected));
  // The hub routes only between clients whose announcements it has answered: both, before the
  // peer sends.
  ASSERT_TRUE(WaitUntilConnected(peer));

  uint32_t sent = 0xFFFFFFFF;
  std::string reply;
  DWORD service_thread = 0;
  std::thread other([&] {
    sent = peer_dispatcher.SendIpcMessage(IPC::IpcAddressToText(IPC::OwnProcessAddress()).c_str(), kGreeting, "hi",
                                          2, &reply, 20);
    service_thread = CServiceManager::Instance().CallServiceOnOwnerThread(kThreadService, 0, 0);
    CEventHookManager::Instance().FireOnOwnerThread(hook >> 16, 0, 0);
    PostThreadMessageW(gui_thread, CXUExeApp::kExitLoopMessage, 0, 0);
  });
  const UINT_PTR timer = SetTimer(nullptr, 0, 60000, &EndTheLoop);
  TheApp().RunMessageLoop();
  KillTimer(nullptr, timer);
  other.join();

  EXPECT_EQ(IPC::IPC_OK, sent);
  EXPECT_EQ("seen:hi", reply);
  EXPECT_EQ(gui_thread, g_handler_thread.load());
  EXPECT_EQ(gui_thread, service_thread);
  EXPECT_EQ(gui_thread, g_hook_thread.load());

  peer.Stop();
  lumo.Stop();
}

}  // namespace

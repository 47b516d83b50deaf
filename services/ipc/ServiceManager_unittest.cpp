/*
 * Tests the service registry and its framework host. ServiceIdOfPath is checked against fixed ids.
 * RegisterService is checked for each of the four calling kinds, which pass the object and context
 * they were registered with. Only the first registration of a path stays. The RegisterTCom service
 * adds entries to the process-wide TComFactory. CallOnThread runs a CallRecord on another thread.
 * The framework host routes factory-style handlers through the process's service and event-hook
 * registries. Tests that use those process singletons release them before and after, so no
 * registration leaks between tests.
 */
#include "services/ipc/ServiceManager.h"

#include <gtest/gtest.h>

#include <process.h>

#include <deque>
#include <string>

#include "framework/TComFactory.h"
#include "services/ipc/FrameworkServices.h"
#include "services/ipc/IpcResult.h"

namespace {

TEST(ServiceIdTest, HashOfThePathsNarrowBytes) {
  struct Case {
    const wchar_t* path;
    uint32_t id;
  } cases[] = {
      {L"a", 0x00000C41},
      {L"abc", 0x00300441},
      {L"framework/RegisterTCom", 0xB19C4D50},
      {L"", 0},
  };
  // The path goes into the failure message, so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(c.id, ServiceIdOfPath(c.path)) << c.path;
  // Past six characters the rotation wraps to 3: the seventh byte lands rotated by 3 bits.
  EXPECT_EQ(ServiceIdOfPath(L"abcdef") ^ (static_cast<uint32_t>('g') << 3), ServiceIdOfPath(L"abcdefg"));
}

// Services of each calling kind; each returns a value that shows what it was called with.
uint32_t Plain(uintptr_t a, uintptr_t b) { return static_cast<uint32_t>(a * 10 + b); }
uint32_t WithContext(uintptr_t a, uintptr_t b, void* context) {
  return static_cast<uint32_t>(a * 10 + b + *static_cast<int*>(context));
}
uint32_t OnObject(void* object, uintptr_t a, uintptr_t b) {
  return static_cast<uint32_t>(a * 10 + b + *static_cast<int*>(object));
}
uint32_t OnObjectWithContext(void* object, uintptr_t a, uintptr_t b, void* context) {
  return static_cast<uint32_t>(a * 10 + b + *static_cast<int*>(object) + *static_cast<int*>(context));
}

TEST(ServiceManagerTest, EachCallingKindGetsItsArguments) {
  CServiceManager services;
  int hundred = 100, thousand = 1000;
  EXPECT_NE(0u, services.RegisterService(L"test/plain", &Plain));
  EXPECT_NE(0u, services.RegisterService(L"test/context", &WithContext, &hundred));
  EXPECT_NE(0u, services.RegisterService(L"test/object", &OnObject, &thousand));
  EXPECT_NE(0u, services.RegisterService(L"test/both", &OnObjectWithContext, &thousand, &hundred));
  // Called with a = 1 and b = 2: the plain kind gives 1*10+2 = 12. Context 100 makes 112, object
  // 1000 makes 1012, and both make 1112, so each sum proves which pointers reached the function.
  EXPECT_EQ(12u, services.CallService(L"test/plain", 1, 2));
  EXPECT_EQ(112u, services.CallService(L"test/context", 1, 2));
  EXPECT_EQ(1012u, services.CallService(L"test/object", 1, 2));
  EXPECT_EQ(1112u, services.CallService(L"test/both", 1, 2));
  // An unregistered path calls nothing and returns IPC_E_NO_SERVICE.
  EXPECT_EQ(IPC::IPC_E_NO_SERVICE, services.CallService(L"test/nobody", 1, 2));
  // Find looks up by id, so the id computed from the path must match the one its registration
  // stored.
  EXPECT_TRUE(services.Find(ServiceIdOfPath(L"test/plain")));
  EXPECT_FALSE(services.Find(ServiceIdOfPath(L"test/nobody")));
}

TEST(ServiceManagerTest, TheFirstRegistrationOfAPathStays) {
  CServiceManager services;
  // The first registration answers with the path's id. A repeat of the same path, from either
  // registration call, answers 0 and leaves the first in place.
  EXPECT_EQ(0xB19C4D50u, services.RegisterFrameworkService());
  EXPECT_EQ(0u, services.RegisterFrameworkService());
  EXPECT_EQ(0u, services.RegisterService(L"framework/RegisterTCom", &Plain));
  // A null function is refused with 0 even on a fresh path.
  EXPECT_EQ(0u, services.RegisterService(L"test/null", static_cast<CServiceManager::PlainFn>(nullptr)));
}

TEST(ServiceManagerTest, TheFrameworkServiceAddsFactoryEntries) {
  CServiceManager services;
  services.RegisterFrameworkService();
  // The factory is the process's and keeps what it is given: a fresh id (and record) each run.
  static DWORD next_id = 9003;
  // A deque never moves its elements on push_back, so the entries the factory kept from earlier
  // runs stay at their addresses.
  static std::deque<TComFactoryEntry> entries;
  entries.push_back({next_id++, 0, L"", 0, nullptr});
  const TComFactoryEntry& entry = entries.back();
  // The entry's address travels as the first argument; 0 means the factory took it.
  EXPECT_EQ(0u, services.CallService(L"framework/RegisterTCom", reinterpret_cast<uintptr_t>(&entry), 0));
  EXPECT_EQ(&entry, TComFactory::Instance().FindEntry(entry.id));
  // A second registration of the same entry id is refused with -1.
  EXPECT_EQ(static_cast<uint32_t>(-1),
            services.CallService(L"framework/RegisterTCom", reinterpret_cast<uintptr_t>(&entry), 0));
}

TEST(ServiceManagerTest, ACallRecordRunsTheServiceOnAnotherThread) {
  CServiceManager services;
  services.RegisterService(L"test/plain", &Plain);
  // Arguments 4 and 2 make 4*10+2 = 42. The manual-reset done event starts unset and result starts
  // at 0.
  CServiceManager::CallRecord record = {CreateEventW(nullptr, TRUE, FALSE, nullptr), L"test/plain", 4, 2, 0,
                                        &services};
  // _beginthreadex returns 0 on failure, which the next assertion catches.
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CServiceManager::CallOnThread, &record, 0, nullptr));
  ASSERT_NE(nullptr, thread);
  // The test waits on done rather than on the thread, then reads result.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(record.done, 10000));
  EXPECT_EQ(42u, record.result);
  // The thread is joined before its handle is closed.
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  CloseHandle(record.done);
}

// The component factory's handlers reach the registries through the framework host.
int FactoryLikeHandler(void* context, void* param) {
  *static_cast<std::wstring*>(context) += static_cast<const wchar_t*>(param);
  // A distinctive return value shows that the caller gets the handler's own result.
  return 7;
}

TEST(FrameworkServiceHostTest, TheFactorysHandlersAreCalledWithTheirContextAndParameter) {
  // The host works on the process's registries: fresh ones, as after an exit.
  CServiceManager::ReleaseInstance();
  CEventHookManager::ReleaseInstance();
  ITComFactoryHost& host = IPC::FrameworkServiceHost();
  std::wstring seen;
  // The host registers under the path's id, the same one ServiceIdOfPath gives.
  const DWORD id = host.RegisterFrameworkService(L"test/factory-like", &FactoryLikeHandler, &seen);
  EXPECT_EQ(ServiceIdOfPath(L"test/factory-like"), id);
  // The host passes the pointer to the handler as its parameter, with the registered context.
  host.CallService(L"test/factory-like", const_cast<wchar_t*>(L"plugin.dll"));
  EXPECT_EQ(L"plugin.dll", seen);
  // IPC::CallService reaches the same registry, with the pointer passed as uintptr_t, and returns
  // the handler's 7.
  EXPECT_EQ(7u, IPC::CallService(L"test/factory-like", reinterpret_cast<uintptr_t>(L"!"), 0));
  EXPECT_EQ(L"plugin.dll!", seen);

  // Hooking an event name that was never created fails with 0.
  EXPECT_EQ(0u, host.AddHook(L"test/no-such-event", &FactoryLikeHandler, &seen));
  // The connect event must exist before its name can be hooked.
  const CEventHookManager::EventHandle event = IPC::CreateIpcConnectEvent();
  ASSERT_NE(0u, event);
  EXPECT_NE(0u, host.AddHook(CEventHookManager::kIpcConnectEvent, &FactoryLikeHandler, &seen));
  // Fire passes its first argument to the hook and returns the hook's 7.
  EXPECT_EQ(7u, CEventHookManager::Instance().Fire(event, reinterpret_cast<uintptr_t>(L"?"), 0));
  EXPECT_EQ(L"plugin.dll!?", seen);
  CServiceManager::ReleaseInstance();
  CEventHookManager::ReleaseInstance();
}

}  // namespace

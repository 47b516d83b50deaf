/*
 * Tests the IPC service object through its factory entry and its interface. They cover the
 * starting reference count, reference counting from many threads, the slots reaching a dispatcher
 * and the reserved slots answering 0.
 */
#include "services/ipc/IPCServiceProvider.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "services/ipc/IpcResult.h"
#include "services/ipc/MessageDispatcher.h"

namespace IPC {
namespace {

// Handler for the loopback test: it copies the body into the reply, so a reply equal to the sent
// bytes shows the message went through the handler.
int EchoHandler(void*, const uint8_t* body, uint32_t length, std::string* reply, uint32_t) {
  reply->assign(reinterpret_cast<const char*>(body), length);
  return 0;
}

TEST(IPCServiceProviderTest, TheFactoryEntryMakesTheServiceObjectWithOneReference) {
  EXPECT_EQ(3u, kIpcServiceFactoryEntry.id);
  EXPECT_EQ(L"", std::wstring(kIpcServiceFactoryEntry.plugin_name));
  TCOMIUnknown* object = nullptr;
  ASSERT_EQ(S_OK, kIpcServiceFactoryEntry.creator(3, &object));
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(S_OK, object->Init(nullptr));
  // Create gave one reference, so the first AddRef returns 2.
  EXPECT_EQ(2u, object->AddRef());
  EXPECT_EQ(1u, object->Release());
  EXPECT_EQ(S_OK, object->Uninit());
  EXPECT_EQ(0u, object->Release());
}

TEST(IPCServiceProviderTest, ReferencesFromManyThreadsAddUp) {
  TCOMIUnknown* object = nullptr;
  ASSERT_EQ(S_OK, IPCServiceProvider::Create(3, &object));
  std::vector<std::thread> threads;
  // 8 threads each run 20000 balanced AddRef and Release pairs. If any step were lost, the count
  // would not come back to 1 and the later AddRef would not return 2.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([object] {
      for (int i = 0; i < 20000; ++i) {
        object->AddRef();
        object->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(2u, object->AddRef());
  object->Release();
  object->Release();
}

TEST(IPCServiceProviderTest, SlotsReachTheDispatcher) {
  CMessageDispatcher dispatcher;  // never started: disabled
  IPCServiceProvider* provider = new IPCServiceProvider(dispatcher);
  IPCSPI* spi = provider;
  // While the dispatcher is disabled, sends and posts fail with IPC_E_DISABLED, yet handlers can
  // still be registered below.
  EXPECT_EQ(IPC_E_DISABLED, spi->SendIpcMessage(L"/1/0/0", 30000, "x", 1, nullptr, 1));
  EXPECT_EQ(IPC_E_DISABLED, spi->PostIpcMessage(L"/1/0/0", 30000, "x", 1, nullptr, nullptr, FALSE, 1));
  EXPECT_EQ(IPC_E_DISABLED, spi->PostLoopbackMessage(30000, "x", 1, nullptr, nullptr, FALSE, 1));
  EXPECT_EQ(0u, spi->RegisterMessageHandler(30000, &EchoHandler, nullptr, FALSE));
  // A second registration for id 30000 is refused and the first handler stays.
  EXPECT_EQ(static_cast<uint32_t>(E_FAIL), spi->RegisterMessageHandler(30000, &EchoHandler, nullptr, FALSE));
  dispatcher.Enable();
  std::string reply;
  EXPECT_EQ(IPC_OK, spi->SendLoopbackMessage(30000, "abc", 3, &reply, FALSE));
  EXPECT_EQ("abc", reply);
  EXPECT_EQ(0u, spi->UnregisterMessageHandler(30000, &EchoHandler));
  // With the handler removed, the same loopback call finds none.
  EXPECT_EQ(IPC_E_NO_HANDLER, spi->SendLoopbackMessage(30000, "abc", 3, &reply, FALSE));
  EXPECT_EQ(IPC_E_BAD_ADDRESS, spi->GetServiceAddress(L"/1", nullptr));
  EXPECT_EQ(0u, spi->Reserved9(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(0u, spi->Reserved10(1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_EQ(0u, spi->Reserved11(1, 2, 3, 4));
  EXPECT_EQ(0u, spi->Reserved14(1, 2, 3, 4, 5, 6, 7, 8));
  // This Release drops the only reference and deletes the provider. The provider holds the
  // dispatcher only by reference, so the dispatcher on the stack outlives it.
  spi->Release();
}

}  // namespace
}  // namespace IPC

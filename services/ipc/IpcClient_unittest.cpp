#include "services/ipc/IpcClient.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Util/CoreLog.h"
#include "framework/TComFactory.h"
#include "services/ipc/KernelEvent.h"
#include "services/ipc/testing/RawPipePeer.h"
#include "services/ipc/testing/RecordingCallback.h"
#include "tools/devhub/testing/DevHubProcess.h"

namespace IPC {
namespace {

const uint32_t kEchoId = 31000;

int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// One endpoint of the link: a client with registries and a dispatcher of its own, so a test can
// run two side by side in one process.
struct Endpoint {
  Endpoint(const std::wstring& pipe, const IpcAddress& address)
      : client(CIpcClient::Setup{&dispatcher, &hooks, &services, pipe, address}), address(address) {}
  CMessageDispatcher dispatcher;
  CEventHookManager hooks;
  CServiceManager services;
  CIpcClient client;
  const IpcAddress address;
};

// Counts "framework/ipcConnect" firings.
struct ConnectHook {
  std::atomic<int> fired{0};
  utils::CEvent event;
  static uint32_t OnConnect(void* context, uintptr_t, uintptr_t) {
    auto* self = static_cast<ConnectHook*>(context);
    ++self->fired;
    self->event.Set();
    return 0;
  }
};

class IpcClientTest : public ::testing::Test {
 protected:
  IpcClientTest() : pipe_(devhub::DevHubProcess::UniquePipeName()) {}

  std::unique_ptr<Endpoint> NewEndpoint(uint32_t fake_pid = 0) {
    IpcAddress address = OwnProcessAddress();
    if (fake_pid) address.c = fake_pid;
    return std::unique_ptr<Endpoint>(new Endpoint(pipe_, address));
  }

  const std::wstring pipe_;
  devhub::DevHubProcess hub_;
};

TEST_F(IpcClientTest, WithoutAHubTheClientStartsAndStopsAndLeavesNoThread) {
  const int threads_before = ThreadsOfThisProcess();
  {
    core_log::ScopedLogCapture log;
    std::unique_ptr<Endpoint> lumo = NewEndpoint();
    EXPECT_TRUE(lumo->client.Start());
    EXPECT_FALSE(lumo->client.connected());
    EXPECT_TRUE(log.Contains("PipeClient connect error"));
    EXPECT_EQ(IPC_E_NOT_SENT, lumo->dispatcher.SendIpcMessage(L"/1/0/0", kEchoId, "x", 1, nullptr, 0));
    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(lumo->client.Stop());
    EXPECT_LT(GetTickCount64() - start, 5000u);
    EXPECT_TRUE(log.Contains("CIpcClient::Stop -- END"));
    EXPECT_EQ(IPC_E_DISABLED, lumo->dispatcher.SendIpcMessage(L"/1/0/0", kEchoId, "x", 1, nullptr, 0));
  }
  EXPECT_EQ(threads_before, ThreadsOfThisProcess());
}

// What the client handed "framework/RegisterTCom": the entry makes the IPC service object.
std::atomic<int> g_service_entries{0};
uint32_t CaptureEntry(uintptr_t entry, uintptr_t) {
  const auto* e = reinterpret_cast<const TComFactoryEntry*>(entry);
  TCOMIUnknown* object = nullptr;
  if (e->id != 3 || e->creator(e->id, &object) != S_OK) return 1;
  object->Release();
  ++g_service_entries;
  return 0;
}

TEST_F(IpcClientTest, StartRegistersTheServiceObjectConnectsAndAnnouncesItself) {
  ASSERT_TRUE(hub_.Start(pipe_)) << hub_.last_error();
  std::unique_ptr<Endpoint> lumo = NewEndpoint();
  ConnectHook hook;
  g_service_entries = 0;
  lumo->services.RegisterService(L"framework/RegisterTCom", &CaptureEntry);
  core_log::ScopedLogCapture log;
  ASSERT_TRUE(lumo->client.Start());
  EXPECT_TRUE(lumo->client.connected());  // Start connects before it returns
  EXPECT_EQ(1, g_service_entries.load());
  EXPECT_NE(0u, lumo->hooks.AddHook(CEventHookManager::kIpcConnectEvent, &ConnectHook::OnConnect, &hook));
  std::vector<std::wstring> found;
  EXPECT_EQ(IPC_OK, lumo->dispatcher.GetServiceAddress(L"/0/#/#", &found));
  EXPECT_EQ(std::vector<std::wstring>{IpcAddressToText(lumo->address)}, found);
  // An id the hub does not serve: a status reply.
  EXPECT_EQ(IPC_E_NO_HANDLER, lumo->dispatcher.SendIpcMessage(L"/1/0/0", 30001, "?", 1, nullptr, 5));
  // Nobody at that address: the hub answers at once that it went nowhere.
  EXPECT_EQ(IPC_E_NOT_SENT, lumo->dispatcher.SendIpcMessage(L"/0/1/123456789", 30001, "?", 1, nullptr, 30));
  lumo->client.Stop();
  EXPECT_EQ(0, hook.fired.load());  // the first connection fires nothing
  EXPECT_FALSE(log.Contains("PipeClient connect error"));
}

// An endpoint whose handler of 30001 answers only once the test lets it.
struct Holding {
  utils::CManualResetEvent entered, release;
  static int Hold(void* context, const uint8_t*, uint32_t, std::string*, uint32_t) {
    static_cast<Holding*>(context)->entered.Set();
    static_cast<Holding*>(context)->release.Wait(60000);
    return 0;
  }
};

TEST_F(IpcClientTest, APostNobodyAnswersEndsAtItsDeadlineWithoutFurtherTraffic) {
  ASSERT_TRUE(hub_.Start(pipe_)) << hub_.last_error();
  std::unique_ptr<Endpoint> lumo = NewEndpoint(), slow = NewEndpoint(0x7FFF0003);
  Holding holding;
  slow->dispatcher.RegisterMessageHandler(30001, &Holding::Hold, &holding, false);
  ASSERT_TRUE(slow->client.Start());
  ASSERT_TRUE(lumo->client.Start());
  ASSERT_TRUE(lumo->client.connected());
  Seen outcome;
  const ULONGLONG posted = GetTickCount64();
  // The handler holds the answer: nothing comes back before the deadline.
  ASSERT_EQ(IPC_OK, lumo->dispatcher.PostIpcMessage(IpcAddressToText(slow->address).c_str(), 30001, "x", 1, &Record,
                                                    &outcome, false, 1));
  ASSERT_TRUE(outcome.called.Wait(10000));
  holding.release.Set();
  const ULONGLONG took = GetTickCount64() - posted;
  printf("a post with a 1 s deadline ended after %llu ms\n", static_cast<unsigned long long>(took));
  EXPECT_GE(took, 1000u);
  EXPECT_EQ(IPC_E_TIMEOUT, outcome.result.load());
  EXPECT_EQ(0u, lumo->dispatcher.pending_count());
  lumo->client.Stop();
  EXPECT_EQ(1, outcome.calls.load());
}

TEST_F(IpcClientTest, LargeMessagesFromTwoThreadsComeBackWhole) {
  ASSERT_TRUE(hub_.Start(pipe_, kEchoId)) << hub_.last_error();
  std::unique_ptr<Endpoint> lumo = NewEndpoint();
  ASSERT_TRUE(lumo->client.Start());
  ASSERT_TRUE(lumo->client.connected());
  std::atomic<int> good{0};
  auto sender = [&](int seed) {
    for (int i = 0; i < 100; ++i) {
      std::string body(60000, '\0');
      for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>((k * 31 + i * 7 + seed) & 0xFF);
      std::string reply;
      const uint32_t result =
          lumo->dispatcher.SendIpcMessage(L"/1/0/0", kEchoId, body.data(), 60000, &reply, 30);
      if (result == IPC_OK && reply == body) ++good;
    }
  };
  std::thread a(sender, 1), b(sender, 2);
  a.join();
  b.join();
  EXPECT_EQ(200, good.load());
}

int Greet(void* context, const uint8_t* body, uint32_t length, std::string* reply, uint32_t) {
  *reply = *static_cast<std::string*>(context) + std::string(reinterpret_cast<const char*>(body), length);
  return 0;
}

TEST_F(IpcClientTest, TheHubRoutesMessagesBetweenItsClients) {
  ASSERT_TRUE(hub_.Start(pipe_)) << hub_.last_error();
  std::unique_ptr<Endpoint> a = NewEndpoint(0x7FFF0001), b = NewEndpoint(0x7FFF0002);
  std::string a_name = "a:", b_name = "b:";
  a->dispatcher.RegisterMessageHandler(32000, &Greet, &a_name, false);
  b->dispatcher.RegisterMessageHandler(32000, &Greet, &b_name, false);
  ASSERT_TRUE(a->client.Start());
  ASSERT_TRUE(b->client.Start());
  std::string reply;
  EXPECT_EQ(IPC_OK, a->dispatcher.SendIpcMessage(IpcAddressToText(b->address).c_str(), 32000, "hi", 2, &reply, 10));
  EXPECT_EQ("b:hi", reply);
  EXPECT_EQ(IPC_OK, b->dispatcher.SendIpcMessage(IpcAddressToText(a->address).c_str(), 32000, "yo", 2, &reply, 10));
  EXPECT_EQ("a:yo", reply);
  std::vector<std::wstring> found;
  EXPECT_EQ(IPC_OK, a->dispatcher.GetServiceAddress(L"/0/#/*", &found));
  EXPECT_EQ(2u, found.size());
  // A client that left is no longer routed to: the hub says so at once.
  b->client.Stop();
  EXPECT_EQ(IPC_E_NOT_SENT,
            a->dispatcher.SendIpcMessage(IpcAddressToText(b->address).c_str(), 32000, "?", 1, &reply, 30));
  a->client.Stop();
}

// A reply callback that runs on the monitor (a post whose deadline passed) and never returns
// held the client's stop, and so the program's exit, for good. The stop gives up on the
// monitor after its bounded waits and stops the link all the same.
struct StuckCallback {
  utils::CManualResetEvent entered, release;
  static int Run(void* context, const uint8_t*, uint32_t, std::string*, uint32_t) {
    static_cast<StuckCallback*>(context)->entered.Set();
    static_cast<StuckCallback*>(context)->release.Wait(120000);
    return 0;
  }
};

TEST_F(IpcClientTest, AReplyCallbackThatNeverReturnsDoesNotHoldTheStop) {
  ASSERT_TRUE(hub_.Start(pipe_)) << hub_.last_error();
  // Never freed: the monitor left behind still uses the client and the dispatcher.
  Endpoint* lumo = NewEndpoint().release();
  Endpoint* slow = NewEndpoint(0x7FFF0004).release();
  auto* holding = new Holding;
  auto* stuck = new StuckCallback;
  slow->dispatcher.RegisterMessageHandler(30001, &Holding::Hold, holding, false);
  ASSERT_TRUE(slow->client.Start());
  ASSERT_TRUE(lumo->client.Start());
  ASSERT_EQ(IPC_OK, lumo->dispatcher.PostIpcMessage(IpcAddressToText(slow->address).c_str(), 30001, "x", 1,
                                                    &StuckCallback::Run, stuck, false, 1));
  ASSERT_TRUE(stuck->entered.Wait(20000));  // the monitor swept the post and is held
  core_log::ScopedLogCapture log;
  EXPECT_TRUE(lumo->client.Stop());
  EXPECT_TRUE(log.Contains("monitoring thread did not end"));
  EXPECT_FALSE(lumo->client.connected());  // the link stopped all the same
  stuck->release.Set();
  EXPECT_TRUE(lumo->client.Wait(10000));  // the monitor ends once the callback returns
  holding->release.Set();
  slow->client.Stop();
}

TEST_F(IpcClientTest, WhenTheHubDiesWaitingSendersWakeAndTheClientReconnects) {
  ASSERT_TRUE(hub_.Start(pipe_, kEchoId)) << hub_.last_error();
  std::unique_ptr<Endpoint> lumo = NewEndpoint();
  ASSERT_TRUE(lumo->client.Start());
  ASSERT_TRUE(lumo->client.connected());
  ConnectHook hook;
  ASSERT_NE(0u, lumo->hooks.AddHook(CEventHookManager::kIpcConnectEvent, &ConnectHook::OnConnect, &hook));

  // A send without a time-out to an endpoint that holds its answer waits until the link breaks.
  std::unique_ptr<Endpoint> slow = NewEndpoint(0x7FFF0003);
  Holding holding;
  slow->dispatcher.RegisterMessageHandler(30001, &Holding::Hold, &holding, false);
  ASSERT_TRUE(slow->client.Start());
  std::atomic<uint32_t> result{0};
  utils::CManualResetEvent sent;
  std::thread waiter([&] {
    sent.Set();
    result = lumo->dispatcher.SendIpcMessage(IpcAddressToText(slow->address).c_str(), 30001, "x", 1, nullptr, 0);
  });
  ASSERT_TRUE(sent.Wait(10000));
  ASSERT_TRUE(holding.entered.Wait(10000));  // the send is on its way and waits
  hub_.Stop();
  waiter.join();
  holding.release.Set();
  EXPECT_EQ(IPC_E_NOT_SENT, result.load());

  const ULONGLONG starting = GetTickCount64();
  ASSERT_TRUE(hub_.Start(pipe_, kEchoId)) << hub_.last_error();
  const ULONGLONG listening = GetTickCount64();  // the hub's pipe is there again
  // The monitor dials once a second; the bound is far above that, the figure is printed.
  ASSERT_TRUE(hook.event.Wait(10000));
  const ULONGLONG reconnected = GetTickCount64();
  printf("reconnected %llu ms after the hub came back (its start took %llu ms)\n",
         static_cast<unsigned long long>(reconnected - listening), static_cast<unsigned long long>(listening - starting));
  EXPECT_EQ(1, hook.fired.load());
  EXPECT_TRUE(lumo->client.connected());
  std::string reply;
  EXPECT_EQ(IPC_OK, lumo->dispatcher.SendIpcMessage(L"/1/0/0", kEchoId, "again", 5, &reply, 10));
  EXPECT_EQ("again", reply);
  lumo->client.Stop();
  EXPECT_EQ(1, hook.fired.load());
}

// The bytes committed privately to this process: every committed private region of its address
// space (Wine keeps no figure of its own).
uint64_t CommittedPrivateBytes() {
  uint64_t bytes = 0;
  MEMORY_BASIC_INFORMATION region = {};
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return bytes;
}

// Plays a hub that answers the announcement and then only writes.
bool AnswerAnnouncement(RawPipePeer* peer) {
  IpcMessage announce;
  if (!peer->Accept() || !peer->ReadMessage(&announce) || announce.message_id() != IPC_MSG_CONNECT) return false;
  const IpcHeader h = announce.header();
  return peer->Write(*BuildIpcReply(h.sequence, h.source, kHubAddress, IPC_MSG_CONNECT, nullptr, 0, false));
}

TEST_F(IpcClientTest, AHubThatFloodsAndNeverReadsKeepsLumoSmallAndARealHubWorksAfterIt) {
  RawPipePeer flood;
  ASSERT_TRUE(flood.valid());
  auto lumo = std::unique_ptr<Endpoint>(new Endpoint(flood.name(), OwnProcessAddress()));
  Seen last;
  ASSERT_TRUE(lumo->dispatcher.RegisterMessageHandler(30000, &Record, &last, false));
  std::atomic<bool> answered{false};
  std::thread hub_side([&] { answered = AnswerAnnouncement(&flood); });
  ASSERT_TRUE(lumo->client.Start());
  hub_side.join();
  ASSERT_TRUE(answered.load());
  ASSERT_TRUE(lumo->client.connected());
  ConnectHook hook;
  ASSERT_NE(0u, lumo->hooks.AddHook(CEventHookManager::kIpcConnectEvent, &ConnectHook::OnConnect, &hook));
  const uint64_t before = CommittedPrivateBytes();

  // 10,000 requests of an id nobody serves, each answered with a status reply the peer never
  // reads, in ten writes; then one that a handler serves, which comes out after all of them.
  // Each write ends once Lumo has read it: Lumo's pace is the machine's (about 5 s a write on a
  // busy one, past 10 s at a load of 40), so the bound only tells a Lumo that stopped reading
  // (blocked behind the replies nobody reads) from a slow one.
  const DWORD kStoppedReadingMs = 120000;
  const int kRequests = 10000;
  std::string batch;
  for (int i = 0; i < kRequests; ++i) {
    batch += BuildIpcRequest(30001, nullptr, 0, lumo->address, kHubAddress, 0x1000 + i, true)->raw();
    if (batch.size() >= 44000) {
      ASSERT_TRUE(flood.Write(batch.data(), batch.size(), kStoppedReadingMs));
      batch.clear();
    }
  }
  batch += BuildIpcRequest(30000, "end", 3, lumo->address, kHubAddress, 0x9999, true)->raw();
  ASSERT_TRUE(flood.Write(batch.data(), batch.size(), kStoppedReadingMs));
  ASSERT_TRUE(last.called.Wait(kStoppedReadingMs));
  const uint64_t after = CommittedPrivateBytes();
  const double grown_mb = (after > before ? after - before : 0) / 1048576.0;
  printf("%d requests whose replies were never read grew committed memory by %.1f MB\n", kRequests, grown_mb);
  // Their replies alone took 24 KiB each (about 200 MB) before they were sized to what they hold.
  // Lumo now also answers each with a status reply the hub never reads: 37 MB was seen in the
  // 32-bit build.
  EXPECT_LT(grown_mb, 64.0);

  // The flooding hub goes; a real one on the same pipe serves the client again.
  flood.Close();
  ASSERT_TRUE(hub_.Start(flood.name(), kEchoId)) << hub_.last_error();
  ASSERT_TRUE(hook.event.Wait(20000));
  std::string reply;
  EXPECT_EQ(IPC_OK, lumo->dispatcher.SendIpcMessage(L"/1/0/0", kEchoId, "after", 5, &reply, 10));
  EXPECT_EQ("after", reply);
  lumo->client.Stop();
}

}  // namespace
}  // namespace IPC

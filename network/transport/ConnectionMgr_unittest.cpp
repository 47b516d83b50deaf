/*
 * Tests the connection manager end to end against a scripted local HTTP server. Each test starts a
 * manager over a fresh net context and submits commands or heartbeats. It then checks the
 * completion results, the requests the server saw, and the counts of sockets, connections and
 * accepted peers. TestWaiter records every completion so a heartbeat's repeated results can be
 * read in order, and WaitFor polls for conditions reached on other threads. SharedEndpointTest
 * adds a server that holds command replies until the test releases them, which forces commands and
 * heartbeats onto separate connections.
 */
#include "network/transport/ConnectionMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "network/transport/Protocol.h"
#include "network/codec/ProtocolCodes.h"
#include "network/testing/ReplyPackets.h"
#include "network/testing/ScriptedServer.h"

namespace DiskNetWork {
namespace {

using lumo_test::HttpWrap;
using lumo_test::ReplyPacket;
using lumo_test::ScriptedPeer;
using lumo_test::ScriptedServer;

// Result returns this when no completion arrived in time, so a missing callback fails an equality
// check instead of hanging the test.
constexpr int32_t kNoResult = -100;

// Collects the completions of one request.
class TestWaiter : public CNetWorkCallback {
 public:
  // Every completion is appended rather than overwritten, because a heartbeat's waiter is called
  // again for each later reply or push.
  void OnComplete(std::shared_ptr<CProtocol> protocol) override {
    std::lock_guard<std::mutex> guard(mutex_);
    results_.push_back(protocol->net_result());
    done_.notify_all();
  }
  // The result of the n-th completion (1-based), kNoResult when it did not come in time.
  int32_t Result(size_t n = 1, int wait_ms = 10000) {
    // The predicate form copes with spurious wakeups and with completions that arrived before the
    // wait. A wait_ms of 0 only checks what has already arrived, which is how tests assert a
    // completion that happened inside Submit or Stop.
    std::unique_lock<std::mutex> lock(mutex_);
    if (!done_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return results_.size() >= n; }))
      return kNoResult;
    return results_[n - 1];
  }
  size_t count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return results_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<int32_t> results_;
};

// One request as the server sees it.
struct Request {
  std::string head;
  VUDiskHeader header;
};

bool ReadRequest(ScriptedPeer& peer, Request* request, int wait_ms = lumo_test::kDefaultWaitMs) {
  std::string body;
  if (!peer.ReadHttpRequest(&request->head, &body, wait_ms)) return false;
  // The body is parsed back into the request's packet header so server scripts can echo its
  // sequence and command.
  request->header = lumo_test::RequestHeaderOf(body);
  return true;
}

// Answers every request on the connection with a well-formed reply.
void ServeAll(ScriptedPeer& peer, int) {
  Request request;
  while (ReadRequest(peer, &request))
    peer.Write(HttpWrap(ReplyPacket(request.header.sequence, request.header.command, 0, 0)));
}

bool WaitFor(const std::function<bool()>& condition, int wait_ms = lumo_test::kDefaultWaitMs) {
  // The condition is checked at 0, 10, ... up to wait_ms. For wait_ms 100 that is 11 checks with
  // 10 sleeps between them before giving up.
  for (int waited = 0; !condition(); waited += 10) {
    if (waited >= wait_ms) return false;
    Sleep(10);
  }
  return true;
}

class ConnectionMgrTest : public ::testing::Test {
 protected:
  void Start(uint32_t timeout_ms = 10000, uint32_t resend_limit = 0) {
    // The timeout and resend limit go to the context, which times each exchange. The access key
    // and user agent show up in the request head checked at the end of the first test.
    context_ = std::make_shared<CNetContext>(timeout_ms, resend_limit);
    context_->SetAccessKey("0A1B");
    context_->SetUserAgent("Lumo_client");
    manager_.reset(new CConnectionMgr(context_));
    // Because ASSERT_TRUE sits in a helper, a failure here returns only from Start, and the
    // calling test goes on with a manager that is not running.
    ASSERT_TRUE(manager_->running());
  }

  void TearDown() override {
    // The manager goes first so its Stop completes any open exchange while the test's context is
    // still held.
    manager_.reset();
    context_.reset();
  }

  static std::shared_ptr<CProtocol> Command(uint16_t port, uint16_t command = 164) {
    // Every command goes to the loopback server on the given port, with account 10001 set in both
    // the header and body field 17.
    auto protocol = std::make_shared<CProtocol>(command);
    protocol->SetUrl(L"http://127.0.0.1:" + std::to_wstring(port) + L"/");
    protocol->request_header().account = 10001;
    protocol->request_body().SetU32(17, 10001);
    return protocol;
  }

  std::shared_ptr<TestWaiter> Submit(const std::shared_ptr<CProtocol>& protocol) {
    auto waiter = std::make_shared<TestWaiter>();
    manager_->Submit(protocol, waiter);
    return waiter;
  }

  int32_t Exchange(const std::shared_ptr<CProtocol>& protocol) { return Submit(protocol)->Result(); }

  std::shared_ptr<CNetContext> context_;
  std::unique_ptr<CConnectionMgr> manager_;
};

TEST_F(ConnectionMgrTest, SequentialCommandsShareOneSocket) {
  Start();
  std::mutex mutex;
  std::vector<Request> seen;
  ScriptedServer server([&](ScriptedPeer& peer, int) {
    Request request;
    while (ReadRequest(peer, &request)) {
      {
        std::lock_guard<std::mutex> guard(mutex);
        seen.push_back(request);
      }
      peer.Write(HttpWrap(ReplyPacket(request.header.sequence, request.header.command, 0, 0)));
    }
  });
  auto first = Command(server.port());
  auto second = Command(server.port(), 166);
  EXPECT_EQ(NET_OK, Exchange(first));
  EXPECT_EQ(NET_OK, Exchange(second));
  EXPECT_EQ(0, first->server_status());
  uint32_t status = 99;
  EXPECT_TRUE(GetReqValue(second->reply_body(), 18, status));
  EXPECT_EQ(0u, status);
  // One accepted peer proves the second command reused the kept-alive socket of the first.
  EXPECT_EQ(1, server.accepted());
  EXPECT_EQ(1u, manager_->ConnectionCount());
  EXPECT_EQ(0u, context_->WaiterCount());

  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(2u, seen.size());
  // Each request carries the next sequence number, and the head the context's identity.
  EXPECT_NE(0u, seen[0].header.sequence);
  // Consecutive numbers follow from each Submit taking the context's next sequence.
  EXPECT_EQ(seen[0].header.sequence + 1, seen[1].header.sequence);
  EXPECT_EQ(first->sequence(), seen[0].header.sequence);
  EXPECT_EQ(166, seen[1].header.command);
  // find returning 0 requires the request line to open the head exactly.
  EXPECT_EQ(0u, seen[0].head.find("POST /fcgi-bin/ambersingnal?vunumber=10001&VUkeylen=4&VUKey=0A1B HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, seen[0].head.find("\r\nUser-Agent: Lumo_client\r\n"));
}

TEST_F(ConnectionMgrTest, ReplyFaultsGiveTheirResults) {
  Start();
  struct Case {
    const char* name;
    std::function<std::string(const VUDiskHeader&)> reply;
    int32_t expected;
  } cases[] = {
      {"other sequence", [](const VUDiskHeader& h) { return HttpWrap(ReplyPacket(h.sequence + 1, h.command, 0, 0)); },
       NET_HTTP_BIZHEADER_ERROR},
      {"status 500",
       [](const VUDiskHeader& h) { return HttpWrap(ReplyPacket(h.sequence, h.command, 0, 0), "500 Internal Server Error"); },
       NET_HTTP_ERROR},
      {"access denied", [](const VUDiskHeader& h) { return HttpWrap(ReplyPacket(h.sequence, h.command, 1, 1)); },
       NET_ACCESS_DENIED},
      {"content length 0", [](const VUDiskHeader&) { return HttpWrap(""); }, NET_HTTP_NO_BODY},
      {"body under a header", [](const VUDiskHeader&) { return HttpWrap(std::string(57, 'x')); },
       NET_PACKET_DESERIALIZE_ERROR},
      {"length beyond the body",
       [](const VUDiskHeader& h) {
         std::string packet = ReplyPacket(h.sequence, h.command, 0, 0);
         packet[47] = static_cast<char>(packet[47] + 1);  // announces one byte more than it has
         return HttpWrap(packet);
       },
       NET_PACKET_DESERIALIZE_ERROR},
  };
  // Each case gets its own server on a new port, so it runs on a fresh connection and an earlier
  // faulty reply cannot affect it.
  for (const Case& c : cases) {
    ScriptedServer server([&](ScriptedPeer& peer, int) {
      Request request;
      while (ReadRequest(peer, &request)) peer.Write(c.reply(request.header));
    });
    EXPECT_EQ(c.expected, Exchange(Command(server.port()))) << c.name;
  }
}

TEST_F(ConnectionMgrTest, SilentServerTimesOutAfterTheResends) {
  Start(/*timeout_ms=*/400, /*resend_limit=*/2);
  std::atomic<int> requests{0};
  std::atomic<bool> closed{false};
  {
    ScriptedServer server([&](ScriptedPeer& peer, int) {
      Request request;
      while (ReadRequest(peer, &request)) ++requests;
      closed = true;
    });
    // With a 400 ms timeout and two resends, the result only arrives after three expiries of
    // silence.
    EXPECT_EQ(NET_SERVER_TIMEOUT, Exchange(Command(server.port())));
    // The server's read loop ends only once the client closes the socket after the timeout.
    EXPECT_TRUE(WaitFor([&] { return closed.load(); }));
  }
  // The request went out once and was re-sent at every expiry but the last.
  EXPECT_EQ(3, requests.load());
}

TEST_F(ConnectionMgrTest, CloseMidExchangeThenAFreshSocket) {
  Start();
  ScriptedServer server([&](ScriptedPeer& peer, int index) {
    if (index == 0) {
      Request request;
      if (ReadRequest(peer, &request))
        peer.Write(HttpWrap(ReplyPacket(request.header.sequence, request.header.command, 0, 0)).substr(0, 70));
      return;  // closes mid-reply
    }
    ServeAll(peer, index);
  });
  // The closed connection is not reused; the second command's success on a second accepted peer
  // shows a new socket was opened.
  EXPECT_EQ(NET_SERVER_CLOSE, Exchange(Command(server.port())));
  EXPECT_EQ(NET_OK, Exchange(Command(server.port())));
  EXPECT_EQ(2, server.accepted());
}

TEST_F(ConnectionMgrTest, KeptAliveSocketClosedByTheServerIsReplacedForTheNextCommand) {
  Start();
  std::atomic<bool> first_closed{false};
  ScriptedServer server([&](ScriptedPeer& peer, int index) {
    if (index == 0) {
      Request request;
      if (ReadRequest(peer, &request))
        peer.Write(HttpWrap(ReplyPacket(request.header.sequence, request.header.command, 0, 0)));
      peer.Close();  // the server ends the idle kept-alive connection
      first_closed = true;
      return;
    }
    ServeAll(peer, index);
  });
  EXPECT_EQ(NET_OK, Exchange(Command(server.port())));
  // Once the engine has seen the close (its event may still be queued), the next command goes
  // out on a fresh socket.
  ASSERT_TRUE(WaitFor([&] { return first_closed.load() && manager_->SocketCount() == 0; }));
  EXPECT_EQ(NET_OK, Exchange(Command(server.port())));
  EXPECT_EQ(2, server.accepted());
}

TEST_F(ConnectionMgrTest, UnresolvedHostOpensNoSocketAndTimesOut) {
  Start(/*timeout_ms=*/100, /*resend_limit=*/1);
  // None of these addresses yields a connectable peer. Each exchange ends only by timing out, and
  // the socket count shows nothing was opened.
  for (const wchar_t* url : {L"no-such-host:80", L"255.255.255.255:80", L"0.0.0.0:80"}) {
    auto protocol = Command(80);
    protocol->SetUrl(url);
    EXPECT_EQ(NET_SERVER_TIMEOUT, Exchange(protocol)) << url;
    EXPECT_EQ(0u, manager_->SocketCount()) << url;
  }
}

TEST_F(ConnectionMgrTest, OversizedRequestIsASerializeError) {
  Start();
  ScriptedServer server(ServeAll);
  auto protocol = Command(server.port());
  const std::vector<uint8_t> big(20000, 1);
  // A 20000-byte buffer in field 20 makes serialization fail, so the result arrives without any
  // network exchange.
  protocol->request_body().SetBuffer(20, big.data(), static_cast<uint32_t>(big.size()));
  EXPECT_EQ(NET_PACKET_SERIALIZE_ERROR, Exchange(protocol));
}

TEST_F(ConnectionMgrTest, FiftyBusyConnectionsLeaveNoneForTheNextAndStopCompletesThem) {
  Start(/*timeout_ms=*/60000);
  // The server never replies, so every connection stays busy until the client closes it.
  ScriptedServer server([](ScriptedPeer& peer, int) { peer.WaitForClose(60000); });
  std::vector<std::shared_ptr<TestWaiter>> waiters;
  for (size_t i = 0; i < CConnectionMgr::kMaxConnections; ++i) waiters.push_back(Submit(Command(server.port())));
  EXPECT_EQ(CConnectionMgr::kMaxConnections, manager_->ConnectionCount());
  auto refused = Submit(Command(server.port()));
  // A zero wait proves the refusal completed inside Submit, because the pool already holds 50 busy
  // connections.
  EXPECT_EQ(NET_CONN_INVALID_ERROR, refused->Result(1, 0));
  // Port 1 is a different endpoint, yet no connection is given because none of the 50 is idle and
  // so none can be evicted.
  EXPECT_FALSE(manager_->GetConnection("127.0.0.1", 1));
  for (auto& waiter : waiters) EXPECT_EQ(0u, waiter->count());

  manager_->Stop();
  // Stop completes every open exchange before returning, so zero-wait reads succeed.
  for (auto& waiter : waiters) EXPECT_EQ(NET_USER_CLOSED, waiter->Result(1, 0));
  // After Stop, running_ is false and Submit completes at once.
  EXPECT_EQ(NET_CONN_INVALID_ERROR, Exchange(Command(server.port())));
}

TEST_F(ConnectionMgrTest, IdleDuplicatesArePrunedAndClosed) {
  Start();
  std::atomic<int> arrived{0};
  std::atomic<int> closes{0};
  ScriptedServer server([&](ScriptedPeer& peer, int) {
    Request request;
    if (!ReadRequest(peer, &request)) return;
    ++arrived;
    // Hold every reply until all three requests are in, so three connections are needed.
    WaitFor([&] { return arrived.load() == 3; });
    peer.Write(HttpWrap(ReplyPacket(request.header.sequence, request.header.command, 0, 0)));
    if (peer.WaitForClose(lumo_test::kDefaultWaitMs)) ++closes;
  });
  auto a = Submit(Command(server.port()));
  auto b = Submit(Command(server.port()));
  auto c = Submit(Command(server.port()));
  EXPECT_EQ(NET_OK, a->Result());
  EXPECT_EQ(NET_OK, b->Result());
  EXPECT_EQ(NET_OK, c->Result());
  EXPECT_EQ(3u, manager_->ConnectionCount());
  // Asking for the endpoint keeps the first free connection and drops the other two idle ones. The
  // count falls to 1, and the server sees two closes.
  EXPECT_TRUE(manager_->GetConnection("127.0.0.1", server.port()));
  EXPECT_EQ(1u, manager_->ConnectionCount());
  EXPECT_TRUE(WaitFor([&] { return closes.load() == 2; }));
}

TEST_F(ConnectionMgrTest, BusyConnectionRefusesASecondExchange) {
  Start(/*timeout_ms=*/60000);
  ScriptedServer server([](ScriptedPeer& peer, int) { peer.WaitForClose(60000); });
  auto connection = manager_->GetConnection("127.0.0.1", server.port());
  ASSERT_TRUE(connection);
  auto first = Command(server.port());
  auto second = Command(server.port());
  auto first_waiter = std::make_shared<TestWaiter>();
  auto second_waiter = std::make_shared<TestWaiter>();
  // Registering by hand mirrors what Submit does, so Send can be called directly on one
  // connection.
  first->set_sequence(context_->NextSequence());
  second->set_sequence(context_->NextSequence());
  context_->Register(first, first_waiter);
  context_->Register(second, second_waiter);
  EXPECT_TRUE(connection->Send(first));
  // A second exchange on a busy connection is refused, and its waiter is completed at once with
  // NET_CONN_INVALID_ERROR while the first stays open.
  EXPECT_FALSE(connection->Send(second));
  EXPECT_EQ(NET_CONN_INVALID_ERROR, second_waiter->Result(1, 0));
  EXPECT_EQ(0u, first_waiter->count());
  EXPECT_TRUE(connection->IsBusyFor(second.get()));
  EXPECT_FALSE(connection->IsBusyFor(first.get()));
}

TEST_F(ConnectionMgrTest, HeartbeatKeepsItsConnectionForPushesAndTheFinalCloseIt) {
  Start();
  std::atomic<bool> heartbeat_closed{false};
  ScriptedServer server([&](ScriptedPeer& peer, int index) {
    Request request;
    if (!ReadRequest(peer, &request)) return;
    if (request.header.command != CProtocol::kCmdHeartbeat) {
      peer.Write(HttpWrap(ReplyPacket(request.header.sequence, request.header.command, 0, 0)));
      ServeAll(peer, index);
      return;
    }
    // Heartbeat replies need not echo the sequence; a push follows on the same connection.
    peer.Write(HttpWrap(ReplyPacket(0, 173, 0, 0)));
    Sleep(20);
    peer.Write(HttpWrap(ReplyPacket(0, 174, 0, 0)));
    while (ReadRequest(peer, &request)) peer.Write(HttpWrap(ReplyPacket(0, 173, 0, 0)));
    heartbeat_closed = true;
  });
  auto heartbeat = Command(server.port(), CProtocol::kCmdHeartbeat);
  heartbeat->set_flags(CProtocol::kHeartbeatFlag);
  auto waiter = Submit(heartbeat);
  EXPECT_EQ(NET_OK, waiter->Result(1));
  EXPECT_EQ(NET_OK, waiter->Result(2));  // the push
  EXPECT_EQ(174, heartbeat->reply_header().command);

  // A command to the same endpoint does not land on the heartbeat's connection.
  EXPECT_EQ(NET_OK, Exchange(Command(server.port())));
  // Two accepted peers show that the command opened its own connection instead of using the
  // heartbeat's.
  EXPECT_EQ(2, server.accepted());

  // The next heartbeat goes out on the heartbeat's own connection.
  manager_->Submit(heartbeat, waiter);
  EXPECT_EQ(NET_OK, waiter->Result(3));
  EXPECT_EQ(2, server.accepted());

  heartbeat->set_flags(CProtocol::kFinalHeartbeatFlag);
  auto final_waiter = Submit(heartbeat);
  // The final heartbeat ends with NET_USER_CLOSED. The server loop exiting shows the heartbeat
  // connection was closed, and no new peer was accepted.
  EXPECT_EQ(NET_USER_CLOSED, final_waiter->Result());
  EXPECT_TRUE(WaitFor([&] { return heartbeat_closed.load(); }));
  EXPECT_EQ(2, server.accepted());
}


// Commands and heartbeats to one endpoint. The server holds each command's reply until the test
// lets it go, answers every heartbeat, and counts the connections the client closes by what
// they carried.
class SharedEndpointTest : public ConnectionMgrTest {
 protected:
  SharedEndpointTest()
      : server_([this](ScriptedPeer& peer, int) {
          Request request;
          bool heartbeat = false;
          bool command = false;
          // The 30-second read wait keeps a peer alive through a whole test.
          while (ReadRequest(peer, &request, 30000)) {
            if (request.header.command == CProtocol::kCmdHeartbeat) {
              heartbeat = true;
              peer.Write(HttpWrap(ReplyPacket(0, CProtocol::kCmdHeartbeat, 0, 0)));
              continue;
            }
            command = true;
            // held is the command's 1-based arrival number; its reply is written only once
            // released_ reaches it.
            const int held = ++commands_;
            WaitFor([&] { return released_.load() >= held; }, 30000);
            peer.Write(HttpWrap(ReplyPacket(request.header.sequence, request.header.command, 0, 0)));
          }
          // These counters grow when the client closes a connection, split by whether it carried
          // commands, heartbeats or both.
          if (command) ++command_closes_;
          if (heartbeat) ++heartbeat_closes_;
        }) {}
  // A test that stopped early leaves no reply held.
  ~SharedEndpointTest() override { released_ = 1 << 30; }

  std::shared_ptr<CProtocol> Heartbeat() {
    auto heartbeat = Command(server_.port(), CProtocol::kCmdHeartbeat);
    heartbeat->set_flags(CProtocol::kHeartbeatFlag);
    return heartbeat;
  }

  std::atomic<int> commands_{0};
  std::atomic<int> released_{0};
  std::atomic<int> heartbeat_closes_{0};
  std::atomic<int> command_closes_{0};
  ScriptedServer server_;
};

TEST_F(SharedEndpointTest, FinalHeartbeatClosesOnlyTheHeartbeatsConnection) {
  Start();
  const int kCycles = 20;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    // A command in flight while the heartbeat starts puts the idle command connection ahead of
    // the heartbeat's in the pool.
    auto command = Submit(Command(server_.port()));
    auto heartbeat = Heartbeat();
    auto beats = Submit(heartbeat);
    ASSERT_EQ(NET_OK, beats->Result(1));
    // Setting released_ to the cycle number frees exactly this cycle's held command reply.
    released_ = cycle;
    ASSERT_EQ(NET_OK, command->Result());

    // The next beat goes out on the heartbeat's own connection, not the idle one ahead of it.
    manager_->Submit(heartbeat, beats);
    ASSERT_EQ(NET_OK, beats->Result(2));
    // One command connection plus one heartbeat connection per cycle: cycle 1 expects 2 accepted
    // peers, and cycle 20 expects 21.
    EXPECT_EQ(cycle + 1, server_.accepted());

    heartbeat->set_flags(CProtocol::kFinalHeartbeatFlag);
    EXPECT_EQ(NET_USER_CLOSED, Submit(heartbeat)->Result());
    ASSERT_TRUE(WaitFor([&] { return heartbeat_closes_.load() == cycle; }));
    // No command connection is ever closed, so the final heartbeat did not close the idle command
    // connection ahead of it in the pool.
    EXPECT_EQ(0, command_closes_.load());
    // Only the command connection's socket is left open; the pool does not grow.
    EXPECT_EQ(1u, manager_->SocketCount());
    EXPECT_LE(manager_->ConnectionCount(), 2u);
  }
  // Every command went out on the one kept-alive command socket.
  EXPECT_EQ(kCycles + 1, server_.accepted());
  EXPECT_EQ(0u, context_->WaiterCount());
}

TEST_F(SharedEndpointTest, FinalHeartbeatWithoutAConnectionClosesNothing) {
  Start();
  released_ = 1;
  // released_ is already 1, so this first command is answered at once.
  EXPECT_EQ(NET_OK, Exchange(Command(server_.port())));
  ASSERT_EQ(1u, manager_->SocketCount());
  const size_t connections = manager_->ConnectionCount();

  // A heartbeat whose connection is already gone (never sent here) ends at once.
  auto heartbeat = Heartbeat();
  heartbeat->set_flags(CProtocol::kFinalHeartbeatFlag);
  // The heartbeat was never sent, so no connection carries it: it completes with NET_USER_CLOSED
  // and opens and closes nothing.
  EXPECT_EQ(NET_USER_CLOSED, Exchange(heartbeat));
  EXPECT_EQ(1u, manager_->SocketCount());
  EXPECT_EQ(0, command_closes_.load());
  EXPECT_EQ(connections, manager_->ConnectionCount());

  released_ = 2;
  EXPECT_EQ(NET_OK, Exchange(Command(server_.port())));
  // A single accepted peer shows both commands used the kept-alive command socket, untouched by
  // the final heartbeat.
  EXPECT_EQ(1, server_.accepted());
  EXPECT_EQ(0u, context_->WaiterCount());
}

}  // namespace
}  // namespace DiskNetWork

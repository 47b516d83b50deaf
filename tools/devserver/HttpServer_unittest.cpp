#include "tools/devserver/HttpServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "tools/devserver/ProtocolTestClient.h"

namespace devserver {
namespace {

// Answers "/echo" with the request's method, target and body; "/silent" with nothing;
// "/cut" with half a reply and a close; "/keep" like "/echo", keeping the connection for pushes;
// "/throw" by running out of memory; "/large" with LargeBody(). Bodies above 16 bytes are
// refused, but for "/big" (up to an upload piece's size), answered with the body's size and its
// distinct bytes in order.
class EchoHandler : public IHttpHandler {
 public:
  // More than the sockets of a connection hold at once (a few megabytes on loopback).
  static std::string LargeBody() {
    std::string body(16 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
    return body;
  }
  static std::string DistinctBytes(const std::string& bytes) {
    std::string seen;
    for (char c : bytes) {
      if (seen.find(c) == std::string::npos) seen += c;
    }
    return seen;
  }

  uint64_t MaxBody(const HttpRequest& head) override { return head.path == "/big" ? kMaxChunkBody : 16; }
  HttpReply Handle(const HttpRequest& request, const std::shared_ptr<HttpConnection>& connection) override {
    HttpReply reply;
    if (request.path == "/throw") throw std::bad_alloc();
    if (request.path == "/keep") connection->KeepOpenWhileIdle();
    if (request.path == "/silent") {
      reply.action = HttpReply::Action::kSilence;
      return reply;
    }
    HttpResponse r;
    r.body = request.method + "|" + request.target + "|" + request.body;
    if (request.path == "/big") r.body = std::to_string(request.body.size()) + " " + DistinctBytes(request.body);
    if (request.path == "/large") r.body = LargeBody();
    reply.bytes = SerializeResponse(r, true);
    if (request.path == "/cut") {
      reply.action = HttpReply::Action::kPartialThenClose;
      reply.bytes.resize(reply.bytes.size() - 3);
    }
    return reply;
  }
};

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.Start("127.0.0.1", 0, &handler_, &error)) << error;
    client_.reset(new ProtocolTestClient(server_.port(), 1, ""));
    client_->timeout_ms = 3000;
  }
  void TearDown() override {
    client_.reset();
    server_.Stop();
  }
  EchoHandler handler_;
  HttpServer server_;
  std::unique_ptr<ProtocolTestClient> client_;
};

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrderOnOneConnection) {
  ASSERT_TRUE(client_->SendRaw(
      "POST /echo?a=1 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"
      "POST /Request to HeartbeatServer?x=2 HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
  ProtocolReply first = client_->Receive();
  ProtocolReply second = client_->Receive();
  EXPECT_EQ("POST|/echo?a=1|abc", first.raw);
  EXPECT_EQ("POST|/Request to HeartbeatServer?x=2|", second.raw);
}

// A reply larger than the connection's sockets hold goes out in pieces as the peer takes them
// (the server's socket does not block: it waits until there is room), whole and in order with
// the reply after it.
TEST_F(HttpServerTest, AReplyLargerThanTheSocketsHoldArrivesWhole) {
  ASSERT_TRUE(client_->SendRaw("GET /large HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\n\r\n"));
  ProtocolReply large = client_->Receive();
  ASSERT_TRUE(large.received);
  EXPECT_TRUE(large.raw == EchoHandler::LargeBody()) << large.raw.size() << " bytes";
  EXPECT_EQ("GET|/echo|", client_->Receive().raw);
}

// Large bodies go into storage an earlier request gave back: each request sees its own bytes,
// never the tail of a longer one before it, whether its body came with the head or after it.
TEST_F(HttpServerTest, PipelinedLargeBodiesArriveWhole) {
  const std::string bodies[] = {std::string(300 * 1024, 'a'), std::string(100 * 1024, 'b'), "c",
                                std::string(kMaxChunkBody, 'e'), std::string(70 * 1024, 'f')};
  std::string requests;
  for (const std::string& body : bodies) {
    requests += "POST /big HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  ASSERT_TRUE(client_->SendRaw(requests));
  for (const std::string& body : bodies) {
    const ProtocolReply reply = client_->Receive();
    ASSERT_TRUE(reply.received) << body.size();
    EXPECT_EQ(200, reply.http_status);
    EXPECT_EQ(std::to_string(body.size()) + " " + body[0], reply.raw);
  }
}

TEST_F(HttpServerTest, ConnectionEndings) {
  struct Case {
    const char* what;
    std::string request;
    int status;        // 0: no reply
    bool closes;
  };
  const Case cases[] = {
      {"keep-alive", "GET /echo HTTP/1.1\r\n\r\n", 200, false},
      {"close asked", "GET /echo HTTP/1.1\r\nConnection: close\r\n\r\n", 200, true},
      {"body above the limit", "POST /echo HTTP/1.1\r\nContent-Length: 17\r\n\r\n", 413, true},
      {"malformed", "GET /echo HTTP/9\r\n\r\n", 400, true},
      {"head too large", "GET /echo HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'x') + "\r\n\r\n", 431, true},
      {"cut reply", "GET /cut HTTP/1.1\r\n\r\n", 0, true},
  };
  for (const Case& c : cases) {
    ProtocolTestClient client(server_.port(), 1, "");
    client.timeout_ms = 3000;
    ASSERT_TRUE(client.SendRaw(c.request)) << c.what;
    ProtocolReply reply = client.Receive();
    EXPECT_EQ(c.status, reply.received ? reply.http_status : 0) << c.what;
    if (c.closes) {
      EXPECT_TRUE(client.PeerClosed()) << c.what;
    } else {
      ASSERT_TRUE(client.SendRaw("GET /echo HTTP/1.1\r\n\r\n")) << c.what;
      EXPECT_EQ(200, client.Receive().http_status) << c.what;
    }
  }
}

TEST_F(HttpServerTest, SilenceKeepsTheConnectionAndStopEndsIt) {
  ASSERT_TRUE(client_->SendRaw("GET /silent HTTP/1.1\r\n\r\n"));
  client_->timeout_ms = 300;
  EXPECT_FALSE(client_->Receive().received);
  // Stop does not wait for the silent connection's peer.
  server_.Stop();
  client_->timeout_ms = 3000;
  EXPECT_TRUE(client_->PeerClosed());
}

// A server with small limits, and raw clients for it.
class HttpServerLimitsTest : public ::testing::Test {
 protected:
  void Start(const HttpServerLimits& limits) {
    std::string error;
    ASSERT_TRUE(server_.Start("127.0.0.1", 0, &handler_, &error, limits)) << error;
  }
  void TearDown() override { server_.Stop(); }
  std::unique_ptr<ProtocolTestClient> Client(unsigned timeout_ms = 3000) {
    std::unique_ptr<ProtocolTestClient> client(new ProtocolTestClient(server_.port(), 1, ""));
    client->timeout_ms = timeout_ms;
    return client;
  }
  // One whole request on a new connection; its status, 0 when none came.
  int Request(const std::string& raw = "GET /echo HTTP/1.1\r\n\r\n") {
    std::unique_ptr<ProtocolTestClient> client = Client();
    if (!client->SendRaw(raw)) return 0;
    ProtocolReply reply = client->Receive();
    return reply.received ? reply.http_status : 0;
  }
  // Waits (bounded) until `done` holds.
  static bool WaitUntil(const std::function<bool()>& done, DWORD ms = 5000) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > ms) return false;
      Sleep(1);
    }
    return true;
  }
  EchoHandler handler_;
  HttpServer server_;
};

// Peers that send half a request hold their slots only until the request time-out; a peer
// that stalls in the middle of a body is dropped the same way.
TEST_F(HttpServerLimitsTest, UnfinishedRequestsAreDroppedAfterTheRequestTimeOut) {
  HttpServerLimits limits;
  limits.max_connections = 3;
  limits.request_timeout_ms = 2000;
  Start(limits);
  std::vector<std::unique_ptr<ProtocolTestClient>> stalled;
  const std::string halves[] = {"GET /echo HTT", "POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
                                "GET /echo HTTP/1.1\r\nHost: x\r\n"};
  for (const std::string& half : halves) {
    stalled.push_back(Client(6000));
    ASSERT_TRUE(stalled.back()->SendRaw(half));
  }
  ASSERT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 3 && server_.IdleConnectionCount() == 0; }));
  // Every slot is taken by a request under way: the newcomer is turned away at once (it sends
  // nothing, so the refusal cannot be lost to a reset).
  std::unique_ptr<ProtocolTestClient> newcomer = Client();
  ASSERT_TRUE(newcomer->SendRaw(""));
  EXPECT_EQ(503, newcomer->Receive().http_status);
  for (auto& client : stalled) EXPECT_TRUE(client->PeerClosed());
  stalled.clear();
  ASSERT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 0; }));
  EXPECT_EQ(200, Request());
}

// A kept-alive connection with no request under way closes after the idle time-out, and gives
// its slot to a newcomer when every slot is taken; one kept for pushes does neither.
TEST_F(HttpServerLimitsTest, IdleConnectionsCloseOrGiveTheirSlotButPushConnectionsStay) {
  HttpServerLimits limits;
  limits.max_connections = 2;
  limits.idle_timeout_ms = 500;
  Start(limits);
  std::unique_ptr<ProtocolTestClient> kept = Client(3000), idle = Client(3000);
  ASSERT_TRUE(kept->SendRaw("GET /keep HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(200, kept->Receive().http_status);
  kept->timeout_ms = 300;  // only the wait for a close below is short; a busy machine answers late
  ASSERT_TRUE(idle->SendRaw("GET /echo HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(200, idle->Receive().http_status);
  ASSERT_TRUE(WaitUntil([&] { return server_.IdleConnectionCount() == 2; }));
  // Both slots taken: the idle connection makes room, the kept one does not.
  EXPECT_EQ(200, Request());
  EXPECT_TRUE(idle->PeerClosed());
  EXPECT_FALSE(kept->PeerClosed());  // quiet for 300 ms, still open

  std::unique_ptr<ProtocolTestClient> quiet = Client(3000);
  ASSERT_TRUE(quiet->SendRaw("GET /echo HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(200, quiet->Receive().http_status);
  EXPECT_TRUE(quiet->PeerClosed());  // the idle time-out (500 ms) came within the 3 s waited
  kept->timeout_ms = 3000;
  ASSERT_TRUE(kept->SendRaw("GET /echo HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(200, kept->Receive().http_status);
}

// More connections than workers are all served: a connection quiet for a moment gives its
// worker back and is served again when it speaks, a kept one too; a worker held by a request
// under way does not stop the others.
TEST_F(HttpServerLimitsTest, QuietConnectionsHoldNoWorker) {
  HttpServerLimits limits;
  limits.workers = 2;
  limits.linger_ms = 50;
  Start(limits);
  std::unique_ptr<ProtocolTestClient> stalled = Client(6000);
  ASSERT_TRUE(stalled->SendRaw("POST /echo HTTP/1.1\r\nContent-Length: 4\r\n\r\nab"));
  std::vector<std::unique_ptr<ProtocolTestClient>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(Client());
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < clients.size(); ++i) {
      const std::string target = i == 0 ? "/keep" : "/echo";
      ASSERT_TRUE(clients[i]->SendRaw("GET " + target + " HTTP/1.1\r\n\r\n")) << i;
      EXPECT_EQ("GET|" + target + "|", clients[i]->Receive().raw) << "round " << round << ", client " << i;
    }
  }
  ASSERT_TRUE(stalled->SendRaw("cd"));
  EXPECT_EQ("POST|/echo|abcd", stalled->Receive().raw);
  EXPECT_EQ(6u, server_.ConnectionCount());
}

// Bodies held at once stay within the budget: past it a request is refused, and the room
// comes back when a body has been handled.
TEST_F(HttpServerLimitsTest, BodiesHeldAtOnceStayWithinTheBudget) {
  HttpServerLimits limits;
  limits.body_budget = 20;
  Start(limits);
  std::unique_ptr<ProtocolTestClient> first = Client();
  ASSERT_TRUE(first->SendRaw("POST /echo HTTP/1.1\r\nContent-Length: 16\r\n\r\n0123"));
  ASSERT_TRUE(WaitUntil([&] { return server_.BodyBytesHeld() == 16; }));
  EXPECT_EQ(503, Request("POST /echo HTTP/1.1\r\nContent-Length: 16\r\n\r\n0123456789abcdef"));
  ASSERT_TRUE(first->SendRaw("456789abcdef"));
  EXPECT_EQ("POST|/echo|0123456789abcdef", first->Receive().raw);
  EXPECT_EQ(200, Request("POST /echo HTTP/1.1\r\nContent-Length: 16\r\n\r\n0123456789abcdef"));
}

// A connection that fails (out of memory here) ends alone; the server goes on.
TEST_F(HttpServerLimitsTest, AFailingConnectionEndsAloneAndTheServerGoesOn) {
  Start(HttpServerLimits());
  std::unique_ptr<ProtocolTestClient> failing = Client();
  ASSERT_TRUE(failing->SendRaw("GET /throw HTTP/1.1\r\n\r\n"));
  EXPECT_TRUE(failing->PeerClosed());
  EXPECT_EQ(200, Request());
}

}  // namespace
}  // namespace devserver

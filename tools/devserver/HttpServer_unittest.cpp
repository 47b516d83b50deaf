#include "tools/devserver/HttpServer.h"

#include <gtest/gtest.h>

#include "tools/devserver/ProtocolTestClient.h"

namespace devserver {
namespace {

// Answers "/echo" with the request's method, target and body; "/silent" with nothing;
// "/cut" with half a reply and a close. Bodies above 16 bytes are refused.
class EchoHandler : public IHttpHandler {
 public:
  uint64_t MaxBody(const HttpRequest&) override { return 16; }
  HttpReply Handle(const HttpRequest& request, const std::shared_ptr<HttpConnection>&) override {
    HttpReply reply;
    if (request.path == "/silent") {
      reply.action = HttpReply::Action::kSilence;
      return reply;
    }
    HttpResponse r;
    r.body = request.method + "|" + request.target + "|" + request.body;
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

}  // namespace
}  // namespace devserver

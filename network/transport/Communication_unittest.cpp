#include "network/transport/Communication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "network/testing/ScriptedServer.h"
#include "network/testing/TestPacket.h"

namespace DiskNetWork {
namespace {

using lumo_test::FramedTestPacket;
using lumo_test::ScriptedPeer;
using lumo_test::ScriptedServer;
using lumo_test::TestPacket;
using Event = MsgObjImp<TestPacket>;

class CommunicationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.Start()); }

  // The next event; kind 0 when none came in time.
  Event Next(int wait_ms = lumo_test::kDefaultWaitMs) {
    Event event;
    if (!engine_.TakeEvent(&event, std::chrono::milliseconds(wait_ms))) event.kind = 0;
    return event;
  }

  static EndPoint To(uint16_t port_n, uint32_t kind) {
    EndPoint endpoint;
    endpoint.kind = kind;
    endpoint.address = ScriptedServer::loopback_n();
    endpoint.port = port_n;
    return endpoint;
  }

  bool SendText(uint32_t handle, const std::string& text) {
    return engine_.Send(handle, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  CCommunication<TestPacket> engine_;
};

std::string HttpReplyWith(const std::string& body, const char* status = "200 OK") {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(CommunicationKindTest, ProxyKindsWithoutAProxyFallBack) {
  struct Case {
    uint32_t kind;
    uint32_t proxy;
    int expected;
  } cases[] = {
      {4, 0, 1}, {5, 0xFFFFFFFFu, 1}, {6, 0, 1}, {7, 0, 2}, {8, 0xFFFFFFFFu, 2}, {9, 0, 2}, {10, 0, 0},
      {4, 0x0100007F, 4}, {10, 0x0100007F, 10}, {0, 0, 0}, {3, 0, 3}, {11, 0x0100007F, -1}, {100, 0, -1},
  };
  for (const Case& c : cases) {
    EndPoint endpoint;
    endpoint.kind = c.kind;
    endpoint.proxy_address = c.proxy;
    EXPECT_EQ(c.expected, CCommunicationBase::EffectiveKind(endpoint)) << c.kind << " " << c.proxy;
  }
}

TEST_F(CommunicationTest, UnknownKindOpensNothing) {
  EndPoint endpoint = To(1, 11);
  EXPECT_EQ(0u, engine_.Open(endpoint));
  EXPECT_EQ(0u, engine_.HandlerCount());
}

TEST_F(CommunicationTest, HttpReplyInOneByteChunksIsOneEvent) {
  const std::string packet = FramedTestPacket("payload");
  std::atomic<bool> got_request{false};
  ScriptedServer server([&](ScriptedPeer& peer, int) {
    std::string request;
    if (!peer.ReadUntil("\r\n\r\n", &request)) return;
    got_request = request == "GET / HTTP/1.1\r\n\r\n";
    peer.WriteChunked(HttpReplyWith(packet), 1, 1);
    peer.WaitForClose();
  });
  const uint32_t handle = engine_.Open(To(server.port_n(), kHandlerHttpClient));
  ASSERT_NE(0u, handle);
  // Sent before the connect completes: held and delivered once connected.
  ASSERT_TRUE(SendText(handle, "GET / HTTP/1.1\r\n\r\n"));
  Event connected = Next();
  EXPECT_EQ(Event::kConnected, connected.kind);
  EXPECT_EQ(handle, connected.handle);
  Event reply = Next();
  ASSERT_EQ(Event::kReply, reply.kind);
  EXPECT_EQ(handle, reply.handle);
  EXPECT_EQ(200u, reply.reply.status);
  ASSERT_TRUE(reply.packet);
  EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.end()), reply.packet->bytes);
  EXPECT_TRUE(got_request);
  engine_.Close(handle);
}

TEST_F(CommunicationTest, PipelinedRepliesNoBodyAndNotFoundAreFramedOneByOne) {
  ScriptedServer server([&](ScriptedPeer& peer, int) {
    peer.Write(HttpReplyWith(FramedTestPacket("one")) + HttpReplyWith("", "404 Not Found") +
               "HTTP/1.1 200 OK\r\ncontent-LENGTH: 0\r\n\r\n" + HttpReplyWith(FramedTestPacket("two")));
    peer.WaitForClose();
  });
  const uint32_t handle = engine_.Open(To(server.port_n(), kHandlerHttpClient));
  ASSERT_NE(0u, handle);
  EXPECT_EQ(Event::kConnected, Next().kind);
  Event first = Next(), second = Next(), third = Next(), fourth = Next();
  ASSERT_EQ(Event::kReply, first.kind);
  ASSERT_TRUE(first.packet);
  EXPECT_EQ(7u, first.packet->bytes.size());
  EXPECT_TRUE(first.reply.body.empty());  // the bytes moved into the packet: held once
  ASSERT_EQ(Event::kReply, second.kind);
  EXPECT_EQ(404u, second.reply.status);
  EXPECT_FALSE(second.packet);
  ASSERT_EQ(Event::kReply, third.kind);
  EXPECT_EQ(200u, third.reply.status);
  EXPECT_EQ(0u, third.reply.content_length);
  EXPECT_FALSE(third.reply.HasBody());
  EXPECT_FALSE(third.packet);
  ASSERT_EQ(Event::kReply, fourth.kind);
  ASSERT_TRUE(fourth.packet);
  EXPECT_EQ(7u, fourth.packet->bytes.size());
}

TEST_F(CommunicationTest, BodyThatIsNotAPacketHasNoPacket) {
  ScriptedServer server([&](ScriptedPeer& peer, int) {
    peer.Write(HttpReplyWith("xy"));
    peer.WaitForClose();
  });
  ASSERT_NE(0u, engine_.Open(To(server.port_n(), kHandlerHttpClient)));
  EXPECT_EQ(Event::kConnected, Next().kind);
  Event reply = Next();
  ASSERT_EQ(Event::kReply, reply.kind);
  EXPECT_EQ(2u, reply.reply.content_length);
  EXPECT_TRUE(reply.reply.HasBody());
  EXPECT_FALSE(reply.packet);
}

TEST_F(CommunicationTest, OversizedRepliesAndPeerClosesEndTheConnection) {
  const std::string replies[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 52428801\r\n\r\n",
      "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a') + "\r\n\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",  // then the server closes mid-body
  };
  for (const std::string& wire : replies) {
    ScriptedServer server([&](ScriptedPeer& peer, int) {
      peer.Write(wire);
      peer.Close();
    });
    const uint32_t handle = engine_.Open(To(server.port_n(), kHandlerHttpClient));
    ASSERT_NE(0u, handle);
    EXPECT_EQ(Event::kConnected, Next().kind);
    Event closed = Next();
    EXPECT_EQ(Event::kClosed, closed.kind) << wire.substr(0, 40);
    EXPECT_EQ(handle, closed.handle);
  }
}

TEST_F(CommunicationTest, RefusedConnectReportsClosed) {
  const uint32_t handle = engine_.Open(To(htons(lumo_test::UnusedPort()), kHandlerHttpClient));
  ASSERT_NE(0u, handle);
  Event event = Next();
  EXPECT_EQ(Event::kClosed, event.kind);
  EXPECT_EQ(handle, event.handle);
}

TEST_F(CommunicationTest, ClosedHandleGetsNoEventsAndRefusesSends) {
  std::atomic<bool> client_closed{false};
  ScriptedServer server([&](ScriptedPeer& peer, int) {
    client_closed = peer.WaitForClose();
  });
  const uint32_t handle = engine_.Open(To(server.port_n(), kHandlerTcpClient));
  ASSERT_NE(0u, handle);
  EXPECT_EQ(Event::kConnected, Next().kind);
  engine_.Close(handle);
  EXPECT_FALSE(SendText(handle, "x"));
  EXPECT_EQ(0u, Next(200).kind);
  for (int i = 0; i < 250 && !client_closed; ++i) Sleep(20);
  EXPECT_TRUE(client_closed);
}

TEST_F(CommunicationTest, TcpClientSplitsPacketsAndDropsAnInvalidStream) {
  ScriptedServer server([&](ScriptedPeer& peer, int) {
    peer.WriteChunked(FramedTestPacket("a") + FramedTestPacket("bcd"), 3);
    peer.Write(std::string("\0\0\0\1", 4));  // a length below the minimum
    peer.WaitForClose();
  });
  const uint32_t handle = engine_.Open(To(server.port_n(), kHandlerTcpClient));
  ASSERT_NE(0u, handle);
  EXPECT_EQ(Event::kConnected, Next().kind);
  Event first = Next(), second = Next(), closed = Next();
  ASSERT_EQ(Event::kReply, first.kind);
  ASSERT_TRUE(first.packet);
  EXPECT_EQ(5u, first.packet->bytes.size());
  ASSERT_EQ(Event::kReply, second.kind);
  ASSERT_TRUE(second.packet);
  EXPECT_EQ(7u, second.packet->bytes.size());
  EXPECT_EQ(Event::kClosed, closed.kind);
}

TEST_F(CommunicationTest, ServerAcceptsAndExchangesPackets) {
  EndPoint listen = To(0, kHandlerTcpServer);
  listen.local_address = ScriptedServer::loopback_n();
  const uint32_t server = engine_.Open(listen);
  ASSERT_NE(0u, server);
  const uint16_t port = engine_.LocalPort(server);
  ASSERT_NE(0, port);

  const uint32_t client = engine_.Open(To(htons(port), kHandlerTcpClient));
  ASSERT_NE(0u, client);
  uint32_t accepted = 0;
  int connected = 0;
  for (int i = 0; i < 2; ++i) {
    Event event = Next();
    ASSERT_EQ(Event::kConnected, event.kind);
    ++connected;
    if (event.handle != client) accepted = event.handle;
  }
  ASSERT_NE(0u, accepted);
  EXPECT_NE(server, accepted);
  ASSERT_TRUE(SendText(client, FramedTestPacket("ping")));
  Event at_server = Next();
  ASSERT_EQ(Event::kReply, at_server.kind);
  EXPECT_EQ(accepted, at_server.handle);
  ASSERT_TRUE(SendText(accepted, FramedTestPacket("pong!")));
  Event at_client = Next();
  ASSERT_EQ(Event::kReply, at_client.kind);
  EXPECT_EQ(client, at_client.handle);
  ASSERT_TRUE(at_client.packet);
  EXPECT_EQ(9u, at_client.packet->bytes.size());
  engine_.Close(accepted);
  Event closed = Next();
  EXPECT_EQ(Event::kClosed, closed.kind);
  EXPECT_EQ(client, closed.handle);
}

TEST_F(CommunicationTest, MoreSocketsThanOnePassWatchesAreAllServed) {
  EndPoint listen = To(0, kHandlerTcpServer);
  listen.local_address = ScriptedServer::loopback_n();
  const uint32_t server = engine_.Open(listen);
  ASSERT_NE(0u, server);
  const size_t kClients = CCommunicationBase::kMaxSocketsPerPass + 6;
  std::vector<uint32_t> clients;
  for (size_t i = 0; i < kClients; ++i) {
    clients.push_back(engine_.Open(To(htons(engine_.LocalPort(server)), kHandlerTcpClient)));
    ASSERT_NE(0u, clients.back());
  }
  // Every client and every accepted socket reports connected.
  for (size_t connected = 0; connected < 2 * kClients; ++connected) ASSERT_EQ(Event::kConnected, Next().kind);
  for (uint32_t client : clients) ASSERT_TRUE(SendText(client, FramedTestPacket("hi")));
  for (size_t received = 0; received < kClients; ++received) {
    Event event = Next();
    ASSERT_EQ(Event::kReply, event.kind) << received;
    ASSERT_TRUE(event.packet);
  }
}

TEST_F(CommunicationTest, UdpSendsAndReceivesWholeDatagrams) {
  EndPoint a = To(0, kHandlerUdp);
  a.local_address = ScriptedServer::loopback_n();
  const uint32_t first = engine_.Open(a);
  ASSERT_NE(0u, first);
  EndPoint b = To(htons(engine_.LocalPort(first)), kHandlerUdp);
  b.local_address = ScriptedServer::loopback_n();
  const uint32_t second = engine_.Open(b);
  ASSERT_NE(0u, second);
  ASSERT_TRUE(SendText(second, std::string("\0\0\0\3x", 5)));   // declares 3 bytes, carries 5: dropped
  ASSERT_TRUE(SendText(second, FramedTestPacket("datagram")));
  Event event = Next();
  ASSERT_EQ(Event::kReply, event.kind);
  EXPECT_EQ(first, event.handle);
  ASSERT_TRUE(event.packet);
  EXPECT_EQ(12u, event.packet->bytes.size());
}

}  // namespace
}  // namespace DiskNetWork

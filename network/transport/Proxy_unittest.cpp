/*
 * Runs CCommunication<TestPacket> against scripted proxies to check each proxy dialogue byte for
 * byte. The handler must send exactly the expected requests and accept replies that arrive one
 * byte at a time. It must report connected only once the tunnel is up and pass on data queued
 * before that. When the proxy refuses, it must close without connecting. Events are taken in order
 * through Next. One test checks the CONNECT text of CHttpProxy directly.
 */
#include <gtest/gtest.h>

#include <winsock2.h>

#include <mutex>
#include <string>

#include "network/transport/Communication.h"
#include "network/transport/HttpProxy.h"
#include "network/transport/Sock4Proxy.h"
#include "network/transport/Sock5Proxy.h"
#include "network/testing/ScriptedServer.h"
#include "network/testing/TestPacket.h"

namespace DiskNetWork {
namespace {

using lumo_test::FramedTestPacket;
using lumo_test::ScriptedPeer;
using lumo_test::ScriptedServer;
using lumo_test::TestPacket;
using Event = MsgObjImp<TestPacket>;

// The target the proxy is asked to reach: 10.1.2.3:8080 (never contacted).
const uint32_t kTargetAddress = htonl(0x0A010203);
const uint16_t kTargetPort = htons(8080);

// Spaced lowercase hex, so a failed comparison of binary dialogue shows readable bytes.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  // Takes two digits every three characters, so the input must be pairs separated by single
  // spaces; a trailing lone digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 3) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// A scripted proxy: each step reads `expect_hex.size()` bytes (checked afterwards) and answers
// `reply` in 1-byte pieces; then it plays the tunnel's far end with one HTTP reply.
struct Step {
  std::string expect;  // bytes the client must send
  std::string reply;   // bytes the proxy answers
};

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.Start()); }

  // Kind 0 marks a timeout and never equals an expected kind.
  Event Next(int wait_ms = lumo_test::kDefaultWaitMs) {
    Event event;
    if (!engine_.TakeEvent(&event, std::chrono::milliseconds(wait_ms))) event.kind = 0;
    return event;
  }

  // Points the handler at the scripted proxy on loopback; all addresses and ports are in network
  // order.
  EndPoint Through(const ScriptedServer& proxy, uint32_t kind, const std::string& user = "",
                   const std::string& password = "") {
    EndPoint endpoint;
    endpoint.kind = kind;
    endpoint.address = kTargetAddress;
    endpoint.port = kTargetPort;
    endpoint.proxy_address = ScriptedServer::loopback_n();
    endpoint.proxy_port = proxy.port_n();
    endpoint.proxy_user = user;
    endpoint.proxy_password = password;
    return endpoint;
  }

  // Runs the steps against a proxy of `kind`; true when the tunnel came up, the data sent before
  // it (held back) reached the far end, and an HTTP reply came back through it.
  void ExpectTunnel(uint32_t kind, const std::vector<Step>& steps, const std::string& user = "",
                    const std::string& password = "") {
    // The server thread fills `received` while the test thread reads it at the end.
    std::mutex mutex;
    std::vector<std::string> received;
    ScriptedServer proxy([&](ScriptedPeer& peer, int) {
      for (const Step& step : steps) {
        std::string got;
        // Reads exactly the expected length, so a missing byte blocks and an extra one spoils the
        // next step. Content is compared only at the end.
        peer.ReadExactly(step.expect.size(), &got);
        {
          std::lock_guard<std::mutex> guard(mutex);
          received.push_back(got);
        }
        peer.WriteChunked(step.reply, 1, 1);
      }
      std::string tunnel;
      if (peer.ReadExactly(5, &tunnel)) {
        std::lock_guard<std::mutex> guard(mutex);
        received.push_back(tunnel);
      }
      const std::string body = FramedTestPacket("through");
      peer.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
      peer.WaitForClose();
    });
    const uint32_t handle = engine_.Open(Through(proxy, kind, user, password));
    ASSERT_NE(0u, handle);
    // Sent right after Open, before any connected event, so the handler must hold it until
    // negotiation ends.
    ASSERT_TRUE(engine_.Send(handle, reinterpret_cast<const uint8_t*>("hello"), 5));
    Event connected = Next();
    ASSERT_EQ(Event::kConnected, connected.kind);
    Event reply = Next();
    ASSERT_EQ(Event::kReply, reply.kind);
    ASSERT_TRUE(reply.packet);
    // The framed packet for "through"; framing adds 4 bytes, as the 5 bytes for "x" further down
    // confirm.
    EXPECT_EQ(11u, reply.packet->bytes.size());
    engine_.Close(handle);
    std::lock_guard<std::mutex> guard(mutex);
    // One entry per step plus the 5 tunnel bytes.
    ASSERT_EQ(steps.size() + 1, received.size());
    for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(Hex(steps[i].expect), Hex(received[i])) << "step " << i;
    EXPECT_EQ("hello", received.back());
  }

  // The proxy answers the first request with `reply`; the handler must close without connecting.
  void ExpectRefusal(uint32_t kind, size_t request_bytes, const std::string& reply, const std::string& user = "") {
    ScriptedServer proxy([&](ScriptedPeer& peer, int) {
      std::string got;
      peer.ReadExactly(request_bytes, &got);
      peer.WriteChunked(reply, 1, 1);
      peer.WaitForClose();
    });
    const uint32_t handle = engine_.Open(Through(proxy, kind, user, "pw"));
    ASSERT_NE(0u, handle);
    // The first event must be closed, with no connected event before it.
    Event event = Next();
    EXPECT_EQ(Event::kClosed, event.kind) << Hex(reply);
    EXPECT_EQ(handle, event.handle);
  }

  CCommunication<TestPacket> engine_;
};

TEST_F(ProxyTest, Socks4ConnectIsByteExact) {
  ExpectTunnel(kHandlerSock4ProxyOverHttp, {{Unhex("04 01 1f 90 0a 01 02 03 00"), Unhex("00 5a 00 00 00 00 00 00")}});
}

TEST_F(ProxyTest, Socks5WithoutAuthentication) {
  ExpectTunnel(kHandlerSock5ProxyOverHttp,
               {{Unhex("05 02 00 02"), Unhex("05 00")},
                {Unhex("05 01 00 01 0a 01 02 03 1f 90"), Unhex("05 00 00 01 7f 00 00 01 04 d2")}});
}

TEST_F(ProxyTest, Socks5WithUserAndPassword) {
  ExpectTunnel(kHandlerSock5ProxyOverHttp,
               {{Unhex("05 02 00 02"), Unhex("05 02")},
                {std::string("\x01\x04" "user\x06" "secret", 13), Unhex("01 00")},
                {Unhex("05 01 00 01 0a 01 02 03 1f 90"), Unhex("05 00 00 03 04 61 62 63 64 00 50")}},
               "user", "secret");
}

TEST_F(ProxyTest, HttpConnectWithoutCredentials) {
  ExpectTunnel(kHandlerHttpProxyOverHttp,
               {{"CONNECT 10.1.2.3:8080 HTTP/1.1\r\n"
                 "Accept: */*\r\n"
                 "Content-Type: text/html\r\n"
                 "Proxy-Connection: Keep-Alive\r\n"
                 "Content-length: 0\r\n\r\n",
                 "HTTP/1.1 200 Connection established\r\nVia: test\r\n\r\n"}});
}

TEST_F(ProxyTest, HttpConnectWithCredentials) {
  ExpectTunnel(kHandlerHttpProxyOverHttp,
               {{"CONNECT 10.1.2.3:8080 HTTP/1.1\r\n"
                 "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"
                 "Accept: */*\r\n"
                 "Content-Type: text/html\r\n"
                 "Proxy-Connection: Keep-Alive\r\n"
                 "Content-length: 0\r\n\r\n",
                 "HTTP/1.0 200 OK\r\n\r\n"}},
               "user", "pass");
}

TEST_F(ProxyTest, RefusedNegotiationsCloseTheHandler) {
  // SOCKS4 sends 9 bytes and a SOCKS5 greeting 4. A reply with the wrong version byte is refused
  // like an outright rejection.
  ExpectRefusal(kHandlerSock4ProxyOverTcp, 9, Unhex("00 5b 00 00 00 00 00 00"));
  ExpectRefusal(kHandlerSock5ProxyOverTcp, 4, Unhex("05 ff"));
  ExpectRefusal(kHandlerSock5ProxyOverTcp, 4, Unhex("04 00"));
  // The length comes from CHttpProxy itself, so the peer reads exactly the request.
  ExpectRefusal(kHandlerHttpProxyOverTcp, CHttpProxy(kTargetAddress, kTargetPort, "", "").RequestText().size(),
                "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
}

TEST_F(ProxyTest, Socks5RefusedAuthenticationOrRequestClosesTheHandler) {
  // A two-byte last reply follows a choice of user/password and rejects the credentials. The
  // ten-byte one rejects the connect request after no authentication.
  for (const std::string& last : {Unhex("01 01"), Unhex("05 05 00 01 00 00 00 00 00 00")}) {
    ScriptedServer proxy([&](ScriptedPeer& peer, int) {
      std::string got;
      peer.ReadExactly(4, &got);
      peer.Write(last.size() == 2 ? Unhex("05 02") : Unhex("05 00"));
      // 6 bytes = 1 version + 1 length + 1 for "u" + 1 length + 2 for "pw".
      peer.ReadExactly(last.size() == 2 ? 6 : 10, &got);  // auth block of "u"/"pw", or the request
      peer.Write(last);
      peer.WaitForClose();
    });
    const uint32_t handle = engine_.Open(Through(proxy, kHandlerSock5ProxyOverTcp, "u", "pw"));
    ASSERT_NE(0u, handle);
    EXPECT_EQ(Event::kClosed, Next().kind) << Hex(last);
  }
}

// Each SOCKS5 credential length is one byte, so a 256-byte user or password makes Open return 0 at
// once, while 255 is accepted.
TEST_F(ProxyTest, OverlongSocks5CredentialsAreRefusedAtOpen) {
  ScriptedServer proxy([](ScriptedPeer& peer, int) { peer.WaitForClose(500); });
  EXPECT_EQ(0u, engine_.Open(Through(proxy, kHandlerSock5ProxyOverTcp, std::string(256, 'u'), "pw")));
  EXPECT_EQ(0u, engine_.Open(Through(proxy, kHandlerSock5ProxyOverTcp, "u", std::string(256, 'p'))));
  const uint32_t handle = engine_.Open(Through(proxy, kHandlerSock5ProxyOverTcp, std::string(255, 'u'), "pw"));
  EXPECT_NE(0u, handle);
  engine_.Close(handle);
}

// The proxy's reply and the tunnel's first HTTP reply arrive in one write. The negotiation must
// consume only its own head and leave the rest for the HTTP handler.
TEST_F(ProxyTest, TunnelBytesThatFollowTheProxyReplyAreNotLost) {
  ScriptedServer proxy([&](ScriptedPeer& peer, int) {
    std::string head;
    peer.ReadUntil("\r\n\r\n", &head);
    const std::string body = FramedTestPacket("x");
    peer.Write("HTTP/1.1 200 OK\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n" + body);
    peer.WaitForClose();
  });
  const uint32_t handle = engine_.Open(Through(proxy, kHandlerHttpProxyOverHttp));
  ASSERT_NE(0u, handle);
  EXPECT_EQ(Event::kConnected, Next().kind);
  Event reply = Next();
  ASSERT_EQ(Event::kReply, reply.kind);
  ASSERT_TRUE(reply.packet);
  EXPECT_EQ(5u, reply.packet->bytes.size());
}

TEST(HttpProxyTest, LongCredentialsAreEncodedWhole) {
  // Longer than any fixed buffer would hold: the text is sized from the input.
  const std::string user(1000, 'u');
  CHttpProxy proxy(kTargetAddress, kTargetPort, user, "p");
  const std::string text = proxy.RequestText();
  const size_t at = text.find("Proxy-Authorization: Basic ");
  ASSERT_NE(std::string::npos, at);
  const size_t end = text.find("\r\n", at);
  // "user:p" is 1002 bytes, and Base64 turns it into 4 * ceil(1002 / 3) = 1336 characters. The 27
  // skipped bytes are the header name and scheme.
  EXPECT_EQ(4 * ((1000 + 2 + 2) / 3), end - at - 27);
}

}  // namespace
}  // namespace DiskNetWork

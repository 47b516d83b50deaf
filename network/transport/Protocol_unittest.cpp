/*
 * Tests CProtocol without a network: how SetUrl splits a URL into host and port, the HTTP head and
 * binary packet that BuildRequest writes, the size limit on a request packet, the default body
 * cipher, and how ParseResponse sorts a reply into net_result and server_status. Each request is
 * built after SetUrl and after filling request_header and request_body. The wire is the head text,
 * then a header of VUDiskHeader::kSize bytes, then the enciphered body. PlainCipher replaces the
 * default cipher where a test needs the packet size to equal the serialized body size exactly.
 */
#include "network/transport/Protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/codec/ProtocolCodes.h"
#include "network/transport/ConnectionMgr.h"
#include "network/testing/ReplyPackets.h"

namespace DiskNetWork {
namespace {

using lumo_test::ReplyPacket;

// Leaves the bytes as they are, so sizes can be set exactly.
class PlainCipher : public IBodyCipher {
 public:
  // Copies the input unchanged but, like the default cipher, reports failure on zero-length input.
  bool Encrypt(const uint8_t* data, size_t length, std::vector<uint8_t>* out) override {
    out->assign(data, data + length);
    return length > 0;
  }
  bool Decrypt(const uint8_t* data, size_t length, std::vector<uint8_t>* out) override {
    out->assign(data, data + length);
    return length > 0;
  }
};

TEST(ProtocolSetUrlTest, HostAndPort) {
  // The port falls back to 80 when it is missing, not numeric, or outside 1..65535 (65536, 0 and
  // -1 all give 80). A leading space is skipped and trailing junk is ignored (" 81x" gives 81). A
  // colon after the path is not taken as a port. An empty URL still succeeds, with an empty host.
  struct Case {
    const wchar_t* url;
    const char* host;
    uint16_t port;
  } cases[] = {
      {L"http://sync.example.com:8080/fcgi-bin/x", "sync.example.com", 8080},
      {L"sync.example.com", "sync.example.com", 80},
      {L"sync.example.com:abc", "sync.example.com", 80},
      {L"127.0.0.1:18080", "127.0.0.1", 18080},
      {L"host:65535", "host", 65535},
      {L"host:65536", "host", 80},
      {L"host:0", "host", 80},
      {L"host:-1", "host", 80},
      {L"host: 81x", "host", 81},
      {L"https://h.example/a:9", "h.example", 80},
      {L"", "", 80},
  };
  for (const Case& c : cases) {
    CProtocol protocol(164);
    ASSERT_TRUE(protocol.SetUrl(c.url));
    EXPECT_EQ(c.host, protocol.host());
    EXPECT_EQ(c.port, protocol.port());
  }
}

TEST(ProtocolSetUrlTest, LineBreaksAreRefused) {
  CProtocol protocol(164);
  // Set first so the test can show that a refused URL leaves the previous host and port in place.
  ASSERT_TRUE(protocol.SetUrl(L"good.example:81"));
  // A CR or LF anywhere is refused because the host ends up in the Host line of the head text.
  EXPECT_FALSE(protocol.SetUrl(L"evil.example\r\nX-Injected: 1"));
  EXPECT_FALSE(protocol.SetUrl(L"evil.example\n"));
  EXPECT_EQ("good.example", protocol.host());
  EXPECT_EQ(81, protocol.port());
}

// With PlainCipher the packet is the 58-byte header plus the 12-byte serialized body, hence the
// Content-Length of 70 in the expected tail.
std::string HeadFor(uint16_t command, const std::string& key) {
  CProtocol protocol(command);
  protocol.set_body_cipher(std::make_shared<PlainCipher>());
  protocol.SetUrl(L"http://127.0.0.1:8080/");
  protocol.request_header().account = 10001;
  protocol.request_body().SetU32(17, 10001);
  std::vector<uint8_t> out;
  EXPECT_TRUE(protocol.BuildRequest(&out, key, "Lumo_client"));
  return protocol.head_text();
}

TEST(ProtocolBuildRequestTest, HeadTextsByCommand) {
  const std::string tail =
      " HTTP/1.1\r\n"
      "Accept: */*\r\n"
      "Accept-Language: zh-cn\r\n"
      "Accept-Encoding: \r\n"
      "User-Agent: Lumo_client\r\n"
      "Host: 127.0.0.1\r\n"
      "Content-Type: applation/octet-stream;\r\n"
      "Content-Transfe-Encoding: BINARY\r\n"
      "Content-Length: 70\r\n"
      "Connection: Keep-Alive\r\n"
      "Cache-Control: no-cache\r\n"
      "\r\n";
  // Commands 128 and 130 share one path, 164 and 172 share another, and 173 adds VUKeyFrom.
  // VUkeylen is the key length: 4 for "0A1B", and 0 for an empty key, which is still accepted.
  EXPECT_EQ("POST /fcgi-bin/ambercon?vunumber=10001&VUkeylen=4&VUKey=0A1B" + tail, HeadFor(128, "0A1B"));
  EXPECT_EQ("POST /fcgi-bin/ambercon?vunumber=10001&VUkeylen=4&VUKey=0A1B" + tail, HeadFor(130, "0A1B"));
  EXPECT_EQ("POST /fcgi-bin/ambersingnal?vunumber=10001&VUkeylen=4&VUKey=0A1B" + tail, HeadFor(164, "0A1B"));
  EXPECT_EQ("POST /Request to HeartbeatServer?vunumber=10001&VUkeylen=4&VUKey=0A1B&VUKeyFrom=158" + tail,
            HeadFor(173, "0A1B"));
  EXPECT_EQ("POST /fcgi-bin/ambersingnal?vunumber=10001&VUkeylen=0&VUKey=" + tail, HeadFor(172, ""));
}

TEST(ProtocolBuildRequestTest, WireIsHeadThenHeaderThenEncipheredBody) {
  CProtocol protocol(164);
  protocol.SetUrl(L"127.0.0.1");
  // A sequence with four distinct bytes, so a byte-order or offset slip in the header shows up.
  protocol.set_sequence(0x01020304);
  protocol.request_header().account = 77;
  protocol.request_body().SetU32(17, 77);
  std::vector<uint8_t> out;
  ASSERT_TRUE(protocol.BuildRequest(&out, "AB", "Lumo_client"));
  const std::string head = protocol.head_text();
  ASSERT_GT(out.size(), head.size() + VUDiskHeader::kSize);
  EXPECT_EQ(head, std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(head.size())));
  const std::string packet(out.begin() + static_cast<std::ptrdiff_t>(head.size()), out.end());
  const VUDiskHeader header = lumo_test::RequestHeaderOf(packet);
  // The header's length counts the whole packet, header included, and the same count is sent as
  // Content-Length.
  EXPECT_EQ(packet.size(), header.length);
  EXPECT_EQ(0x01020304u, header.sequence);
  EXPECT_EQ(164, header.command);
  EXPECT_EQ(77u, header.account);
  EXPECT_NE(std::string::npos, head.find("Content-Length: " + std::to_string(packet.size()) + "\r\n"));
  // The body deciphers to the record that was written.
  std::vector<uint8_t> plain;
  ASSERT_TRUE(protocol.DecryptBody(reinterpret_cast<const uint8_t*>(packet.data()) + VUDiskHeader::kSize,
                                   packet.size() - VUDiskHeader::kSize, &plain));
  std::vector<uint8_t> expected;
  ASSERT_TRUE(protocol.request_body().PackTo(&expected));
  EXPECT_EQ(expected, plain);
}

// A body whose serialized form is `serialized` bytes: one buffer value (12 bytes of framing).
void FillBody(CProtocol* protocol, size_t serialized) {
  // `serialized` must be at least 12. For example, 16326 serialized bytes means a 16314-byte
  // buffer value.
  const std::vector<uint8_t> payload(serialized - 12, 0x5A);
  protocol->request_body().SetBuffer(20, payload.data(), static_cast<uint32_t>(payload.size()));
}

TEST(ProtocolBuildRequestTest, BodySizeLimits) {
  struct Case {
    size_t serialized;
    bool plain_cipher;
    bool ok;
  } cases[] = {
      {16326, true, true},    // the largest packet: 58 + 16326 = 16384
      {16327, true, false},
      {16310, false, true},   // enciphered to 16320
      {16311, false, false},  // enciphered to 16328, over the limit
  };
  for (const Case& c : cases) {
    CProtocol protocol(164);
    if (c.plain_cipher) protocol.set_body_cipher(std::make_shared<PlainCipher>());
    FillBody(&protocol, c.serialized);
    std::vector<uint8_t> out;
    EXPECT_EQ(c.ok, protocol.BuildRequest(&out, "AB", "Lumo_client")) << c.serialized;
    if (c.ok) {
      EXPECT_LE(out.size() - protocol.head_text().size(), CProtocol::kMaxRequestPacket);
    }
  }
}

TEST(ProtocolBuildRequestTest, TextThatWouldBreakTheHeadIsRefused) {
  // The key and user agent are written into the head text, so CR or LF would split it, and a space
  // in the key would break the request line. Each refusal comes before anything is written to out.
  CProtocol protocol(164);
  std::vector<uint8_t> out;
  EXPECT_FALSE(protocol.BuildRequest(&out, "AB\r\nX: y", "Lumo_client"));
  EXPECT_FALSE(protocol.BuildRequest(&out, "AB CD", "Lumo_client"));
  EXPECT_FALSE(protocol.BuildRequest(&out, "AB", "agent\r\n"));
  EXPECT_TRUE(out.empty());
}

TEST(ProtocolBodyCipherTest, RoundTripAndRefusals) {
  // No set_body_cipher call here, so this exercises the default cipher: 5 plain bytes become 16.
  CProtocol protocol(164);
  const std::vector<uint8_t> plain = {1, 2, 3, 4, 5};
  std::vector<uint8_t> enciphered, deciphered;
  ASSERT_TRUE(protocol.EncryptBody(plain.data(), plain.size(), &enciphered));
  EXPECT_EQ(16u, enciphered.size());
  ASSERT_TRUE(protocol.DecryptBody(enciphered.data(), enciphered.size(), &deciphered));
  EXPECT_EQ(plain, deciphered);
  // One flipped bit must make deciphering fail rather than yield altered bytes.
  enciphered.back() ^= 1;
  EXPECT_FALSE(protocol.DecryptBody(enciphered.data(), enciphered.size(), &deciphered));
  EXPECT_FALSE(protocol.EncryptBody(plain.data(), 0, &enciphered));
  EXPECT_FALSE(protocol.DecryptBody(enciphered.data(), 0, &deciphered));
}

// Parses `wire` as the reply body of a protocol whose request had sequence 7.
struct ParseCase {
  const char* name;
  uint32_t http_status;
  std::string body;
  uint32_t flags;
  int32_t net_result;
  int32_t server_status;
};

TEST(ProtocolParseResponseTest, Outcomes) {
  // Sixteen bytes placed behind a valid header, which the default cipher refuses to decipher.
  const std::vector<uint8_t> undecipherable(16, 0x11);
  const std::vector<uint8_t> no_body;
  const std::string good = ReplyPacket(7, 164, 0, 0);
  // With the heartbeat flag, a command-173 reply with a foreign sequence is accepted. An
  // undecipherable body keeps the header's server status 0 even though parsing fails.
  const ParseCase cases[] = {
      {"ok", 200, good, 0, 0, 0},
      {"server status in the header", 200, ReplyPacket(7, 164, 213, 213), 0, 0, 213},
      {"not found", 404, good, 0, NET_HTTP_ERROR, -1},
      {"no body", 200, "", 0, NET_HTTP_NO_BODY, -1},
      {"other sequence", 200, ReplyPacket(8, 164, 0, 0), 0, NET_HTTP_BIZHEADER_ERROR, -1},
      {"heartbeat, other sequence", 200, ReplyPacket(8, 173, 0, 0), CProtocol::kHeartbeatFlag, 0, 0},
      {"header only", 200, ReplyPacket(7, 164, 0, 0, &no_body), 0, NET_PACKET_DESERIALIZE_ERROR, -1},
      {"shorter than a header", 200, good.substr(0, 57), 0, NET_PACKET_DESERIALIZE_ERROR, -1},
      {"shorter than announced", 200, good.substr(0, good.size() - 1), 0, NET_PACKET_DESERIALIZE_ERROR, -1},
      {"undecipherable", 200, ReplyPacket(7, 164, 0, 0, &undecipherable), 0, NET_PACKET_DESERIALIZE_ERROR, 0},
      // The sequence is judged before completeness: a reply to another request is that, however
      // short its body.
      {"other sequence, shorter than announced", 200, ReplyPacket(8, 164, 0, 0).substr(0, good.size() - 1), 0,
       NET_HTTP_BIZHEADER_ERROR, -1},
      {"other sequence, header only", 200, ReplyPacket(8, 164, 0, 0, &no_body), 0, NET_HTTP_BIZHEADER_ERROR, -1},
  };
  for (const ParseCase& c : cases) {
    CProtocol protocol(164);
    protocol.set_sequence(7);
    protocol.set_flags(c.flags);
    HttpReply reply;
    // A complete reply head whose Content-Length equals the body, so only the status and the body
    // decide the outcome.
    reply.header_complete = 1;
    reply.status = c.http_status;
    reply.content_length = static_cast<uint32_t>(c.body.size());
    // The packet as the socket engine makes it: it takes the body's bytes over.
    auto packet = PacketTraits<VUDiskBinPacket>::FromReplyBody(std::vector<uint8_t>(c.body.begin(), c.body.end()));
    EXPECT_EQ(c.net_result == 0, protocol.ParseResponse(reply, packet.get())) << c.name;
    packet.reset();  // the reply body must not depend on the transport's bytes
    EXPECT_EQ(c.net_result, protocol.net_result()) << c.name;
    EXPECT_EQ(c.server_status, protocol.server_status()) << c.name;
    uint32_t status = 0;
    // On success, field 18 of the reply body carries the server status; after any failure the
    // field is absent.
    EXPECT_EQ(c.net_result == 0, GetReqValue(protocol.reply_body(), 18, status)) << c.name;
    if (c.net_result == 0) {
      EXPECT_EQ(static_cast<uint32_t>(c.server_status), status) << c.name;
    }
    // ReleaseReply empties the reply body, so field 18 is gone in every case.
    protocol.ReleaseReply();
    EXPECT_FALSE(GetReqValue(protocol.reply_body(), 18, status)) << c.name;
  }
}

}  // namespace
}  // namespace DiskNetWork

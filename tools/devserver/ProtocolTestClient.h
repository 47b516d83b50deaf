// Test helper of the development server's own tests: a bare storage-protocol client over one
// kept-alive loopback socket. It frames requests exactly as the real client does (request line,
// headers, 58-byte header, enciphered body written by the codec's request classes) and hands
// back the reply's header and deciphered body. One thread uses an object.
#ifndef TOOLS_DEVSERVER_PROTOCOLTESTCLIENT_H_
#define TOOLS_DEVSERVER_PROTOCOLTESTCLIENT_H_

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Util/Settings.h"
#include "Util/TeaCipher.h"
#include "network/codec/KeyValueAccess.h"
#include "network/codec/Packet.h"
#include "network/codec/PacketHeader.h"
#include "network/codec/ProtocolCodes.h"
#include "network/codec/RequestMessages.h"
#include "network/codec/ResponseMessages.h"
#include "tools/devserver/AdminClient.h"
#include "tools/devserver/HttpMessage.h"

namespace devserver {

// The result of one Receive. received is set only when a whole reply with a Content-Length body
// was read. has_packet is set only when, beyond that, the status was 200, the body held at least a
// header's bytes, and deciphering and unpacking succeeded. A default-made reply, as returned on a
// failed send, has both flags false.
struct ProtocolReply {
  bool received = false;  // a whole HTTP reply arrived
  int http_status = 0;
  bool has_packet = false;
  DiskNetWork::VUDiskHeader header;
  // Held through a pointer, so a reply can be moved but not copied. The pointer always points at a
  // body, even when nothing was unpacked into it.
  std::unique_ptr<DiskNetWork::CKeyValueBody> body{new DiskNetWork::CKeyValueBody};
  // The reply's body bytes as received, the binary header and the cipher text together. It stays
  // empty unless received is set.
  std::string raw;
};

class ProtocolTestClient {
 public:
  // The socket library is started once per object and stopped by WSACleanup in the destructor. No
  // connection is opened here; the first SendRaw opens it.
  ProtocolTestClient(uint16_t port, uint32_t account, const std::string& credential_hex)
      : port_(port), account_(account), credential_(credential_hex) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
  }
  ~ProtocolTestClient() {
    Close();
    WSACleanup();
  }
  ProtocolTestClient(const ProtocolTestClient&) = delete;
  ProtocolTestClient& operator=(const ProtocolTestClient&) = delete;

  // What the next request carries; tests change these to forge requests.
  uint32_t header_account = 0;   // 0: the account
  // The account number written after vunumber= in the request line, where 0 means the
  // constructor's account. header_account does the same for the binary header's account field, so
  // a test can make the two disagree.
  uint32_t line_account = 0;     // 0: the account
  // When false, the body carries no KEY_UIN entry at all.
  bool write_uin = true;
  // Added to the credential's real length in VUkeylen. For example, a 32-character credential with
  // a delta of -1 is announced as 31 while all 32 characters are still sent.
  int key_length_delta = 0;
  uint16_t route_as = 0;         // nonzero: the request line of this command instead
  // Applied to each recv. It is set again before every wait, so a change takes effect on a socket
  // that is already open.
  unsigned timeout_ms = 10000;

  // Also drops bytes read but not yet parsed, so the next connection starts at a fresh reply
  // boundary.
  void Close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
    pending_.clear();
  }

  // Sends one command and waits for its reply.
  ProtocolReply Call(uint16_t command, const DiskNetWork::CommonRequest* request, uint32_t sequence = 0) {
    // A sequence of 0 takes the next value from sequence_, so the first automatic one is 101. An
    // explicit sequence leaves the counter alone. If the send fails, nothing is read and every
    // flag of the reply is false.
    if (!SendCommand(command, request, sequence ? sequence : ++sequence_)) return ProtocolReply();
    return Receive();
  }

  template <typename Response>
  ProtocolReply Call(uint16_t command, const DiskNetWork::CommonRequest* request, Response* response) {
    // Always uses an automatic sequence. response is filled only when a body was unpacked;
    // otherwise it is left as it was.
    ProtocolReply reply = Call(command, request);
    if (reply.has_packet) response->ReadFrom(*reply.body);
    return reply;
  }

  // Builds the body with KEY_UIN first and then the request's fields, packs it and enciphers it
  // with the protocol key. It then puts the binary header before the cipher text and the HTTP head
  // before both; Content-Length counts the header plus the cipher text.
  bool SendCommand(uint16_t command, const DiskNetWork::CommonRequest* request, uint32_t sequence) {
    DiskNetWork::CKeyValueBody body;
    const uint32_t account = account_;
    if (write_uin) body.SetU32(DiskNetWork::KEY_UIN, account);
    if (request) request->WriteTo(body);
    std::vector<uint8_t> plain;
    body.PackTo(&plain);
    const settings::Key128 key = settings::ProtocolKey();
    std::vector<uint8_t> cipher(TeaEncryptedLength(static_cast<uint32_t>(plain.size())));
    // cipher_length goes in as the buffer's size and comes back as the count of cipher bytes
    // written. Everything after this uses it as the cipher text's length.
    uint32_t cipher_length = static_cast<uint32_t>(cipher.size());
    TeaEncryptBuffer(plain.data(), static_cast<uint32_t>(plain.size()), key.data(), cipher.data(), &cipher_length);
    DiskNetWork::VUDiskHeader h;
    h.protocol_version = 1000;
    h.client_version = 7600;
    h.client_type = 100;
    h.sequence = sequence;
    h.account = header_account ? header_account : account;
    h.command = command;
    h.flag = 1;
    h.client_flag = 0x77;
    std::memset(h.tail, '1', sizeof h.tail);
    // The length field counts the whole packet, header included.
    h.SetLength(DiskNetWork::VUDiskHeader::kSize + cipher_length);
    std::string packet(DiskNetWork::VUDiskHeader::kSize + cipher_length, '\0');
    h.Write(reinterpret_cast<uint8_t*>(&packet[0]));
    std::memcpy(&packet[DiskNetWork::VUDiskHeader::kSize], cipher.data(), cipher_length);
    return SendRaw(Head(command, packet.size()) + packet);
  }

  // The request line and headers as the client builds them.
  std::string Head(uint16_t command, size_t length) const {
    // Only the request line changes; the binary header keeps the real command, so a command can be
    // aimed at another command's path.
    if (route_as) command = route_as;
    // Heartbeats, login and logout each have their own path; every other command goes to the third
    // path.
    std::string line = command == DiskNetWork::CMD_HEART_BEAT_REQ ? "POST /Request to HeartbeatServer?vunumber="
                       : (command == DiskNetWork::CMD_LOGIN_REQ || command == DiskNetWork::CMD_LOGOUT_REQ)
                           ? "POST /fcgi-bin/ambercon?vunumber="
                           : "POST /fcgi-bin/ambersingnal?vunumber=";
    line += std::to_string(line_account ? line_account : account_);
    line += "&VUkeylen=" + std::to_string(static_cast<int>(credential_.size()) + key_length_delta) + "&VUKey=" + credential_;
    // Only heartbeats carry VUKeyFrom.
    if (command == DiskNetWork::CMD_HEART_BEAT_REQ) line += "&VUKeyFrom=158";
    line += " HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: \r\nUser-Agent: Lumo_client\r\n"
            "Host: 127.0.0.1\r\nContent-Type: applation/octet-stream;\r\nContent-Transfe-Encoding: BINARY\r\n"
            "Content-Length: " + std::to_string(length) + "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n\r\n";
    return line;
  }

  bool SendRaw(const std::string& bytes) {
    // A connection is opened on first use or after a Close. Partial sends are looped until every
    // byte is out, and any send that fails or sends nothing ends the call with false.
    if (socket_ == INVALID_SOCKET && !Connect()) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
      const int n = send(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads one reply (or a push) from the connection, waiting at most timeout_ms.
  ProtocolReply Receive() {
    ProtocolReply reply;
    size_t head_end;
    // Bytes past the end of one reply stay in pending_ for the next Receive, so a push that
    // arrives in the same read as a reply is kept.
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return reply;
    }
    const std::string head = pending_.substr(0, head_end + 4);
    // The status is the number after the first space of the status line: "HTTP/1.1 200 OK" gives
    // 200.
    reply.http_status = atoi(head.c_str() + head.find(' ') + 1);
    const size_t cl = head.find("Content-Length: ");
    // Without a Content-Length the call returns with received false and leaves the head in
    // pending_.
    if (cl == std::string::npos) return reply;
    // 16 is the length of "Content-Length: ", so the number that follows it is parsed.
    const size_t length = static_cast<size_t>(atol(head.c_str() + cl + 16));
    while (pending_.size() < head.size() + length) {
      if (!Fill()) return reply;
    }
    reply.raw = pending_.substr(head.size(), length);
    pending_.erase(0, head.size() + length);
    reply.received = true;
    // A reply that is not 200, or is shorter than a header, counts as received but has no packet.
    if (reply.http_status != 200 || reply.raw.size() < DiskNetWork::VUDiskHeader::kSize) return reply;
    reply.header.Read(reinterpret_cast<const uint8_t*>(reply.raw.data()));
    const uint32_t cipher_length = static_cast<uint32_t>(reply.raw.size() - DiskNetWork::VUDiskHeader::kSize);
    // The plain buffer is 16 bytes longer than the cipher text. plain_length goes in as that size
    // and comes back as the deciphered length.
    std::vector<uint8_t> plain(cipher_length + 16);
    uint32_t plain_length = static_cast<uint32_t>(plain.size());
    const settings::Key128 key = settings::ProtocolKey();
    if (!TeaDecryptBuffer(reinterpret_cast<const uint8_t*>(reply.raw.data()) + DiskNetWork::VUDiskHeader::kSize,
                          cipher_length, key.data(), plain.data(), &plain_length)) {
      return reply;
    }
    reply.has_packet = reply.body->UnpackCopy(plain.data(), plain_length, nullptr);
    return reply;
  }

  // True when the peer closed the connection (recv returned 0 or failed) within timeout_ms; a
  // connection that merely stays quiet that long is not closed.
  bool PeerClosed() {
    // Sets the timeout on the socket itself, so later reads keep it. A byte that does arrive is
    // consumed here and is not added to pending_.
    DWORD t = timeout_ms;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
    char c;
    const int n = recv(socket_, &c, 1, 0);
    return n == 0 || (n < 0 && WSAGetLastError() != WSAETIMEDOUT);
  }

  uint32_t account() const { return account_; }

 private:
  // Connects on loopback only, at port_, with the receive timeout set first. On failure, Close
  // puts the socket back to INVALID_SOCKET, so the next SendRaw tries again.
  bool Connect() {
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    DWORD t = timeout_ms;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (connect(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      Close();
      return false;
    }
    return true;
  }

  // Appends at most 64 KiB per call. It returns false on a timeout, a close or an error, and keeps
  // whatever was already read in pending_.
  bool Fill() {
    DWORD t = timeout_ms;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
    char buf[65536];
    const int n = recv(socket_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
    return true;
  }

  uint16_t port_;
  uint32_t account_;
  std::string credential_;
  SOCKET socket_ = INVALID_SOCKET;
  std::string pending_;
  // Pre-incremented on use, so automatic sequences run 101, 102 and so on.
  uint32_t sequence_ = 100;
};

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_PROTOCOLTESTCLIENT_H_

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/transport/HttpReply.h"
#include "network/codec/KeyValueAccess.h"
#include "network/codec/Packet.h"

namespace DiskNetWork {

// Enciphers and deciphers packet bodies. The default is the TEA engine with the protocol key;
// tests plug in others.
class IBodyCipher {
 public:
  virtual ~IBodyCipher() = default;
  virtual bool Encrypt(const uint8_t* data, size_t length, std::vector<uint8_t>* out) = 0;
  virtual bool Decrypt(const uint8_t* data, size_t length, std::vector<uint8_t>* out) = 0;
};

// The TEA body cipher (a new engine with the protocol key for every call). Any thread.
std::shared_ptr<IBodyCipher> DefaultBodyCipher();

// One command exchange with the storage service: the request packet and its key-value body, the
// target host and port, the reply and the outcome. Builds the HTTP request that carries the
// packet and checks the reply.
//
// Threads: the issuing thread fills the request and calls SetUrl before handing the object to
// the transport; from then on the transport (connection thread, timer thread) builds, parses and
// sets the results, and the issuer reads them after its completion callback. The flags word and
// the results are atomics because the heartbeat keeps one object across exchanges.
class CProtocol : public std::enable_shared_from_this<CProtocol> {
 public:
  static constexpr uint32_t kHeartbeatFlag = 0x4000;       // periodic heartbeat: replies not matched by sequence
  static constexpr uint32_t kFinalHeartbeatFlag = 0x8000;  // shut-down: close the heartbeat connection, send nothing
  static constexpr uint16_t kDefaultPort = 80;
  // A request packet (header and enciphered body) never exceeds this.
  static constexpr size_t kMaxRequestPacket = VUDiskBinPacket::kRequestBufferSize;
  static constexpr size_t kMaxRequestBody = kMaxRequestPacket - VUDiskHeader::kSize;  // 16326

  static constexpr uint16_t kCmdLogin = 128;
  static constexpr uint16_t kCmdLogout = 130;
  static constexpr uint16_t kCmdHeartbeat = 173;

  explicit CProtocol(uint16_t command);
  CProtocol(const CProtocol&) = delete;
  CProtocol& operator=(const CProtocol&) = delete;

  // Host and port from a server address ("http://host:8080/path", "host:8080", "host"). The
  // port defaults to 80, also when it is unreadable or outside 1..65535. False, changing
  // nothing, for a text with CR or LF (it would end up in the request head).
  bool SetUrl(const std::wstring& url);

  // The whole request: HTTP head, then the 58-byte header, then the enciphered body. The access
  // key goes into the request line as it is (hex text, never logged); the user agent into the
  // head. False when the body does not serialize or its serialized or enciphered form exceeds
  // 16326 bytes.
  bool BuildRequest(std::vector<uint8_t>* out, const std::string& access_key, const std::string& user_agent);

  // Checks a reply and fills the reply body; sets the NET result (0 on success). `packet` is
  // null when the reply body was not one whole packet.
  bool ParseResponse(const HttpReply& reply, const VUDiskBinPacket* packet);

  bool EncryptBody(const uint8_t* data, size_t length, std::vector<uint8_t>* out);
  bool DecryptBody(const uint8_t* data, size_t length, std::vector<uint8_t>* out);
  void set_body_cipher(std::shared_ptr<IBodyCipher> cipher) { cipher_ = std::move(cipher); }

  uint16_t command() const { return request_header().command; }
  CKeyValueBody& request_body() { return request_body_; }
  const CKeyValueBody& reply_body() const { return reply_body_; }
  CKeyValueBody& reply_body() { return reply_body_; }
  VUDiskHeader& request_header() { return *request_packet_.DiskHeader(); }
  const VUDiskHeader& request_header() const { return *request_packet_.DiskHeader(); }
  const VUDiskHeader& reply_header() const { return *reply_packet_.DiskHeader(); }
  const VUDiskBinPacket& request_packet() const { return request_packet_; }
  // The head of the reply (status and headers); its body bytes are not kept.
  const HttpReply& reply_http() const { return reply_http_; }

  uint32_t flags() const { return flags_.load(); }
  void set_flags(uint32_t flags) { flags_ = flags; }
  int32_t net_result() const { return net_result_.load(); }
  void set_net_result(int32_t result) { net_result_ = result; }
  int32_t server_status() const { return server_status_.load(); }
  uint32_t sequence() const { return request_header().sequence; }
  void set_sequence(uint32_t sequence) { request_header().sequence = sequence; }

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  // The head of the last built request. It carries the access key: never log it.
  const std::string& head_text() const { return head_text_; }

  // Back to "not finished" before the object is sent again (the heartbeat re-sends one object).
  void ResetOutcome();
  // Frees the reply body once it has been read (the heartbeat keeps its object between replies).
  void ReleaseReply();

 private:
  std::string BuildHead(uint32_t packet_length, const std::string& access_key, const std::string& user_agent) const;

  std::atomic<uint32_t> flags_{0};
  std::atomic<int32_t> net_result_{-1};
  std::atomic<int32_t> server_status_{-1};
  VUDiskBinPacket request_packet_;
  HttpReply reply_http_;
  VUDiskBinPacket reply_packet_;  // the reply's header only
  std::string host_;
  uint16_t port_ = kDefaultPort;
  CKeyValueBody request_body_;
  std::vector<uint8_t> reply_raw_;  // the deciphered reply body; reply_body_ views it
  CKeyValueBody reply_body_;
  std::string head_text_;
  std::shared_ptr<IBodyCipher> cipher_;
};

}  // namespace DiskNetWork

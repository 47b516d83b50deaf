/*
 * Builds the HTTP request that carries one disk packet and checks the reply that comes back.
 * SetUrl picks the host and port. BuildRequest packs the key-value body, enciphers it, places it
 * after the binary header in the request packet, and puts in front the text head from BuildHead.
 * ParseResponse checks the HTTP status, the body, the packet header, the sequence and the length,
 * then deciphers the body and unpacks it into the reply body. The default cipher is a single
 * shared object that makes a fresh TEA engine for each call.
 */
#include "network/transport/Protocol.h"

#include <algorithm>

#include "Util/KTEncryptEngine.h"
#include "network/codec/ProtocolCodes.h"
#include "network/codec/ProtocolText.h"

namespace DiskNetWork {
namespace {

// Holds no state of its own: every call creates an engine and releases it before returning, so one
// instance can serve every CProtocol.
class CTeaBodyCipher : public IBodyCipher {
 public:
  bool Encrypt(const uint8_t* data, size_t length, std::vector<uint8_t>* out) override {
    return Run(true, data, length, out);
  }
  bool Decrypt(const uint8_t* data, size_t length, std::vector<uint8_t>* out) override {
    return Run(false, data, length, out);
  }

 private:
  static bool Run(bool encrypt, const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
    // Null, empty or over-long input is refused before any engine is made.
    if (data == nullptr || length == 0 || length > VUDiskBinPacket::kMaxPacketLength) return false;
    KTEncrypt::IKTEncryptEngine* engine = KTEncrypt::CreateDefaultTEAEngine();
    if (engine == nullptr) return false;
    // Room as the engine asks for it: enciphering adds 10 to 17 bytes, deciphering only shrinks.
    const size_t room = encrypt ? std::max<size_t>(2 * length, 128) : length;
    out->assign(room, 0);
    uint32_t produced = 0;
    const uint32_t in_length = static_cast<uint32_t>(length);
    const bool ok = encrypt ? engine->Encrypt(out->data(), static_cast<uint32_t>(room), data, in_length, &produced)
                            : engine->Decrypt(out->data(), static_cast<uint32_t>(room), data, in_length, &produced);
    engine->Release();
    // On any failure out is cleared, so a caller never sees partial bytes. An enciphered result of
    // 0 bytes fails, while a deciphered result of 0 bytes succeeds with an empty out.
    if (!ok || produced > room || (encrypt && produced == 0)) {
      out->clear();
      return false;
    }
    out->resize(produced);
    return true;
  }
};

bool HasLineBreak(const std::wstring& text) { return text.find_first_of(L"\r\n") != std::wstring::npos; }

// The port text after the colon: leading blanks, then digits; 80 unless that is a number in
// 1..65535.
uint16_t ReadPort(const std::string& text) {
  // Examples: " 8080" gives 8080, "8080x" gives 8080 because reading stops at the first non-digit,
  // "70000" gives 80, "0" gives 80, and "" gives 80.
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos || text[at] < '0' || text[at] > '9') return CProtocol::kDefaultPort;
  uint32_t port = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    port = port * 10 + static_cast<uint32_t>(text[at] - '0');
    // The check after every digit keeps the uint32_t from overflowing on a long run of digits.
    if (port > 65535) return CProtocol::kDefaultPort;
  }
  return port == 0 ? CProtocol::kDefaultPort : static_cast<uint16_t>(port);
}

}  // namespace

std::shared_ptr<IBodyCipher> DefaultBodyCipher() {
  // A function-local static, so every CProtocol shares one cipher and the first call creates it
  // once, even with several threads.
  static const std::shared_ptr<IBodyCipher> cipher = std::make_shared<CTeaBodyCipher>();
  return cipher;
}

CProtocol::CProtocol(uint16_t command) : cipher_(DefaultBodyCipher()) { request_header().command = command; }

void CProtocol::ReleaseReply() {
  reply_body_.Clear();
  // Swapping with an empty vector frees the capacity as well, which clear() would keep.
  std::vector<uint8_t>().swap(reply_raw_);
}

void CProtocol::ResetOutcome() {
  net_result_ = -1;
  server_status_ = -1;
}

bool CProtocol::SetUrl(const std::wstring& url) {
  // The text is refused before host_ or port_ change, so a failed call leaves the old address in
  // place.
  if (HasLineBreak(url)) return false;
  std::string text = CMbcsconv::WideToUtf8(url);
  const size_t scheme = text.find("://");
  if (scheme != std::string::npos) text.erase(0, scheme + 3);
  const size_t slash = text.find('/');
  if (slash != std::string::npos) text.erase(slash);
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    host_ = text;
    port_ = kDefaultPort;
  } else {
    host_ = text.substr(0, colon);
    port_ = ReadPort(text.substr(colon + 1));
  }
  return true;
}

bool CProtocol::EncryptBody(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
  if (!cipher_) return false;
  return cipher_->Encrypt(data, length, out);
}

bool CProtocol::DecryptBody(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
  if (!cipher_) return false;
  return cipher_->Decrypt(data, length, out);
}

std::string CProtocol::BuildHead(uint32_t packet_length, const std::string& access_key,
                                 const std::string& user_agent) const {
  const uint16_t cmd = command();
  std::string head;
  // The request path depends on the command: the heartbeat, login and logout, and all other
  // commands each use their own.
  if (cmd == kCmdHeartbeat) {
    head = "POST /Request to HeartbeatServer?vunumber=";
  } else if (cmd == kCmdLogin || cmd == kCmdLogout) {
    head = "POST /fcgi-bin/ambercon?vunumber=";
  } else {
    head = "POST /fcgi-bin/ambersingnal?vunumber=";
  }
  head += std::to_string(request_header().account);
  head += "&VUkeylen=" + std::to_string(access_key.size());
  head += "&VUKey=" + access_key;
  if (cmd == kCmdHeartbeat) head += "&VUKeyFrom=158";
  head += " HTTP/1.1\r\n";
  head += "Accept: */*\r\n";
  head += "Accept-Language: zh-cn\r\n";
  head += "Accept-Encoding: \r\n";
  head += "User-Agent: " + user_agent + "\r\n";
  head += "Host: " + host_ + "\r\n";
  head += "Content-Type: applation/octet-stream;\r\n";
  head += "Content-Transfe-Encoding: BINARY\r\n";
  // The Content-Length is the binary packet length, header plus enciphered body, and never counts
  // this text head.
  head += "Content-Length: " + std::to_string(packet_length) + "\r\n";
  head += "Connection: Keep-Alive\r\n";
  head += "Cache-Control: no-cache\r\n";
  head += "\r\n";
  return head;
}

bool CProtocol::BuildRequest(std::vector<uint8_t>* out, const std::string& access_key,
                             const std::string& user_agent) {
  out->clear();
  // The head is text on one line each; a line break in what goes into it would split it.
  if (access_key.find_first_of("\r\n ") != std::string::npos || user_agent.find_first_of("\r\n") != std::string::npos)
    return false;
  std::vector<uint8_t> serialized;
  // The limit is checked twice, because enciphering adds bytes to a body that was already within
  // it.
  if (!request_body_.PackTo(&serialized) || serialized.empty() || serialized.size() > kMaxRequestBody) return false;
  std::vector<uint8_t> enciphered;
  if (!EncryptBody(serialized.data(), serialized.size(), &enciphered) || enciphered.empty() ||
      enciphered.size() > kMaxRequestBody)
    return false;

  // With the 58-byte header and 200 enciphered bytes, total is 258, and that is also the
  // Content-Length in the head.
  const uint32_t total = static_cast<uint32_t>(VUDiskHeader::kSize + enciphered.size());
  // The length is stored in the header before GetData writes the header into the buffer.
  request_header().SetLength(total);
  request_packet_.ResetForRequest();
  std::vector<uint8_t>& wire = request_packet_.Buffer();
  std::copy(enciphered.begin(), enciphered.end(), wire.begin() + VUDiskHeader::kSize);
  wire.resize(total);
  request_packet_.GetData();  // writes the header, in network order, in front of the body

  head_text_ = BuildHead(total, access_key, user_agent);
  out->reserve(head_text_.size() + total);
  out->assign(head_text_.begin(), head_text_.end());
  out->insert(out->end(), wire.begin(), wire.end());
  return true;
}

bool CProtocol::ParseResponse(const HttpReply& reply, const VUDiskBinPacket* packet) {
  // NET_OK is set first, and each failing step below overwrites it with its own code before
  // returning.
  net_result_ = NET_OK;
  // The reply's bytes stay with the transport's packet; kept here are the head, the header and
  // the deciphered body, which the reply body views.
  reply_http_ = reply.Head();
  ReleaseReply();
  if (reply.status != 200) {
    net_result_ = NET_HTTP_ERROR;
    return false;
  }
  if (!reply.HasBody()) {
    net_result_ = NET_HTTP_NO_BODY;
    return false;
  }
  // Without a whole header of the disk kind there is nothing to check.
  if (packet == nullptr || packet->DiskHeader() == nullptr || packet->GetDataLength() < VUDiskHeader::kSize) {
    net_result_ = NET_PACKET_DESERIALIZE_ERROR;
    return false;
  }
  *reply_packet_.DiskHeader() = *packet->DiskHeader();
  const VUDiskHeader& header = reply_header();
  // The sequence first: a reply to another request is that, however short its body.
  if (header.sequence != sequence() && flags() != kHeartbeatFlag) {
    net_result_ = NET_HTTP_BIZHEADER_ERROR;
    return false;
  }
  // Then completeness: a length that is no packet's, or more than arrived.
  if (!packet->IsComplete(packet->GetDataLength()) || packet->GetDataLength() < header.length) {
    net_result_ = NET_PACKET_DESERIALIZE_ERROR;
    return false;
  }
  // Example: a header length of 258 leaves a body of 200. An empty body is refused, as the
  // decipher step would fail on it.
  const uint32_t body_length = header.length - VUDiskHeader::kSize;
  if (body_length == 0) {
    net_result_ = NET_PACKET_DESERIALIZE_ERROR;
    return false;
  }
  // The server result is recorded before deciphering, so a reply whose body fails to decipher
  // still reports the server's code.
  server_status_ = header.result;
  std::vector<uint8_t> plain;
  if (!DecryptBody(packet->GetBody(), body_length, &plain)) {
    net_result_ = NET_PACKET_DESERIALIZE_ERROR;
    return false;
  }
  // A body that deciphers to nothing is a success with an empty reply body.
  if (!plain.empty()) {
    reply_raw_ = std::move(plain);
    // The values view reply_raw_, which lives as long as the reply body.
    if (!reply_body_.Unpack(reply_raw_.data(), static_cast<uint32_t>(reply_raw_.size()), nullptr)) {
      net_result_ = NET_PACKET_DESERIALIZE_ERROR;
      return false;
    }
  }
  return true;
}

}  // namespace DiskNetWork

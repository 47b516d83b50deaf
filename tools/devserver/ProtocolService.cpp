/*
 * Serves the storage protocol over HTTP. Handle checks the method, the request line, the packet
 * framing and which path each command may use, then deciphers and unpacks the key-value body and
 * authenticates it. After that it either applies an injected fault or runs Dispatch, and Encode
 * turns the ReplyBody into an enciphered packet inside an HTTP response. lock_ guards the
 * per-command counts and the per-account heartbeat connections: Handle adds connections,
 * OnConnectionClosed prunes them, and NotifyChanged reads them to push a change notice on the
 * caller's thread. key_ deciphers requests and enciphers replies alike.
 */
#include "tools/devserver/ProtocolService.h"

#include <cstring>

#include "Util/TeaCipher.h"
#include "network/codec/KeyValueDump.h"
#include "network/codec/Packet.h"
#include "tools/devserver/ProtocolExchange.h"
#include "tools/devserver/Tokens.h"

namespace devserver {

using namespace DiskNetWork;

namespace {

// The three request paths: IsProtocolPath accepts exactly these, and Handle ties each one to its
// own commands.
const char kLoginPath[] = "/fcgi-bin/ambercon";
const char kCommandPath[] = "/fcgi-bin/ambersingnal";
const char kHeartbeatPath[] = "/Request to HeartbeatServer";

// Plain-text reply used for refusals and for the injected HTTP 500; a newline is appended to the
// text. keep_alive decides whether the connection stays open, so a refusal that passes false ends
// the connection.
HttpReply PlainReply(int status, const std::string& text, bool keep_alive) {
  HttpResponse r;
  r.status = status;
  r.AddHeader("Content-Type", "text/plain");
  r.body = text + "\n";
  HttpReply reply;
  reply.bytes = SerializeResponse(r, keep_alive);
  reply.keep_alive = keep_alive;
  return reply;
}

}  // namespace

ProtocolService::ProtocolService(Store* store, FaultPlan* faults, ServerLog* log)
    : store_(store), faults_(faults), log_(log) {}

void ProtocolService::SetContentAddress(const std::string& host, uint16_t port) {
  content_host_ = host == "0.0.0.0" ? "127.0.0.1" : host;
  content_port_ = port;
}

bool ProtocolService::IsProtocolPath(const std::string& path) {
  return path == kLoginPath || path == kCommandPath || path == kHeartbeatPath;
}

std::map<uint16_t, uint32_t> ProtocolService::Counts() {
  // Returns a copy taken under the lock, so a caller can read it while Handle keeps counting.
  std::lock_guard<std::mutex> hold(lock_);
  return counts_;
}

std::string ProtocolService::Encode(const Decoded& request, uint16_t command, uint32_t sequence, uint32_t account,
                                    uint16_t result, const ReplyBody& body, int drop_key) {
  CKeyValueU16 kv;
  uint16_t last = 0;
  for (const auto& e : body.entries()) last = e.key;
  for (const auto& e : body.entries()) {
    // drop_key -1 keeps every entry, 0 drops the last entry and any other value drops that key.
    // Example: with entries KEY_STATUS, KEY_UIN, KEY_DIR_ID and drop_key 0, last is KEY_DIR_ID, so
    // only the first two keys are packed.
    if (drop_key >= 0 && e.key == (drop_key == 0 ? last : drop_key)) continue;
    kv.SetValue(e.key, e.type, e.data.data(), static_cast<uint32_t>(e.data.size()));
  }
  std::vector<uint8_t> plain;
  kv.PackTo(&plain);
  // The cipher buffer is sized by TeaEncryptedLength. If encryption fails, the length becomes 0
  // and the packet is the header alone.
  std::vector<uint8_t> cipher(TeaEncryptedLength(static_cast<uint32_t>(plain.size())));
  uint32_t cipher_length = static_cast<uint32_t>(cipher.size());
  if (!TeaEncryptBuffer(plain.data(), static_cast<uint32_t>(plain.size()), key_.data(), cipher.data(), &cipher_length)) {
    cipher_length = 0;
  }
  VUDiskHeader header = request.header;  // keeps the client's version fields
  header.command = command;
  header.sequence = sequence;
  header.account = account;
  header.result = result;
  // The length counts the header as well, e.g. a 32-byte cipher behind the 58-byte header gives
  // 90.
  header.SetLength(VUDiskHeader::kSize + cipher_length);
  std::string packet(VUDiskHeader::kSize + cipher_length, '\0');
  header.Write(reinterpret_cast<uint8_t*>(&packet[0]));
  if (cipher_length) std::memcpy(&packet[VUDiskHeader::kSize], cipher.data(), cipher_length);
  HttpResponse r;
  r.AddHeader("Content-Type", "application/octet-stream");
  r.body = packet;
  // Protocol replies keep the connection open, so the next command, or a heartbeat push, can use
  // the same connection.
  return SerializeResponse(r, true);
}

bool ProtocolService::Authenticate(const HttpRequest& request, const Decoded& d, uint32_t* account, std::string* why) {
  (void)request;
  auto number = d.query.find("vunumber");
  auto length = d.query.find("VUkeylen");
  auto key = d.query.find("VUKey");
  uint64_t n = 0, len = 0;
  // The checks run in a fixed order and the first failure fills why. The account number must parse
  // as a nonzero decimal no larger than UINT32_MAX.
  if (number == d.query.end() || !ParseDecimal(number->second, UINT32_MAX, &n) || n == 0) {
    *why = "no account number in the request line";
    return false;
  }
  *account = static_cast<uint32_t>(n);
  if (key == d.query.end() || key->second.empty()) {
    *why = "no credential";
    return false;
  }
  // VUkeylen counts the hex characters as sent, not the decoded bytes, and is capped at 4096
  // before it is compared.
  if (length == d.query.end() || !ParseDecimal(length->second, 4096, &len) || len != key->second.size()) {
    *why = "credential length does not match";
    return false;
  }
  std::vector<uint8_t> credential;
  // More than kMaxCredentialBytes decoded bytes is refused with the same reason as text that is
  // not hex.
  if (!HexDecode(key->second, &credential) || credential.size() > kMaxCredentialBytes) {
    *why = "credential is not hex";
    return false;
  }
  if (!store_->CheckCredential(*account, credential)) {
    *why = "credential refused";
    return false;
  }
  // A known credential is not enough: the header's account and the body's KEY_UIN must also name
  // the request line's account.
  if (d.header.account != *account) {
    *why = "header account " + std::to_string(d.header.account) + " is not the request line's";
    return false;
  }
  uint32_t uin = 0;
  if (!d.body.GetU32(KEY_UIN, &uin) || uin != *account) {
    *why = "KEY_UIN missing or not the request line's account";
    return false;
  }
  return true;
}

HttpReply ProtocolService::Handle(const HttpRequest& request, const std::shared_ptr<HttpConnection>& connection) {
  // Refusals made before authentication are plain HTTP errors with keep_alive false, not protocol
  // packets, so they close the client's connection.
  if (request.method != "POST") return PlainReply(405, "POST only", false);
  Decoded d;
  if (!ParseQuery(request.query, &d.query)) return PlainReply(400, "bad request line", false);

  // The packet: a complete header whose length is exactly the body's.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(request.body.data());
  bool length_valid = false;
  std::unique_ptr<VUDiskBinPacket> packet = VUDiskBinPacket::Parse(bytes, request.body.size(), 0);
  // The header's length must equal the whole HTTP body, so a truncated or padded body is refused
  // before any of it is treated as ciphertext.
  if (!packet || !packet->DiskHeader() || packet->DiskHeader()->GetLength() != request.body.size()) {
    log_->Line("refused: body is not one protocol packet (" + std::to_string(request.body.size()) + " bytes)");
    return PlainReply(400, "not a protocol packet", false);
  }
  (void)length_valid;
  d.header = *packet->DiskHeader();
  const uint16_t command = d.header.command;
  const bool heartbeat_path = request.path == kHeartbeatPath;
  const bool login_path = request.path == kLoginPath;
  // Heartbeats belong only on the heartbeat path and login and logout only on the login path;
  // every other command belongs only on the command path.
  const bool route_ok = heartbeat_path ? command == CMD_HEART_BEAT_REQ
                        : login_path   ? (command == CMD_LOGIN_REQ || command == CMD_LOGOUT_REQ)
                                       : (command != CMD_HEART_BEAT_REQ && command != CMD_LOGIN_REQ &&
                                          command != CMD_LOGOUT_REQ);
  if (!route_ok) {
    log_->Line(std::string("refused: command ") + std::to_string(command) + " on " + request.path);
    return PlainReply(400, "command does not belong to this path", false);
  }
  // The ciphertext follows the header. A length of zero means a header with no body, which is
  // refused along with bodies that fail to decipher.
  const uint32_t body_length = static_cast<uint32_t>(request.body.size()) - VUDiskHeader::kSize;
  std::vector<uint8_t> plain(body_length);
  uint32_t plain_length = body_length;
  if (body_length == 0 ||
      !TeaDecryptBuffer(bytes + VUDiskHeader::kSize, body_length, key_.data(), plain.data(), &plain_length) ||
      !d.body.UnpackCopy(plain.data(), plain_length, nullptr)) {
    log_->Line(std::string("refused: ") + CmdTypeName(command) + " body does not decipher or parse");
    return PlainReply(400, "body does not decipher or parse", false);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Counted once the body parses but before authentication, so requests with refused credentials
    // still show up in Counts.
    counts_[command]++;
  }
  // The request line is built before authentication so that refusals and faults can log it; the
  // credential passes through Redact and is never logged in full.
  auto number = d.query.find("vunumber");
  const auto key = d.query.find("VUKey");
  // One line per exchange, the request with its reply, written once the reply is made (a line
  // written is a write to the disk); a refusal or a fault logs the request at once.
  const std::string request_line =
      std::string("request ") + CmdTypeName(command) + "(" + std::to_string(command) + ") vunumber=" +
      (number == d.query.end() ? "-" : number->second) + " VUKey=" + (key == d.query.end() ? "-" : Redact(key->second)) +
      " seq=" + std::to_string(d.header.sequence) + " header account=" + std::to_string(d.header.account) +
      " body: " + svrlib::DumpKeyValue(d.body);

  uint32_t account = 0;
  std::string why;
  ReplyBody body;
  // A refused request gets ERR_AUTH_FAIL as both the header result and KEY_STATUS. No handler
  // runs, so nothing in the store changes.
  if (!Authenticate(request, d, &account, &why)) {
    log_->Line(request_line);
    log_->Line(std::string("access denied for ") + CmdTypeName(command) + ": " + why);
    body.Base(ERR_AUTH_FAIL, account);
    HttpReply reply;
    reply.bytes = Encode(d, command, d.header.sequence, account, ERR_AUTH_FAIL, body, -1);
    return reply;
  }

  // Take yields the fault armed for this command, if there is one. A faulted request logs its
  // request line here and its reply line separately below.
  const Fault fault = faults_->Take(command);
  if (fault.kind != FaultKind::kNone) {
    log_->Line(request_line);
    log_->Line(std::string("injected fault ") + FaultPlan::KindName(fault.kind) + " on " + CmdTypeName(command));
  }
  HttpReply reply;
  uint32_t sequence = d.header.sequence;
  uint32_t reply_account = account;
  uint16_t status = 0;
  int drop_key = -1;
  switch (fault.kind) {
    // Silence sends nothing and leaves the client waiting; the injected 500, unlike the refusals,
    // keeps the connection open.
    case FaultKind::kSilence:
      reply.action = HttpReply::Action::kSilence;
      return reply;
    case FaultKind::kHttp500:
      return PlainReply(500, "injected failure", true);
    // Answers like a refused request without running the command.
    case FaultKind::kResultCode1:
      body.Base(ERR_AUTH_FAIL, account);
      reply.bytes = Encode(d, command, sequence, account, ERR_AUTH_FAIL, body, -1);
      return reply;
    // The wrong-account and wrong-sequence cases run no handler either; they shift the header and
    // the base keys by one, to account+1 or sequence+1.
    case FaultKind::kWrongAccount:
      reply_account = account + 1;
      body.Base(0, reply_account);
      break;
    case FaultKind::kWrongSequence:
      sequence = sequence + 1;
      body.Base(0, account);
      break;
    // head is the offset just past the HTTP header block, and half of what follows it is kept.
    // Example: a 200-byte response whose headers end at offset 120 sends 120 + 40 = 160 bytes, and
    // then the connection is closed.
    case FaultKind::kCloseMidReply: {
      body.Base(0, account);
      const std::string whole = Encode(d, command, sequence, account, 0, body, -1);
      reply.action = HttpReply::Action::kPartialThenClose;
      const size_t head = whole.find("\r\n\r\n") + 4;
      reply.bytes = whole.substr(0, head + (whole.size() - head) / 2);
      return reply;
    }
    case FaultKind::kStatus:
      // The command is carried out only for these two statuses, so their data keys survive. For
      // any other status the body is still empty and gets only the base keys.
      if (fault.status == ERR_CONT_UPLOAD_COMPELET || fault.status == 33) {
        Dispatch(d, account, &body);
      }
      // Replace (or set) the status, keeping whatever data the command produced.
      status = fault.status;
      if (body.entries().empty()) {
        body.Base(status, account);
      } else {
        // KEY_STATUS keeps its first place in the order, because ReplyBody overwrites a repeated
        // key where it already stands.
        body.U16(KEY_STATUS, status);
      }
      break;
    case FaultKind::kMissingKey:
      // The command is carried out and its reply built in full. Encode then drops fault.key, or
      // the last key when fault.key is 0.
      status = Dispatch(d, account, &body);
      drop_key = fault.key;
      break;
    case FaultKind::kNone:
      status = Dispatch(d, account, &body);
      break;
  }
  // Only a successful, unfaulted heartbeat registers its connection for pushes. The id check keeps
  // a connection that beats repeatedly from being listed twice, and weak pointers let a closed
  // connection go away.
  if (command == CMD_HEART_BEAT_REQ && status == 0 && fault.kind == FaultKind::kNone) {
    std::lock_guard<std::mutex> hold(lock_);
    auto& list = heartbeats_[account];
    bool known = false;
    for (auto& w : list) {
      auto c = w.lock();
      if (c && c->id() == connection->id()) known = true;
    }
    if (!known) list.push_back(connection);
    // Pushes come on it whenever the tree changes: it stays open however long it is quiet.
    connection->KeepOpenWhileIdle();
  }
  // Encode also writes this status as the header's result code, so a handler's failure shows in
  // both places.
  const std::string reply_line =
      std::string("reply ") + CmdTypeName(command) + " status " + std::to_string(status) + "(" + ServerErrorName(status) + ")";
  // An unfaulted exchange logs its request and reply as one line; a faulted one has already logged
  // its request line.
  log_->Line(fault.kind == FaultKind::kNone ? request_line + " -> " + reply_line : reply_line);
  reply.bytes = Encode(d, command, sequence, reply_account, status, body, drop_key);
  return reply;
}

void ProtocolService::OnConnectionClosed(const std::shared_ptr<HttpConnection>& connection) {
  std::lock_guard<std::mutex> hold(lock_);
  // Across all accounts, removes the closing connection and any entry whose connection is already
  // gone, then drops accounts left with no connections.
  for (auto it = heartbeats_.begin(); it != heartbeats_.end();) {
    auto& list = it->second;
    for (size_t i = 0; i < list.size();) {
      auto c = list[i].lock();
      if (!c || c->id() == connection->id()) {
        list.erase(list.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    it = list.empty() ? heartbeats_.erase(it) : std::next(it);
  }
}

void ProtocolService::FillHeartbeat(uint32_t account, uint16_t status, ReplyBody* body) {
  AccountInfo info;
  store_->GetAccount(account, &info);
  // Key order of the heartbeat reply: base keys, used space, the highest directory version, then
  // the announced interval.
  body->Base(status, account);
  body->U64(KEY_USED_SPACE, info.used_space);
  body->U64(KEY_VERSION, store_->MaxDirVersion(account));
  body->U16(KEY_HEARTBEAT_SLICE_TIME, heartbeat_slice_.load());
}

void ProtocolService::NotifyChanged(uint32_t account) {
  // Strong pointers are collected under the lock and sent to after it is released, so a slow send
  // does not hold up Handle or OnConnectionClosed on other threads.
  std::vector<std::shared_ptr<HttpConnection>> targets;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = heartbeats_.find(account);
    if (it == heartbeats_.end()) return;
    for (auto& w : it->second) {
      if (auto c = w.lock()) targets.push_back(c);
    }
  }
  if (targets.empty()) return;
  ReplyBody body;
  FillHeartbeat(account, 0, &body);
  // A push answers no request, so its header is built here: the account, protocol version 1000 and
  // sequence 0. The same encoded bytes go to every connection.
  Decoded d;
  d.header.account = account;
  d.header.protocol_version = 1000;
  const std::string push = Encode(d, CMD_NOTIFY_CHANGE_REQ, 0, account, 0, body, -1);
  for (auto& c : targets) {
    log_->Line("push CMD_NOTIFY_CHANGE_REQ to account " + std::to_string(account) + " on connection " +
               std::to_string(c->id()));
    c->Send(push);
  }
}

}  // namespace devserver

#include "tools/devserver/ProtocolService.h"

#include <cstring>

#include "Util/TeaCipher.h"
#include "network/codec/KVResultSet.h"
#include "network/codec/KeyValue.h"
#include "network/codec/KeyValueDump.h"
#include "network/codec/Packet.h"
#include "network/codec/PacketHeader.h"
#include "network/codec/ProtocolCodes.h"
#include "tools/devserver/Tokens.h"

namespace devserver {

using namespace DiskNetWork;
using svrlib::CKeyValueU16;
using svrlib::KVResultSetU16;

// The keys of one reply, in the order the client's response class reads them. Kept as a list
// (not written into a record at once) so that a test can have one key left out.
class ReplyBody {
 public:
  struct Entry {
    uint16_t key;
    uint8_t type;
    std::vector<uint8_t> data;
  };

  void U8(uint16_t key, uint8_t v) { Add(key, svrlib::KV_UCHAR, &v, 1); }
  void U16(uint16_t key, uint16_t v) { Add(key, svrlib::KV_USHORT, &v, 2); }
  void U32(uint16_t key, uint32_t v) { Add(key, svrlib::KV_UINT, &v, 4); }
  void U64(uint16_t key, uint64_t v) { Add(key, svrlib::KV_ULLONG, &v, 8); }
  void Text(uint16_t key, const std::string& s) {
    std::vector<uint8_t> bytes(s.begin(), s.end());
    bytes.push_back(0);
    Add(key, svrlib::KV_STRING, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  void Bytes(uint16_t key, const std::vector<uint8_t>& b) { Add(key, svrlib::KV_BUFFER, b.data(), static_cast<uint32_t>(b.size())); }
  void Md5Value(uint16_t key, const Md5& m) { Add(key, svrlib::KV_MD5HASH, m.data(), 16); }
  void Sha1Value(uint16_t key, const Sha1& s) { Add(key, svrlib::KV_SHA1HASH, s.data(), 20); }
  bool List(uint16_t key, KVResultSetU16& set) {
    const uint8_t* data = nullptr;
    svrlib::DataBuf buf;
    const uint32_t n = set.Pack(&data, &buf);
    if (n == 0) return false;
    Add(key, svrlib::KV_RESULTSET, data, n);
    return true;
  }
  // Base keys of every reply.
  void Base(uint16_t status, uint32_t account) {
    U16(KEY_STATUS, status);
    U32(KEY_UIN, account);
  }
  void Clear() { entries_.clear(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void Add(uint16_t key, uint8_t type, const void* data, uint32_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // A key written twice (the login reply names KEY_UIN and KEY_STATUS again) keeps its first place.
    for (Entry& e : entries_) {
      if (e.key == key) {
        e.type = type;
        e.data.assign(p, p + n);
        return;
      }
    }
    entries_.push_back(Entry{key, type, std::vector<uint8_t>(p, p + n)});
  }
  std::vector<Entry> entries_;
};

struct ProtocolService::Decoded {
  VUDiskHeader header;
  CKeyValueU16 body;
  std::map<std::string, std::string> query;
};

namespace {

const char kLoginPath[] = "/fcgi-bin/ambercon";
const char kCommandPath[] = "/fcgi-bin/ambersingnal";
const char kHeartbeatPath[] = "/Request to HeartbeatServer";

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

// A request key that must be there: the status to answer when it is not.
class Reader {
 public:
  explicit Reader(const CKeyValueU16& kv) : kv_(kv) {}
  bool ok() const { return missing_ == 0; }
  uint16_t missing() const { return missing_; }
  uint32_t U32(uint16_t key) {
    uint32_t v = 0;
    if (!kv_.GetU32(key, &v)) Miss(key);
    return v;
  }
  uint64_t U64(uint16_t key) {
    uint64_t v = 0;
    if (!kv_.GetU64(key, &v)) Miss(key);
    return v;
  }
  uint8_t U8(uint16_t key) {
    uint8_t v = 0;
    if (!kv_.GetU8(key, &v)) Miss(key);
    return v;
  }
  std::string Text(uint16_t key) {
    std::string v;
    const svrlib::KVValue* value = kv_.Find(key);
    if (!value || value->Type() != svrlib::KV_STRING || !kv_.GetString(key, &v)) Miss(key);
    return v;
  }
  Md5 Md5Value(uint16_t key) {
    uint8_t m[16] = {};
    if (!kv_.GetMd5(key, m)) Miss(key);
    Md5 out;
    std::memcpy(out.data(), m, 16);
    return out;
  }
  Sha1 Sha1Value(uint16_t key) {
    uint8_t s[20] = {};
    if (!kv_.GetSha1(key, s)) Miss(key);
    Sha1 out;
    std::memcpy(out.data(), s, 20);
    return out;
  }

 private:
  void Miss(uint16_t key) {
    if (missing_ == 0) missing_ = key;
  }
  const CKeyValueU16& kv_;
  uint16_t missing_ = 0;
};

// The new name carried in a rename's attribute list: the value of the row whose attribute key
// is 1 (as a number or as the text "1"). False when there is none.
bool AttributeName(const CKeyValueU16& kv, uint16_t list_key, std::string* name) {
  const svrlib::KVValue* value = kv.Find(list_key);
  if (!value || value->Type() != svrlib::KV_RESULTSET) return false;
  KVResultSetU16 set;
  uint32_t used = 0;
  if (!set.Unpack(value->Data(), value->Length(), &used)) return false;
  for (size_t i = 0; i < set.RowCount(); ++i) {
    const CKeyValueU16& row = set.Row(i).Values();
    const svrlib::KVValue* attr = row.Find(KEY_ATTR_KEY);
    if (!attr) continue;
    bool is_name = false;
    if (attr->Type() == svrlib::KV_STRING || attr->Type() == svrlib::KV_BUFFER) {
      is_name = attr->AsString() == "1";
    } else {
      is_name = attr->AsInt64() == 1;
    }
    std::string v;
    if (is_name && row.GetString(KEY_ATTR_VALUE, &v)) {
      *name = v;
      return true;
    }
  }
  return false;
}

void AddDirColumns(KVResultSetU16* set) {
  set->AddColumn(KEY_DIR_ID, svrlib::KV_UINT, 4);
  set->AddColumn(KEY_DIR_CTIME, svrlib::KV_ULLONG, 8);
  set->AddColumn(KEY_DIR_VERSION, svrlib::KV_ULLONG, 8);
  set->AddColumn(KEY_DIR_SHARED, svrlib::KV_UCHAR, 1);
  set->AddColumn(KEY_DIR_NAME, svrlib::KV_STRING, 0);
}

void AddFileColumns(KVResultSetU16* set) {
  set->AddColumn(KEY_FILE_ID, svrlib::KV_UINT, 4);
  set->AddColumn(KEY_FILE_CTIME, svrlib::KV_ULLONG, 8);
  set->AddColumn(KEY_FILE_VERSION, svrlib::KV_ULLONG, 8);
  set->AddColumn(KEY_FILE_MD5_2, svrlib::KV_MD5HASH, 16);
  set->AddColumn(KEY_FILE_SHA1_2, svrlib::KV_SHA1HASH, 20);
  set->AddColumn(KEY_FILE_NAME, svrlib::KV_STRING, 0);
  set->AddColumn(KEY_FILE_SIZE, svrlib::KV_ULLONG, 8);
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
  std::lock_guard<std::mutex> hold(lock_);
  return counts_;
}

std::string ProtocolService::Encode(const Decoded& request, uint16_t command, uint32_t sequence, uint32_t account,
                                    uint16_t result, const ReplyBody& body, int drop_key) {
  CKeyValueU16 kv;
  uint16_t last = 0;
  for (const auto& e : body.entries()) last = e.key;
  for (const auto& e : body.entries()) {
    if (drop_key >= 0 && e.key == (drop_key == 0 ? last : drop_key)) continue;
    kv.SetValue(e.key, e.type, e.data.data(), static_cast<uint32_t>(e.data.size()));
  }
  std::vector<uint8_t> plain;
  kv.PackTo(&plain);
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
  header.SetLength(VUDiskHeader::kSize + cipher_length);
  std::string packet(VUDiskHeader::kSize + cipher_length, '\0');
  header.Write(reinterpret_cast<uint8_t*>(&packet[0]));
  if (cipher_length) std::memcpy(&packet[VUDiskHeader::kSize], cipher.data(), cipher_length);
  HttpResponse r;
  r.AddHeader("Content-Type", "application/octet-stream");
  r.body = packet;
  return SerializeResponse(r, true);
}

bool ProtocolService::Authenticate(const HttpRequest& request, const Decoded& d, uint32_t* account, std::string* why) {
  (void)request;
  auto number = d.query.find("vunumber");
  auto length = d.query.find("VUkeylen");
  auto key = d.query.find("VUKey");
  uint64_t n = 0, len = 0;
  if (number == d.query.end() || !ParseDecimal(number->second, UINT32_MAX, &n) || n == 0) {
    *why = "no account number in the request line";
    return false;
  }
  *account = static_cast<uint32_t>(n);
  if (key == d.query.end() || key->second.empty()) {
    *why = "no credential";
    return false;
  }
  if (length == d.query.end() || !ParseDecimal(length->second, 4096, &len) || len != key->second.size()) {
    *why = "credential length does not match";
    return false;
  }
  std::vector<uint8_t> credential;
  if (!HexDecode(key->second, &credential) || credential.size() > kMaxCredentialBytes) {
    *why = "credential is not hex";
    return false;
  }
  if (!store_->CheckCredential(*account, credential)) {
    *why = "credential refused";
    return false;
  }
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
  if (request.method != "POST") return PlainReply(405, "POST only", false);
  Decoded d;
  if (!ParseQuery(request.query, &d.query)) return PlainReply(400, "bad request line", false);

  // The packet: a complete header whose length is exactly the body's.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(request.body.data());
  bool length_valid = false;
  std::unique_ptr<VUDiskBinPacket> packet = VUDiskBinPacket::Parse(bytes, request.body.size(), 0);
  if (!packet || !packet->DiskHeader() || packet->DiskHeader()->GetLength() != request.body.size()) {
    log_->Line("refused: body is not one protocol packet (" + std::to_string(request.body.size()) + " bytes)");
    return PlainReply(400, "not a protocol packet", false);
  }
  (void)length_valid;
  d.header = *packet->DiskHeader();
  const uint16_t command = d.header.command;
  const bool heartbeat_path = request.path == kHeartbeatPath;
  const bool login_path = request.path == kLoginPath;
  const bool route_ok = heartbeat_path ? command == CMD_HEART_BEAT_REQ
                        : login_path   ? (command == CMD_LOGIN_REQ || command == CMD_LOGOUT_REQ)
                                       : (command != CMD_HEART_BEAT_REQ && command != CMD_LOGIN_REQ &&
                                          command != CMD_LOGOUT_REQ);
  if (!route_ok) {
    log_->Line(std::string("refused: command ") + std::to_string(command) + " on " + request.path);
    return PlainReply(400, "command does not belong to this path", false);
  }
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
    counts_[command]++;
  }
  auto number = d.query.find("vunumber");
  const auto key = d.query.find("VUKey");
  log_->Line(std::string("request ") + CmdTypeName(command) + "(" + std::to_string(command) + ") vunumber=" +
             (number == d.query.end() ? "-" : number->second) + " VUKey=" +
             (key == d.query.end() ? "-" : Redact(key->second)) + " seq=" + std::to_string(d.header.sequence) +
             " header account=" + std::to_string(d.header.account) + " body: " + svrlib::DumpKeyValue(d.body));

  uint32_t account = 0;
  std::string why;
  ReplyBody body;
  if (!Authenticate(request, d, &account, &why)) {
    log_->Line(std::string("access denied for ") + CmdTypeName(command) + ": " + why);
    body.Base(ERR_AUTH_FAIL, account);
    HttpReply reply;
    reply.bytes = Encode(d, command, d.header.sequence, account, ERR_AUTH_FAIL, body, -1);
    return reply;
  }

  const Fault fault = faults_->Take(command);
  if (fault.kind != FaultKind::kNone) {
    log_->Line(std::string("injected fault ") + FaultPlan::KindName(fault.kind) + " on " + CmdTypeName(command));
  }
  HttpReply reply;
  uint32_t sequence = d.header.sequence;
  uint32_t reply_account = account;
  uint16_t status = 0;
  int drop_key = -1;
  switch (fault.kind) {
    case FaultKind::kSilence:
      reply.action = HttpReply::Action::kSilence;
      return reply;
    case FaultKind::kHttp500:
      return PlainReply(500, "injected failure", true);
    case FaultKind::kResultCode1:
      body.Base(ERR_AUTH_FAIL, account);
      reply.bytes = Encode(d, command, sequence, account, ERR_AUTH_FAIL, body, -1);
      return reply;
    case FaultKind::kWrongAccount:
      reply_account = account + 1;
      body.Base(0, reply_account);
      break;
    case FaultKind::kWrongSequence:
      sequence = sequence + 1;
      body.Base(0, account);
      break;
    case FaultKind::kCloseMidReply: {
      body.Base(0, account);
      const std::string whole = Encode(d, command, sequence, account, 0, body, -1);
      reply.action = HttpReply::Action::kPartialThenClose;
      const size_t head = whole.find("\r\n\r\n") + 4;
      reply.bytes = whole.substr(0, head + (whole.size() - head) / 2);
      return reply;
    }
    case FaultKind::kStatus:
      if (fault.status == ERR_CONT_UPLOAD_COMPELET || fault.status == 33) {
        Dispatch(d, account, &body);
      }
      // Replace (or set) the status, keeping whatever data the command produced.
      status = fault.status;
      if (body.entries().empty()) {
        body.Base(status, account);
      } else {
        body.U16(KEY_STATUS, status);
      }
      break;
    case FaultKind::kMissingKey:
      status = Dispatch(d, account, &body);
      drop_key = fault.key;
      break;
    case FaultKind::kNone:
      status = Dispatch(d, account, &body);
      break;
  }
  if (command == CMD_HEART_BEAT_REQ && status == 0 && fault.kind == FaultKind::kNone) {
    std::lock_guard<std::mutex> hold(lock_);
    auto& list = heartbeats_[account];
    bool known = false;
    for (auto& w : list) {
      auto c = w.lock();
      if (c && c->id() == connection->id()) known = true;
    }
    if (!known) list.push_back(connection);
  }
  log_->Line(std::string("reply ") + CmdTypeName(command) + " status " + std::to_string(status) + "(" +
             ServerErrorName(status) + ")");
  reply.bytes = Encode(d, command, sequence, reply_account, status, body, drop_key);
  return reply;
}

void ProtocolService::OnConnectionClosed(const std::shared_ptr<HttpConnection>& connection) {
  std::lock_guard<std::mutex> hold(lock_);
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
  body->Base(status, account);
  body->U64(KEY_USED_SPACE, info.used_space);
  body->U64(KEY_VERSION, store_->MaxDirVersion(account));
  body->U16(KEY_HEARTBEAT_SLICE_TIME, heartbeat_slice_.load());
}

void ProtocolService::NotifyChanged(uint32_t account) {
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

uint16_t ProtocolService::Dispatch(const Decoded& d, uint32_t account, ReplyBody* body) {
  const CKeyValueU16& kv = d.body;
  Reader in(kv);
  const uint16_t command = d.header.command;
  auto missing = [&](uint16_t key) -> uint16_t {
    log_->Line(std::string("request ") + CmdTypeName(command) + " lacks " + KeyName(key) + " or has it mistyped");
    body->Clear();
    body->Base(ERR_OTHER, account);
    return ERR_OTHER;
  };
  auto fail = [&](uint16_t status) -> uint16_t {
    body->Clear();
    body->Base(status, account);
    return status;
  };
  ChangeResult r;
  switch (command) {
    case CMD_LOGIN_REQ: {
      AccountInfo info;
      if (!store_->GetAccount(account, &info)) return fail(ERR_USER_NOT_EXISTS);
      store_->NoteLogin(account);
      body->Base(0, account);
      body->U16(KEY_MAX_FULL_PATH_LEN, 260);
      body->U16(KEY_MAX_FILE_NAME_LEN, static_cast<uint16_t>(kMaxNameUtf16));
      body->U16(KEY_MAX_PATH_DEPTH, 64);
      body->U16(KEY_RETRY_TIME_SLICE, 30);
      body->U8(KEY_RETRY_TIME_TIME, 3);
      body->U8(KEY_OP_RETRY_TIME_SLICE, 5);
      body->U8(KEY_OP_RETRY_TIME_TIME, 3);
      body->U8(KEY_MAX_PARALL_TASK, 5);
      body->U8(KEY_MAX_TASK, 100);
      body->U8(KEY_MAX_GETLIST_THREAD, 3);
      body->U8(KEY_GETLIST_TIME_SLICE, 5);
      body->U32(KEY_UPLOAD_FILE_UNIT, 1024 * 1024);
      body->U64(KEY_USER_CREATE_TIME, info.created);
      body->U64(KEY_USER_MODIFY_TIME, info.modified);
      body->U64(KEY_LAST_LOGIN_TIME, info.last_login);
      body->U64(KEY_VERSION, store_->MaxDirVersion(account));
      body->U32(KEY_ROOT_DIR_ID, kRootId);
      body->U32(KEY_INDEX_CNT, info.node_count);
      body->U64(KEY_TOTAL_SPACE, info.total_space);
      body->U64(KEY_USED_SPACE, info.used_space);
      body->U32(KEY_MAX_INDEX, 1000000);
      body->U32(KEY_MAX_INDEX_PE_RDIR, 100000);
      body->U64(KEY_MAX_FILE_SIZE, kMaxFileSize);
      return 0;
    }
    case CMD_LOGOUT_REQ:
      body->Base(0, account);
      return 0;
    case CMD_HEART_BEAT_REQ:
      FillHeartbeat(account, 0, body);
      return 0;
    case CMD_GET_CHANGE_LIST_REQ: {
      const uint64_t since = in.U64(KEY_CLIENT_VERSION);
      if (!in.ok()) return missing(in.missing());
      std::vector<Node> dirs;
      store_->ChangedDirs(account, since, &dirs);
      KVResultSetU16 set;
      set.AddColumn(KEY_DIR_ID, svrlib::KV_UINT, 4);
      set.AddColumn(KEY_DIR_VERSION, svrlib::KV_ULLONG, 8);
      set.AddColumn(KEY_DIR_NAME, svrlib::KV_STRING, 0);
      set.AddColumn(KEY_PARENT_ID, svrlib::KV_UINT, 4);
      for (const Node& n : dirs) {
        CKeyValueU16& row = set.AddRow().Values();
        row.SetU32(KEY_DIR_ID, n.id);
        row.SetU64(KEY_DIR_VERSION, n.version);
        row.SetString(KEY_DIR_NAME, n.id == kRootId ? std::to_string(account) : n.name);
        row.SetU32(KEY_PARENT_ID, n.parent);
      }
      body->Base(0, account);
      body->U64(KEY_VERSION, store_->MaxDirVersion(account));
      if (!body->List(KEY_CHANGE_LIST, set)) return fail(ERR_OTHER);
      return 0;
    }
    case CMD_GET_DIR_LIST_REQ: {
      const uint32_t dir = in.U32(KEY_DIR_ID);
      in.U8(KEY_GET_LIST_TYPE);
      in.Text(KEY_DIR_NAME);
      in.U64(KEY_DIR_VERSION);
      if (!in.ok()) return missing(in.missing());
      Node self;
      std::vector<Node> dirs, files;
      const uint16_t status = store_->ListDir(account, dir, &self, &dirs, &files);
      if (status) return fail(status);
      KVResultSetU16 dir_set, file_set;
      AddDirColumns(&dir_set);
      AddFileColumns(&file_set);
      for (const Node& n : dirs) {
        CKeyValueU16& row = dir_set.AddRow().Values();
        row.SetU32(KEY_DIR_ID, n.id);
        row.SetU64(KEY_DIR_CTIME, n.ctime);
        row.SetU64(KEY_DIR_VERSION, n.version);
        row.SetU8(KEY_DIR_SHARED, 0);
        row.SetString(KEY_DIR_NAME, n.name);
      }
      for (const Node& n : files) {
        CKeyValueU16& row = file_set.AddRow().Values();
        row.SetU32(KEY_FILE_ID, n.id);
        row.SetU64(KEY_FILE_CTIME, n.ctime);
        row.SetU64(KEY_FILE_VERSION, n.version);
        uint8_t md5[16], sha1[20];
        std::memcpy(md5, n.md5.data(), 16);
        std::memcpy(sha1, n.sha1.data(), 20);
        row.SetMd5(KEY_FILE_MD5_2, md5);
        row.SetSha1(KEY_FILE_SHA1_2, sha1);
        row.SetString(KEY_FILE_NAME, n.name);
        row.SetU64(KEY_FILE_SIZE, n.size);
      }
      body->Base(0, account);
      body->U64(KEY_DIR_VERSION, self.version);
      if (!body->List(KEY_DIR_DIR_LIST, dir_set) || !body->List(KEY_DIR_FILE_LIST, file_set)) return fail(ERR_OTHER);
      return 0;
    }
    case CMD_UPLOAD_REQ:
    case CMD_CONT_UPDLOAD_REQ: {
      UploadAsk ask;
      ask.parent = in.U32(KEY_PARENT_ID);
      ask.file_id = in.U32(KEY_FILE_ID);
      if (command == CMD_UPLOAD_REQ) {
        ask.file_version = in.U64(KEY_FILE_VERSION);
        ask.md5 = in.Md5Value(KEY_FILE_MD5_2);
        ask.sha1 = in.Sha1Value(KEY_FILE_SHA1_2);
        ask.size = in.U64(KEY_FILE_SIZE);
        ask.name = in.Text(KEY_FILE_NAME);
      } else {
        ask.sha1 = in.Sha1Value(KEY_FILE_SHA1_2);
        ask.dov = in.Text(KEY_FILE_DOV_KEY);
        ask.name = in.Text(KEY_FILE_NAME);
        ask.size = in.U64(KEY_FILE_SIZE);
        ask.file_version = in.U64(KEY_FILE_VERSION);
        // The continue request carries no MD5: take the stored one when the file is known.
        Node known;
        if (ask.file_id && store_->GetNode(account, ask.file_id, &known)) ask.md5 = known.md5;
      }
      if (!in.ok()) return missing(in.missing());
      UploadGrant grant;
      const uint16_t status = command == CMD_UPLOAD_REQ ? store_->BeginUpload(account, ask, &grant)
                                                         : store_->ContinueUpload(account, ask, &grant);
      if (status != 0 && status != ERR_CONT_UPLOAD_COMPELET && status != 33) return fail(status);
      body->Base(status, account);
      const std::vector<uint8_t>& key = grant.upload_key;
      if (command == CMD_UPLOAD_REQ) {
        body->U32(KEY_FILE_ID, grant.file_id);
        body->Text(KEY_FILE_DOV_KEY, grant.dov);
        body->U64(KEY_FILE_CTIME, grant.ctime);
      }
      body->Bytes(KEY_UPLOAD_KEY, key);
      body->U16(KEY_UPLOAD_SERVER_PORT, content_port_);
      body->Text(KEY_UPLOAD_SERVER_ADDR, content_host_);
      return status;
    }
    case CMD_COMMIT_FILE_REQ: {
      CommitAsk ask;
      ask.parent = in.U32(KEY_PARENT_ID);
      ask.file_id = in.U32(KEY_FILE_ID);
      ask.file_version = in.U64(KEY_FILE_VERSION);
      ask.name = in.Text(KEY_FILE_NAME);
      ask.parent_version = in.U64(KEY_PAR_DIR_VERSION);
      ask.md5 = in.Md5Value(KEY_FILE_MD5_2);
      ask.sha1 = in.Sha1Value(KEY_FILE_SHA1_2);
      in.U8(KEY_COMMIT_TYPE);
      ask.size = in.U64(KEY_FILE_SIZE);
      ask.dov = in.Text(KEY_FILE_DOV_KEY);
      if (!in.ok()) return missing(in.missing());
      const uint16_t status = store_->Commit(account, ask, &r);
      if (status) return fail(status);
      body->Base(0, account);
      body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
      body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
      body->U32(KEY_FILE_ID, r.id);
      body->U64(KEY_FILE_VERSION, r.version);
      return 0;
    }
    case CMD_DOWNLOAD_REQ: {
      const uint32_t file = in.U32(KEY_FILE_ID);
      in.Text(KEY_FILE_NAME);
      in.U64(KEY_PAR_DIR_VERSION);
      in.U32(KEY_PARENT_ID);
      if (!in.ok()) return missing(in.missing());
      DownloadGrant grant;
      const uint16_t status = store_->IssueDownload(account, file, &grant);
      if (status) return fail(status);
      body->Base(0, account);
      body->Bytes(KEY_DOWNLOAD_URL, grant.key);
      body->Text(KEY_DOWNLOAD_SERVER_ADDR, content_host_ + ":" + std::to_string(content_port_));
      body->U16(KEY_DWONLOAD_SERVER_PORT, content_port_);
      body->Text(KEY_FILE_DOV_KEY, grant.dov);
      body->U64(KEY_PAR_DIR_VERSION, grant.parent_version);
      body->Text(KEY_DOWNLOAD_COOKIE, grant.cookie);
      body->Text(KEY_DOWNLOAD_COOKIE_NAME, "dovcookie");
      body->U64(KEY_FILE_VERSION, grant.file_version);
      return 0;
    }
    case CMD_DELETE_FILE_REQ: {
      const uint32_t file = in.U32(KEY_FILE_ID);
      const uint32_t parent = in.U32(KEY_PARENT_ID);
      const uint64_t pv = in.U64(KEY_PAR_DIR_VERSION);
      const std::string name = in.Text(KEY_FILE_NAME);
      const uint64_t fv = in.U64(KEY_FILE_VERSION);
      if (!in.ok()) return missing(in.missing());
      const uint16_t status = store_->DeleteFileEntry(account, file, parent, pv, name, fv, &r);
      if (status) return fail(status);
      body->Base(0, account);
      body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
      body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
      return 0;
    }
    case CMD_MODIFY_FILE_REQ: {
      const uint32_t parent = in.U32(KEY_PARENT_ID);
      const uint64_t pv = in.U64(KEY_PAR_DIR_VERSION);
      const std::string old_name = in.Text(KEY_FILE_NAME);
      const uint32_t file = in.U32(KEY_FILE_ID);
      const uint64_t fv = in.U64(KEY_FILE_VERSION);
      if (!in.ok()) return missing(in.missing());
      std::string new_name;
      if (!AttributeName(kv, KEY_FILE_ATTRS, &new_name)) return missing(KEY_FILE_ATTRS);
      const uint16_t status = store_->RenameFile(account, file, parent, pv, old_name, fv, new_name, &r);
      if (status) return fail(status);
      body->Base(0, account);
      body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
      body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
      body->U64(KEY_FILE_VERSION, r.version);
      return 0;
    }
    case CMD_MOVE_FILE_REQ: {
      const uint32_t src = in.U32(KEY_SRC_PAR_DIR_ID);
      const uint32_t file = in.U32(KEY_FILE_ID);
      const uint64_t fv = in.U64(KEY_FILE_VERSION);
      const uint32_t dst = in.U32(KEY_DST_PAR_DIR_ID);
      const uint64_t dv = in.U64(KEY_DST_PAR_DIR_VERSION);
      const uint64_t sv = in.U64(KEY_SRC_PAR_DIR_VERSION);
      const std::string name = in.Text(KEY_FILE_NAME);
      if (!in.ok()) return missing(in.missing());
      const uint16_t status = store_->MoveFileEntry(account, file, src, sv, dst, dv, fv, name, &r);
      if (status) return fail(status);
      body->Base(0, account);
      body->U64(KEY_SRC_PAR_DIR_VERSION, r.parent_version);
      body->U64(KEY_DST_PAR_DIR_VERSION, r.dst_parent_version);
      body->U64(KEY_FILE_VERSION, r.version);
      body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
      body->U8(KEY_DST_DIR_NEED_UPDATE, r.dst_need_update ? 1 : 0);
      return 0;
    }
    case CMD_CREATE_DIR_REQ: {
      const uint32_t parent = in.U32(KEY_PARENT_ID);
      const uint64_t pv = in.U64(KEY_PAR_DIR_VERSION);
      const std::string name = in.Text(KEY_DIR_NAME);
      if (!in.ok()) return missing(in.missing());
      const uint16_t status = store_->CreateDir(account, parent, pv, name, &r);
      if (status) return fail(status);
      body->Base(0, account);
      body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
      body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
      body->U32(KEY_DIR_ID, r.id);
      body->U64(KEY_DIR_CTIME, r.ctime);
      body->U64(KEY_DIR_VERSION, r.version);
      return 0;
    }
    case CMD_DELETE_DIR_REQ: {
      const uint32_t dir = in.U32(KEY_DIR_ID);
      const uint32_t parent = in.U32(KEY_PARENT_ID);
      const uint64_t pv = in.U64(KEY_PAR_DIR_VERSION);
      const std::string name = in.Text(KEY_DIR_NAME);
      if (!in.ok()) return missing(in.missing());
      const uint16_t status = store_->DeleteDir(account, dir, parent, pv, name, &r);
      if (status) return fail(status);
      body->Base(0, account);
      body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
      body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
      body->U64(KEY_SPACE_FREED, r.space_freed);
      body->U32(KEY_DEL_FILEDIR_NUM, r.removed);
      return 0;
    }
    case CMD_MODIFY_DIR_REQ: {
      const uint32_t parent = in.U32(KEY_PARENT_ID);
      const uint64_t pv = in.U64(KEY_PAR_DIR_VERSION);
      const std::string name = in.Text(KEY_DIR_NAME);
      const uint32_t dir = in.U32(KEY_DIR_ID);
      const uint64_t dv = in.U64(KEY_DIR_VERSION);
      if (!in.ok()) return missing(in.missing());
      const uint16_t status = store_->RenameDir(account, dir, parent, pv, dv, name, &r);
      if (status) return fail(status);
      body->Base(0, account);
      body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
      body->U64(KEY_PAR_DIR_VERSION, r.parent_version);
      body->U64(KEY_DIR_VERSION, r.version);
      body->U8(KEY_DIR_NEED_UPDATE, r.dir_need_update ? 1 : 0);
      return 0;
    }
    case CMD_MOVE_DIR_REQ: {
      const uint32_t dir = in.U32(KEY_DIR_ID);
      const uint32_t src = in.U32(KEY_SRC_PAR_DIR_ID);
      const uint64_t sv = in.U64(KEY_SRC_PAR_DIR_VERSION);
      const uint64_t dv = in.U64(KEY_DST_PAR_DIR_VERSION);
      const uint32_t dst = in.U32(KEY_DST_PAR_DIR_ID);
      const uint64_t dirv = in.U64(KEY_DIR_VERSION);
      const std::string name = in.Text(KEY_DIR_NAME);
      if (!in.ok()) return missing(in.missing());
      const uint16_t status = store_->MoveDir(account, dir, src, sv, dst, dv, dirv, name, &r);
      if (status) return fail(status);
      // This reply's class reads the status first and the account number last.
      body->U16(KEY_STATUS, 0);
      body->U64(KEY_SRC_PAR_DIR_VERSION, r.parent_version);
      body->U64(KEY_DST_PAR_DIR_VERSION, r.dst_parent_version);
      body->U64(KEY_DIR_VERSION, r.version);
      body->U8(KEY_SRC_DIR_NEED_UPDATE, r.src_need_update ? 1 : 0);
      body->U8(KEY_DST_DIR_NEED_UPDATE, r.dst_need_update ? 1 : 0);
      body->U32(KEY_UIN, account);
      return 0;
    }
    default:
      log_->Line(std::string("command ") + std::to_string(command) + " is not served");
      return fail(ERR_OTHER);
  }
}

}  // namespace devserver

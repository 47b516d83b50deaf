// What the protocol service's command handlers share: the decoded request, the keys of the reply
// in the order the client reads them, a reader that notes the first missing request key, and the
// exchange that ties them together for one command. Internal to the development server.
#ifndef TOOLS_DEVSERVER_PROTOCOLEXCHANGE_H_
#define TOOLS_DEVSERVER_PROTOCOLEXCHANGE_H_

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "network/codec/KVResultSet.h"
#include "network/codec/KeyValue.h"
#include "network/codec/PacketHeader.h"
#include "network/codec/ProtocolCodes.h"
#include "tools/devserver/ProtocolService.h"

namespace devserver {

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
    U16(DiskNetWork::KEY_STATUS, status);
    U32(DiskNetWork::KEY_UIN, account);
  }
  void Clear() { entries_.clear(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void Add(uint16_t key, uint8_t type, const void* data, uint32_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // A key written twice (the login reply names DiskNetWork::KEY_UIN and DiskNetWork::KEY_STATUS again) keeps its first place.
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
  DiskNetWork::VUDiskHeader header;
  CKeyValueU16 body;
  std::map<std::string, std::string> query;
};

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

// One command being served: the request, the account it was authenticated for, and the reply
// being built.
struct ProtocolService::Exchange {
  Exchange(const Decoded& decoded, uint32_t account_number, ReplyBody* reply, ServerLog* server_log)
      : request(decoded), command(decoded.header.command), account(account_number), body(reply),
        in(decoded.body), log(server_log) {}

  // A request key is missing or mistyped: the reply is ERR_OTHER alone.
  uint16_t Missing(uint16_t key);
  // The command failed with `status`: the reply is the base keys alone.
  uint16_t Fail(uint16_t status);

  const Decoded& request;
  const uint16_t command;
  const uint32_t account;
  ReplyBody* body;
  Reader in;
  ServerLog* log;
};

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_PROTOCOLEXCHANGE_H_

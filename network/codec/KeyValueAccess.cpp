/*
 * Overloads of GetReqValue and SetReqValue that pick, by the C++ type of the value, the matching
 * typed call on a CKeyValueBody, so the message code reads and writes every field through one
 * name. Wide strings pass through CMbcsconv as UTF-8 in both directions. A nested list is fetched
 * as a raw value and unpacked into a KVResultSet. The getters return the body's own answer; the
 * string, wide-string and list setters return false when conversion or storing fails.
 */
#include "network/codec/KeyValueAccess.h"

#include "network/codec/ProtocolText.h"

namespace DiskNetWork {

bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint8_t& v) { return body.GetU8(key, &v); }
bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint16_t& v) { return body.GetU16(key, &v); }
bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint32_t& v) { return body.GetU32(key, &v); }
bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint64_t& v) { return body.GetU64(key, &v); }
bool GetReqValue(const CKeyValueBody& body, unsigned short key, std::string& v) { return body.GetString(key, &v); }

// Decodes into a local and swaps only on success, so a failed lookup or conversion leaves v as it
// was.
bool GetReqValue(const CKeyValueBody& body, unsigned short key, std::wstring& v) {
  std::string bytes;
  if (!body.GetString(key, &bytes)) return false;
  std::wstring wide;
  if (!CMbcsconv::ToWide("utf-8", bytes, &wide)) return false;
  v.swap(wide);
  return true;
}

bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint8_t (&md5)[16]) { return body.GetMd5(key, md5); }
bool GetReqValue(const CKeyValueBody& body, unsigned short key, uint8_t (&sha1)[20]) { return body.GetSha1(key, sha1); }

bool GetReqValue(const CKeyValueBody& body, unsigned short key, svrlib::KVResultSet<unsigned short>& set) {
  // Cleared first, so a missing or wrongly typed key leaves an empty set rather than rows from an
  // earlier call.
  set.Clear();
  const svrlib::KVValue* value = body.Find(key);
  // Only a value typed KV_RESULTSET is unpacked; a present key of another type is false, as a
  // string key is in the access test.
  if (value == nullptr || value->Type() != svrlib::KV_RESULTSET) return false;
  // The consumed count is not wanted, so nullptr is passed.
  return set.Unpack(value->Data(), value->Length(), nullptr);
}

void SetReqValue(CKeyValueBody& body, unsigned short key, uint8_t v) { body.SetU8(key, v); }
void SetReqValue(CKeyValueBody& body, unsigned short key, uint16_t v) { body.SetU16(key, v); }
void SetReqValue(CKeyValueBody& body, unsigned short key, uint32_t v) { body.SetU32(key, v); }
void SetReqValue(CKeyValueBody& body, unsigned short key, uint64_t v) { body.SetU64(key, v); }
bool SetReqValue(CKeyValueBody& body, unsigned short key, const std::string& v) { return body.SetString(key, v); }

bool SetReqValue(CKeyValueBody& body, unsigned short key, const std::wstring& v) {
  std::string utf8;
  // A failed conversion stores nothing under the key.
  if (!CMbcsconv::FromWide("utf-8", v, &utf8)) return false;
  return body.SetString(key, utf8);
}

void SetReqValue(CKeyValueBody& body, unsigned short key, const uint8_t (&md5)[16]) { body.SetMd5(key, md5); }
void SetReqValue(CKeyValueBody& body, unsigned short key, const uint8_t (&sha1)[20]) { body.SetSha1(key, sha1); }

bool SetReqValue(CKeyValueBody& body, unsigned short key, svrlib::KVResultSet<unsigned short>& set) {
  // The whole set is packed into the body as one KV_RESULTSET value.
  return body.SetNested(key, svrlib::KV_RESULTSET, set);
}

}  // namespace DiskNetWork

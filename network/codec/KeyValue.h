// svrlib::CKeyValue: the key-value record that is the body of every storage-protocol packet and
// of the platform services' requests. A record maps a key (16-bit number, or a byte string) to a
// typed value (svrlib::KVValue).
//
// Wire form of a record: u32 big-endian entry count, then per entry in key order the key (u16
// big-endian, or u16 big-endian length plus bytes for string keys) and the value: u8 type, u8
// flag, then either the type's fixed number of data bytes (numbers little-endian) or a u32
// big-endian length and that many bytes.
//
// Ownership: values set through the setters own a copy of their bytes. Unpack parses in place:
// its values point into the caller's bytes, which must outlive the record (UnpackCopy keeps a
// private copy instead). Not thread-safe: one thread uses a record at a time.
#ifndef NETWORK_KEYVALUE_H_
#define NETWORK_KEYVALUE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network/codec/DataBuf.h"

namespace svrlib {

enum KVType {
  KV_TYPE_BEGIN = 0,
  KV_CHAR = 1,
  KV_UCHAR = 2,
  KV_SHORT = 3,
  KV_USHORT = 4,
  KV_INT = 5,
  KV_UINT = 6,
  KV_LLONG = 7,
  KV_ULLONG = 8,
  KV_FLOAT = 9,
  KV_DOUBLE = 10,
  KV_MD5HASH = 11,
  KV_SHA1HASH = 12,
  KV_STRING = 13,
  KV_BUFFER = 14,
  KV_KEYVALUE = 15,
  KV_RESULTSET = 16,
  KV_AUTOINC = 17,
  KV_OTHERTYPE = 18,
  KV_TYPE_END = 19,
};

// Raw data bytes of a fixed-size type; 0 for the variable ones (any id above 19 included).
uint32_t KVTypeFixedSize(unsigned type);
// "uint", "Md5Hash", ...; the empty string for 19 and above.
const char* KVTypeName(unsigned type);

// One typed value. Its bytes are either its own copy or a view of a parsed buffer.
class KVValue {
 public:
  KVValue();
  // A value owning a copy of `length` bytes.
  KVValue(uint8_t type, uint8_t flag, const void* data, uint32_t length);
  // A value viewing bytes it does not own.
  static KVValue View(uint8_t type, uint8_t flag, const uint8_t* data, uint32_t length);

  KVValue(const KVValue& other);
  KVValue& operator=(const KVValue& other);
  KVValue(KVValue&& other) noexcept;
  KVValue& operator=(KVValue&& other) noexcept;

  uint8_t Type() const { return type_; }
  uint8_t Flag() const { return flag_; }
  uint32_t Length() const { return length_; }
  const uint8_t* Data() const { return data_; }
  bool OwnsData() const { return owns_; }

  // The number widened by its type: signed types sign-extended, unsigned ones zero-extended,
  // floats converted (NaN and out-of-range values give 0); for other types a data length of
  // 1, 2, 4 or 8 bytes is read as an unsigned number of that width; anything else gives 0.
  int64_t AsInt64() const;

  // The bytes as text, one trailing NUL dropped when present.
  std::string AsString() const;

 private:
  uint8_t type_;
  uint8_t flag_;
  uint32_t length_;
  const uint8_t* data_;
  bool owns_;
  std::vector<uint8_t> storage_;
};

template <typename K>
class CKeyValue {
 public:
  typedef K KeyType;
  typedef std::map<K, KVValue> Map;

  CKeyValue();
  virtual ~CKeyValue();
  CKeyValue(const CKeyValue&) = delete;
  CKeyValue& operator=(const CKeyValue&) = delete;

  // Writes the record into `buf`, or into the record's own buffer (emptied first) when none is
  // given. Returns the number of bytes in that buffer and points *data at them; 0 and null on
  // failure (an item above 4 MiB, a key longer than 65535 bytes, or no memory).
  virtual uint32_t Pack(const uint8_t** data, DataBuf* buf = nullptr);
  // Parses a record from the caller's bytes in place. False on malformed or short input, also
  // when the entry count promises more entries than the bytes hold; the entries read before the
  // fault stay in the map. *consumed (may be null) is set on success.
  virtual bool Unpack(const uint8_t* data, uint32_t size, uint32_t* consumed);
  // As Unpack, on a private copy of the bytes.
  virtual bool UnpackCopy(const uint8_t* data, uint32_t size, uint32_t* consumed);

  // Convenience: the packed bytes as a vector. False when packing fails.
  bool PackTo(std::vector<uint8_t>* out);

  void Clear();
  size_t Count() const { return map_.size(); }
  const Map& Entries() const { return map_; }
  const KVValue* Find(const K& key) const;

  // Setters store flag 1 and a copy of the data, replacing an earlier value of the key.
  // SetValue refuses (false) a fixed-size type given another length.
  bool SetValue(const K& key, uint8_t type, const void* data, uint32_t length);
  void SetU8(const K& key, uint8_t v);
  void SetU16(const K& key, uint16_t v);
  void SetU32(const K& key, uint32_t v);
  void SetU64(const K& key, uint64_t v);
  void SetI32(const K& key, int32_t v);
  void SetI64(const K& key, int64_t v);
  // Stored with its terminating NUL, which the length counts.
  bool SetString(const K& key, const std::string& text);
  bool SetBuffer(const K& key, const void* data, uint32_t length);
  void SetMd5(const K& key, const uint8_t (&md5)[16]);
  void SetSha1(const K& key, const uint8_t (&sha1)[20]);
  // A nested record or result set, packed now.
  template <typename Nested>
  bool SetNested(const K& key, uint8_t type, Nested& nested) {
    DataBuf buf;
    const uint8_t* data = nullptr;
    const uint32_t n = nested.Pack(&data, &buf);
    if (n == 0) return false;
    return SetValue(key, type, data, n);
  }

  // Getters: false when the key is missing or its value does not fit the asked type. A number
  // fits when its type is the asked one, or its length is the asked width, or its type id is
  // below the asked one; the value is widened by its type and cut to the width.
  bool GetU8(const K& key, uint8_t* v) const;
  bool GetU16(const K& key, uint16_t* v) const;
  bool GetU32(const K& key, uint32_t* v) const;
  bool GetU64(const K& key, uint64_t* v) const;
  // A string or buffer value as bytes, one trailing NUL dropped.
  bool GetString(const K& key, std::string* v) const;
  // The bytes of a byte string, which the server may type either way: a buffer value's bytes
  // exactly as they travelled, a string value's without its terminating zero.
  bool GetBytes(const K& key, const uint8_t** data, uint32_t* length) const;
  bool GetMd5(const K& key, uint8_t (&md5)[16]) const;
  bool GetSha1(const K& key, uint8_t (&sha1)[20]) const;

 private:
  bool GetNumber(const K& key, uint8_t exact_type, uint32_t width, uint64_t* v) const;
  bool GetFixed(const K& key, uint8_t exact_type, uint32_t width, uint8_t* out) const;

  Map map_;
  std::unique_ptr<DataBuf> own_buf_;
  std::vector<uint8_t> copy_;  // the bytes UnpackCopy parsed
};

typedef CKeyValue<unsigned short> CKeyValueU16;
typedef CKeyValue<std::string> CKeyValueStr;

namespace detail {
// Key codec of the two record kinds.
bool WriteKey(DataBuf* buf, unsigned short key);
bool WriteKey(DataBuf* buf, const std::string& key);
bool ReadKey(DataBuf* buf, unsigned short* key);
bool ReadKey(DataBuf* buf, std::string* key);
// Writes one value (type, flag, data or length and data). False when it does not fit.
bool WriteValue(DataBuf* buf, const KVValue& value);
// Reads one value as a view into the buffer's bytes. False on short input.
bool ReadValue(DataBuf* buf, KVValue* value);
}  // namespace detail

}  // namespace svrlib

#endif  // NETWORK_KEYVALUE_H_

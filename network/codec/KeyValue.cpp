/*
 * Implements typed values and the key-value record codec. A KVValue keeps its type, flag and
 * bytes, either in its own storage_ or as a view of parsed bytes. Copies and moves re-point data_
 * at the new owner's storage. Pack writes the entry count, then each key and value in map key
 * order through the detail helpers. Unpack reads entries back as views into the caller's bytes.
 * Setters encode numbers little-endian into owned copies, and getters look a key up, check its
 * type or length, then widen or copy the bytes.
 */
#include "network/codec/KeyValue.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace svrlib {

namespace {

// Indexed by KVType id. KVTypeName returns entries only below KV_TYPE_END, so "type_end" is never
// handed out.
const char* const kTypeNames[20] = {
    "type_begin", "char",   "uchar",    "short",  "ushort", "int",     "uint",
    "llong",      "ullong", "float",    "double", "Md5Hash", "Sha1Hash", "string",
    "buffer",     "KeyValue", "ResultSet", "AutoInc", "OtherType", "type_end",
};

// Works from the highest byte down: bytes 2, 0, 0, 0 with width 4 give 2.
uint64_t ReadLittle(const uint8_t* p, uint32_t width) {
  uint64_t v = 0;
  for (uint32_t i = width; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// Lowest byte first: 0x1234 with width 2 writes 0x34, 0x12.
void WriteLittle(uint8_t* p, uint64_t v, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Float to integer without the undefined conversion of NaN or out-of-range values.
int64_t ClampToInt64(double d) {
  // The bounds are -2^63 and 2^63, both excluded. The negated test also rejects NaN, since every
  // comparison with NaN is false.
  if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18)) return 0;
  return int64_t(d);
}

}  // namespace

// Types returning 0 (string, buffer, nested record, result set, other) travel with a u32 length
// prefix instead.
uint32_t KVTypeFixedSize(unsigned type) {
  switch (type) {
    case KV_CHAR:
    case KV_UCHAR:
      return 1;
    case KV_SHORT:
    case KV_USHORT:
      return 2;
    case KV_INT:
    case KV_UINT:
    case KV_FLOAT:
    case KV_AUTOINC:
      return 4;
    case KV_LLONG:
    case KV_ULLONG:
    case KV_DOUBLE:
      return 8;
    case KV_MD5HASH:
      return 16;
    case KV_SHA1HASH:
      return 20;
    default:
      return 0;
  }
}

const char* KVTypeName(unsigned type) { return type < KV_TYPE_END ? kTypeNames[type] : ""; }

// ---- KVValue ----

KVValue::KVValue() : type_(KV_TYPE_BEGIN), flag_(0), length_(0), data_(nullptr), owns_(false) {}

// With length 0, data is never read and data_ stays null.
KVValue::KVValue(uint8_t type, uint8_t flag, const void* data, uint32_t length)
    : type_(type), flag_(flag), length_(length), data_(nullptr), owns_(true) {
  if (length > 0) {
    storage_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    data_ = storage_.data();
  }
}

// The value does not own the bytes; whoever does must keep them alive as long as the value.
KVValue KVValue::View(uint8_t type, uint8_t flag, const uint8_t* data, uint32_t length) {
  KVValue v;
  v.type_ = type;
  v.flag_ = flag;
  v.length_ = length;
  v.data_ = data;
  return v;
}

// An owner's data_ must point into its own copied storage_, not the source's. A view keeps sharing
// the same viewed bytes.
KVValue::KVValue(const KVValue& other)
    : type_(other.type_), flag_(other.flag_), length_(other.length_), data_(other.data_), owns_(other.owns_),
      storage_(other.storage_) {
  if (owns_) data_ = storage_.empty() ? nullptr : storage_.data();
}

// Copies first, then moves, so the members change only after the copy has succeeded.
KVValue& KVValue::operator=(const KVValue& other) {
  if (this != &other) {
    KVValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

KVValue::KVValue(KVValue&& other) noexcept
    : type_(other.type_), flag_(other.flag_), length_(other.length_), data_(other.data_), owns_(other.owns_),
      storage_(std::move(other.storage_)) {
  // The source is left with length 0 and null data, so it no longer refers to the moved bytes.
  if (owns_) data_ = storage_.empty() ? nullptr : storage_.data();
  other.length_ = 0;
  other.data_ = nullptr;
}

KVValue& KVValue::operator=(KVValue&& other) noexcept {
  if (this != &other) {
    type_ = other.type_;
    flag_ = other.flag_;
    length_ = other.length_;
    owns_ = other.owns_;
    storage_ = std::move(other.storage_);
    // A view keeps the source's pointer, and an owner points at the storage it just took over.
    data_ = owns_ ? (storage_.empty() ? nullptr : storage_.data()) : other.data_;
    other.length_ = 0;
    other.data_ = nullptr;
  }
  return *this;
}

// Example: KV_SHORT bytes 0xFF, 0xFF give -1, while KV_USHORT gives 65535.
int64_t KVValue::AsInt64() const {
  const uint32_t fixed = KVTypeFixedSize(type_);
  if (fixed != 0 && length_ < fixed) return 0;  // never read past the bytes there are
  switch (type_) {
    case KV_CHAR:
      return int8_t(data_[0]);
    case KV_SHORT:
      return int16_t(uint16_t(ReadLittle(data_, 2)));
    case KV_INT:
    case KV_AUTOINC:
      return int32_t(uint32_t(ReadLittle(data_, 4)));
    case KV_UCHAR:
      return data_[0];
    case KV_USHORT:
      return int64_t(ReadLittle(data_, 2));
    case KV_UINT:
      return int64_t(ReadLittle(data_, 4));
    case KV_LLONG:
    case KV_ULLONG:
      return int64_t(ReadLittle(data_, 8));
    case KV_FLOAT: {
      const uint32_t bits = uint32_t(ReadLittle(data_, 4));
      float f;
      memcpy(&f, &bits, 4);
      return ClampToInt64(f);
    }
    case KV_DOUBLE: {
      const uint64_t bits = ReadLittle(data_, 8);
      double d;
      memcpy(&d, &bits, 8);
      return ClampToInt64(d);
    }
    default:
      // Variable types of a numeric width are read unsigned: a 4-byte buffer 1, 0, 0, 0 gives 1.
      if (length_ == 1 || length_ == 2 || length_ == 4 || length_ == 8) return int64_t(ReadLittle(data_, length_));
      return 0;
  }
}

// Only one NUL goes: a 5-byte "row2" plus NUL gives 4 characters.
std::string KVValue::AsString() const {
  if (length_ == 0) return std::string();
  uint32_t n = length_;
  if (data_[n - 1] == 0) --n;
  return std::string(reinterpret_cast<const char*>(data_), n);
}

// ---- key and value codec ----

namespace detail {

bool WriteKey(DataBuf* buf, unsigned short key) { return buf->WriteU16(key); }

// A string key travels as a u16 length, then its bytes.
bool WriteKey(DataBuf* buf, const std::string& key) { return buf->WriteString16(key.data(), key.size()); }

bool ReadKey(DataBuf* buf, unsigned short* key) {
  uint16_t k;
  if (!buf->ReadU16(&k)) return false;
  *key = k;
  return true;
}

bool ReadKey(DataBuf* buf, std::string* key) {
  const uint8_t* data;
  uint16_t n;
  if (!buf->ReadString16(&data, &n)) return false;
  key->assign(reinterpret_cast<const char*>(data), n);
  return true;
}

bool WriteValue(DataBuf* buf, const KVValue& value) {
  const uint32_t fixed = KVTypeFixedSize(value.Type());
  if (fixed > 0) {
    // Fixed types must carry exactly their width, e.g. 4 bytes for KV_UINT.
    if (value.Length() != fixed) return false;
    return buf->Reserve(2 + fixed) == 0 && buf->WriteU8(value.Type()) && buf->WriteU8(value.Flag()) &&
           buf->WriteBytes(value.Data(), fixed);
  }
  // Variable values are written as type, flag, then a u32 length and the bytes.
  if (value.Length() > DataBuf::kMaxItemSize - 4) return false;
  return buf->Reserve(2) == 0 && buf->WriteU8(value.Type()) && buf->WriteU8(value.Flag()) &&
         buf->WriteBlock32(value.Data(), value.Length());
}

bool ReadValue(DataBuf* buf, KVValue* value) {
  // The 2-byte head is checked here, so the ReadBytes below cannot fail.
  if (buf->Length() < 2) return false;
  const uint8_t* head;
  buf->ReadBytes(2, &head);
  const uint8_t type = head[0];
  const uint8_t flag = head[1];
  const uint32_t fixed = KVTypeFixedSize(type);
  const uint8_t* data = nullptr;
  uint32_t length = fixed;
  if (fixed > 0) {
    if (!buf->ReadBytes(fixed, &data)) return false;
  } else if (!buf->ReadBlock32(&data, &length)) {
    return false;
  }
  *value = KVValue::View(type, flag, data, length);
  return true;
}

}  // namespace detail

// ---- CKeyValue ----

template <typename K>
CKeyValue<K>::CKeyValue() {}

template <typename K>
CKeyValue<K>::~CKeyValue() {}

template <typename K>
void CKeyValue<K>::Clear() {
  map_.clear();
}

template <typename K>
const KVValue* CKeyValue<K>::Find(const K& key) const {
  typename Map::const_iterator it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

template <typename K>
uint32_t CKeyValue<K>::Pack(const uint8_t** data, DataBuf* buf) {
  *data = nullptr;
  if (buf == nullptr) {
    if (!own_buf_) own_buf_.reset(new DataBuf);
    buf = own_buf_.get();
    buf->Clear();
  }
  // A full buffer is grown by 128 bytes first; a nonzero Reserve result is a failure.
  if (buf->Length() == buf->Capacity() && buf->Reserve(128) != 0) return 0;
  if (map_.size() > 0xFFFFFFFFu || !buf->WriteU32(uint32_t(map_.size()))) return 0;
  for (typename Map::const_iterator it = map_.begin(); it != map_.end(); ++it) {
    // Keys go out in map order, so equal maps always pack to equal bytes.
    if (!detail::WriteKey(buf, it->first) || !detail::WriteValue(buf, it->second)) return 0;
  }
  *data = buf->Data();
  return buf->Length();
}

template <typename K>
bool CKeyValue<K>::Unpack(const uint8_t* data, uint32_t size, uint32_t* consumed) {
  map_.clear();
  // The 4-byte minimum is why the count read below needs no check.
  if (data == nullptr || size < 4) return false;
  DataBuf in;
  in.Attach(data, size);
  uint32_t count = 0;
  in.ReadU32(&count);
  // The count is only a promise: entries are read while bytes remain, never allocated ahead.
  for (uint32_t i = 0; i < count; ++i) {
    if (in.Length() == 0) return false;  // fewer entries than announced
    K key;
    KVValue value;
    if (!detail::ReadKey(&in, &key) || !detail::ReadValue(&in, &value)) return false;
    // A repeated key keeps its first value; the second is dropped.
    map_.emplace(std::move(key), std::move(value));
  }
  // Set only on success: the count plus every entry read.
  if (consumed != nullptr) *consumed = size - in.Length();
  return true;
}

// The values view copy_, which lives as long as the record; the next UnpackCopy replaces it.
template <typename K>
bool CKeyValue<K>::UnpackCopy(const uint8_t* data, uint32_t size, uint32_t* consumed) {
  map_.clear();
  if (data == nullptr) return false;
  copy_.assign(data, data + size);
  return Unpack(copy_.data(), size, consumed);
}

template <typename K>
bool CKeyValue<K>::PackTo(std::vector<uint8_t>* out) {
  const uint8_t* data = nullptr;
  const uint32_t n = Pack(&data);
  if (n == 0) return false;
  out->assign(data, data + n);
  return true;
}

template <typename K>
bool CKeyValue<K>::SetValue(const K& key, uint8_t type, const void* data, uint32_t length) {
  const uint32_t fixed = KVTypeFixedSize(type);
  // A null pointer is refused only when bytes must be read; an empty buffer may pass null.
  if (fixed != 0 && length != fixed) return false;
  if (length > 0 && data == nullptr) return false;
  map_[key] = KVValue(type, 1, data, length);
  return true;
}

template <typename K>
void CKeyValue<K>::SetU8(const K& key, uint8_t v) {
  SetValue(key, KV_UCHAR, &v, 1);
}

template <typename K>
void CKeyValue<K>::SetU16(const K& key, uint16_t v) {
  uint8_t b[2];
  // For example, 0x1234 is stored as 0x34, 0x12.
  WriteLittle(b, v, 2);
  SetValue(key, KV_USHORT, b, 2);
}

template <typename K>
void CKeyValue<K>::SetU32(const K& key, uint32_t v) {
  uint8_t b[4];
  WriteLittle(b, v, 4);
  SetValue(key, KV_UINT, b, 4);
}

template <typename K>
void CKeyValue<K>::SetU64(const K& key, uint64_t v) {
  uint8_t b[8];
  WriteLittle(b, v, 8);
  SetValue(key, KV_ULLONG, b, 8);
}

template <typename K>
void CKeyValue<K>::SetI32(const K& key, int32_t v) {
  uint8_t b[4];
  // Two's complement through the unsigned cast: -5 is stored as FB FF FF FF.
  WriteLittle(b, uint32_t(v), 4);
  SetValue(key, KV_INT, b, 4);
}

template <typename K>
void CKeyValue<K>::SetI64(const K& key, int64_t v) {
  uint8_t b[8];
  WriteLittle(b, uint64_t(v), 8);
  SetValue(key, KV_LLONG, b, 8);
}

template <typename K>
bool CKeyValue<K>::SetString(const K& key, const std::string& text) {
  // "row2" is stored as 5 bytes; the size limit leaves room for that extra NUL.
  if (text.size() >= DataBuf::kMaxItemSize) return false;
  return SetValue(key, KV_STRING, text.c_str(), uint32_t(text.size() + 1));
}

template <typename K>
bool CKeyValue<K>::SetBuffer(const K& key, const void* data, uint32_t length) {
  return SetValue(key, KV_BUFFER, data, length);
}

template <typename K>
void CKeyValue<K>::SetMd5(const K& key, const uint8_t (&md5)[16]) {
  SetValue(key, KV_MD5HASH, md5, 16);
}

template <typename K>
void CKeyValue<K>::SetSha1(const K& key, const uint8_t (&sha1)[20]) {
  SetValue(key, KV_SHA1HASH, sha1, 20);
}

// For GetU32 (KV_UINT, width 4): a KV_UCHAR value passes since its id 2 is below 6. A KV_INT -1
// passes too, widens to -1, and is masked to 0xFFFFFFFF. A 4-byte KV_UINT asked through GetU8
// fails: its type differs, its length is not 1, and its id 6 is not below 2.
template <typename K>
bool CKeyValue<K>::GetNumber(const K& key, uint8_t exact_type, uint32_t width, uint64_t* v) const {
  const KVValue* value = Find(key);
  if (value == nullptr) return false;
  if (value->Type() != exact_type && value->Length() != width && value->Type() >= exact_type) return false;
  const uint64_t n = uint64_t(value->AsInt64());
  *v = width >= 8 ? n : (n & ((uint64_t(1) << (8 * width)) - 1));
  return true;
}

template <typename K>
bool CKeyValue<K>::GetU8(const K& key, uint8_t* v) const {
  uint64_t n;
  if (!GetNumber(key, KV_UCHAR, 1, &n)) return false;
  *v = uint8_t(n);
  return true;
}

template <typename K>
bool CKeyValue<K>::GetU16(const K& key, uint16_t* v) const {
  uint64_t n;
  if (!GetNumber(key, KV_USHORT, 2, &n)) return false;
  *v = uint16_t(n);
  return true;
}

template <typename K>
bool CKeyValue<K>::GetU32(const K& key, uint32_t* v) const {
  uint64_t n;
  if (!GetNumber(key, KV_UINT, 4, &n)) return false;
  *v = uint32_t(n);
  return true;
}

template <typename K>
bool CKeyValue<K>::GetU64(const K& key, uint64_t* v) const {
  return GetNumber(key, KV_ULLONG, 8, v);
}

template <typename K>
bool CKeyValue<K>::GetBytes(const K& key, const uint8_t** data, uint32_t* length) const {
  const KVValue* value = Find(key);
  if (value == nullptr || (value->Type() != KV_STRING && value->Type() != KV_BUFFER)) return false;
  uint32_t n = value->Length();
  if (value->Type() == KV_STRING && n > 0 && value->Data()[n - 1] == 0) --n;
  *data = value->Data();
  *length = n;
  return true;
}

template <typename K>
bool CKeyValue<K>::GetString(const K& key, std::string* v) const {
  const KVValue* value = Find(key);
  if (value == nullptr || (value->Type() != KV_STRING && value->Type() != KV_BUFFER)) return false;
  *v = value->AsString();
  return true;
}

template <typename K>
bool CKeyValue<K>::GetFixed(const K& key, uint8_t exact_type, uint32_t width, uint8_t* out) const {
  const KVValue* value = Find(key);
  // Together the two checks require only that the length equals the width; a value of another type
  // with that length is copied too.
  if (value == nullptr || (value->Type() != exact_type && value->Length() != width)) return false;
  if (value->Length() != width) return false;
  memcpy(out, value->Data(), width);
  return true;
}

template <typename K>
bool CKeyValue<K>::GetMd5(const K& key, uint8_t (&md5)[16]) const {
  return GetFixed(key, KV_MD5HASH, 16, md5);
}

template <typename K>
bool CKeyValue<K>::GetSha1(const K& key, uint8_t (&sha1)[20]) const {
  return GetFixed(key, KV_SHA1HASH, 20, sha1);
}

// Only these two key types are compiled; other key types have no definitions to link against.
template class CKeyValue<unsigned short>;
template class CKeyValue<std::string>;

}  // namespace svrlib

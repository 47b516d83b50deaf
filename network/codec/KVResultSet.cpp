/*
 * Turns tables of rows that share column definitions into the byte form of key-value records and
 * parses them back. EncodeDef and DecodeDef map one definition to and from 6 bytes, and
 * WriteColumns and ReadColumns handle the counted list of key and definition pairs.
 * KVResultSet::Pack writes the row count, then the columns, then each row's record into one
 * buffer. Unpack reads the two counts, then the columns, then parses rows one after another,
 * advancing by the bytes each row used. Every row holds a pointer to its set's columns_ map, so a
 * set's rows must not outlive it.
 */
#include "network/codec/KVResultSet.h"

namespace svrlib {

namespace {

// The size goes out low byte first: a size of 4 fills out[2..5] with 4, 0, 0, 0.
void EncodeDef(const KVColumnDef& def, uint8_t (&out)[6]) {
  out[0] = def.type;
  out[1] = def.flag;
  for (int i = 0; i < 4; ++i) out[2 + i] = uint8_t(def.size >> (8 * i));
}

// Inverse of EncodeDef; `in` must point at 6 readable bytes.
KVColumnDef DecodeDef(const uint8_t* in) {
  KVColumnDef def;
  def.type = in[0];
  def.flag = in[1];
  def.size = uint32_t(in[2]) | (uint32_t(in[3]) << 8) | (uint32_t(in[4]) << 16) | (uint32_t(in[5]) << 24);
  return def;
}

// emplace keeps the first definition of a repeated key. Pairs read before a short read stay in the
// map.
template <typename K>
bool ReadColumns(DataBuf* in, uint32_t count, std::map<K, KVColumnDef>* columns) {
  // Each definition needs its bytes: the loop ends at the data's end whatever the count says.
  for (uint32_t i = 0; i < count; ++i) {
    K key;
    const uint8_t* def;
    if (!detail::ReadKey(in, &key) || !in->ReadBytes(6, &def)) return false;
    columns->emplace(std::move(key), DecodeDef(def));
  }
  return true;
}

// Without a caller buffer, the lazily created own buffer is used and emptied, so each Pack starts
// fresh. A caller's buffer is appended to, not cleared.
DataBuf* PrepareBuffer(DataBuf* buf, std::unique_ptr<DataBuf>* own) {
  if (buf == nullptr) {
    if (!*own) own->reset(new DataBuf);
    buf = own->get();
    buf->Clear();
  }
  // A full buffer gets 128 more bytes first; a nonzero Reserve result counts as failure.
  if (buf->Length() == buf->Capacity() && buf->Reserve(128) != 0) return nullptr;
  return buf;
}

}  // namespace

namespace detail {

template <typename K>
bool WriteColumns(DataBuf* buf, const std::map<K, KVColumnDef>& columns) {
  // The count is a u32 on the wire, so a larger map is refused rather than truncated.
  if (columns.size() > 0xFFFFFFFFu || !buf->WriteU32(uint32_t(columns.size()))) return false;
  for (typename std::map<K, KVColumnDef>::const_iterator it = columns.begin(); it != columns.end(); ++it) {
    uint8_t def[6];
    EncodeDef(it->second, def);
    if (!WriteKey(buf, it->first) || !buf->WriteBytes(def, 6)) return false;
  }
  return true;
}

}  // namespace detail

// ---- KVResultRow ----

template <typename K>
KVResultRow<K>::KVResultRow(const Columns* columns) : columns_(columns) {}

template <typename K>
KVResultRow<K>::~KVResultRow() {}

// Writes the definitions, then the row's record, into the same buffer. The record Pack's length
// and pointer cover the whole buffer, so only its zero result is checked. *data is set to the
// buffer start instead.
template <typename K>
uint32_t KVResultRow<K>::Pack(const uint8_t** data, DataBuf* buf) {
  *data = nullptr;
  buf = PrepareBuffer(buf, &own_buf_);
  if (buf == nullptr || !detail::WriteColumns(buf, *columns_)) return 0;
  const uint8_t* ignored;
  if (values_.Pack(&ignored, buf) == 0) return 0;
  *data = buf->Data();
  return buf->Length();
}

// Only the record is read, as views into the caller's bytes.
template <typename K>
bool KVResultRow<K>::Unpack(const uint8_t* data, uint32_t size, uint32_t* consumed) {
  return values_.Unpack(data, size, consumed);
}

// ---- KVResultSet ----

template <typename K>
KVResultSet<K>::KVResultSet() : announced_rows_(0), announced_columns_(0) {}

template <typename K>
KVResultSet<K>::~KVResultSet() {}

template <typename K>
void KVResultSet<K>::Clear() {
  rows_.clear();
  columns_.clear();
  announced_rows_ = announced_columns_ = 0;
}

// Flag is always 1. Size 0 takes the type's fixed size, so KV_UINT gives 4 and variable types stay
// 0. Re-adding a key replaces its definition.
template <typename K>
void KVResultSet<K>::AddColumn(const K& key, uint8_t type, uint32_t size) {
  KVColumnDef def;
  def.type = type;
  def.flag = 1;
  def.size = size != 0 ? size : KVTypeFixedSize(type);
  columns_[key] = def;
}

template <typename K>
KVResultRow<K>& KVResultSet<K>::AddRow() {
  // Rows live on the heap, so the returned reference stays valid when rows_ grows.
  rows_.emplace_back(new KVResultRow<K>(&columns_));
  return *rows_.back();
}

template <typename K>
uint32_t KVResultSet<K>::Pack(const uint8_t** data, DataBuf* buf) {
  *data = nullptr;
  buf = PrepareBuffer(buf, &own_buf_);
  // The row count is a u32 on the wire.
  if (buf == nullptr || rows_.size() > 0xFFFFFFFFu) return 0;
  if (!buf->WriteU32(uint32_t(rows_.size())) || !detail::WriteColumns(buf, columns_)) return 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const uint8_t* ignored;
    if (rows_[i]->Values().Pack(&ignored, buf) == 0) return 0;
  }
  *data = buf->Data();
  return buf->Length();
}

template <typename K>
bool KVResultSet<K>::Unpack(const uint8_t* data, uint32_t size, uint32_t* consumed) {
  // Clearing first keeps an earlier parse from mixing into this one; the announced counts reset
  // too.
  Clear();
  if (data == nullptr) return false;
  DataBuf in;
  in.Attach(data, size);
  // The counts are kept even when a later step fails, so dumps can show them.
  if (!in.ReadU32(&announced_rows_) || !in.ReadU32(&announced_columns_)) return false;
  if (!ReadColumns(&in, announced_columns_, &columns_)) return false;
  for (uint32_t i = 0; i < announced_rows_; ++i) {
    if (in.Length() == 0) return false;  // fewer rows than announced
    std::unique_ptr<KVResultRow<K> > row(new KVResultRow<K>(&columns_));
    uint32_t used = 0;
    // The row parses from the current position, and its `used` bytes are then skipped.
    if (!row->Unpack(in.Data(), in.Length(), &used)) return false;
    rows_.push_back(std::move(row));
    const uint8_t* skipped;
    in.ReadBytes(used, &skipped);
  }
  // On success this is the header, the columns and every row.
  if (consumed != nullptr) *consumed = size - in.Length();
  return true;
}

template class KVResultRow<unsigned short>;
template class KVResultRow<std::string>;
template class KVResultSet<unsigned short>;
template class KVResultSet<std::string>;
template bool detail::WriteColumns(DataBuf*, const std::map<unsigned short, KVColumnDef>&);
template bool detail::WriteColumns(DataBuf*, const std::map<std::string, KVColumnDef>&);

}  // namespace svrlib

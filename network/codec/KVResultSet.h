// svrlib::KVResultSet and svrlib::KVResultRow: a table of rows that share column definitions,
// carried as one value (type ResultSet) inside a key-value record; listings and change lists
// travel this way.
//
// Wire form of a set: u32 big-endian row count, u32 big-endian column count, per column (in key
// order) the column key and its 6-byte definition {u8 type, u8 flag, u32 size in little-endian
// memory order}, then each row as a key-value record. A row packed alone carries the column
// count and definitions before its record.
//
// Rows parsed by Unpack view the caller's bytes (see CKeyValue). Not thread-safe.
#ifndef NETWORK_KVRESULTSET_H_
#define NETWORK_KVRESULTSET_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "network/codec/KeyValue.h"

namespace svrlib {

struct KVColumnDef {
  uint8_t type = 0;
  uint8_t flag = 0;
  uint32_t size = 0;
};

template <typename K>
class KVResultRow {
 public:
  typedef std::map<K, KVColumnDef> Columns;

  // The row refers to its set's column definitions, which must outlive it.
  explicit KVResultRow(const Columns* columns);
  virtual ~KVResultRow();
  KVResultRow(const KVResultRow&) = delete;
  KVResultRow& operator=(const KVResultRow&) = delete;

  // Column count, definitions, then the row's record.
  virtual uint32_t Pack(const uint8_t** data, DataBuf* buf = nullptr);
  // The row's record only (the definitions are the set's).
  virtual bool Unpack(const uint8_t* data, uint32_t size, uint32_t* consumed);

  CKeyValue<K>& Values() { return values_; }
  const CKeyValue<K>& Values() const { return values_; }
  const Columns& ColumnDefs() const { return *columns_; }

 private:
  const Columns* columns_;
  CKeyValue<K> values_;
  std::unique_ptr<DataBuf> own_buf_;
};

template <typename K>
class KVResultSet {
 public:
  typedef typename KVResultRow<K>::Columns Columns;

  KVResultSet();
  virtual ~KVResultSet();
  KVResultSet(const KVResultSet&) = delete;
  KVResultSet& operator=(const KVResultSet&) = delete;

  // Returns the bytes in the buffer (its own when none is given) and points *data at them; 0 and
  // null on failure.
  virtual uint32_t Pack(const uint8_t** data, DataBuf* buf = nullptr);
  // False on short or malformed input, or when fewer rows follow than the count announces; the
  // rows read before the fault stay. Nothing is allocated ahead from the counts.
  virtual bool Unpack(const uint8_t* data, uint32_t size, uint32_t* consumed);

  void Clear();
  void AddColumn(const K& key, uint8_t type, uint32_t size = 0);
  KVResultRow<K>& AddRow();

  const Columns& ColumnDefs() const { return columns_; }
  size_t RowCount() const { return rows_.size(); }
  const KVResultRow<K>& Row(size_t i) const { return *rows_[i]; }
  KVResultRow<K>& Row(size_t i) { return *rows_[i]; }
  // The counts as the last parsed header announced them (for dumps).
  uint32_t AnnouncedRows() const { return announced_rows_; }
  uint32_t AnnouncedColumns() const { return announced_columns_; }

 private:
  Columns columns_;
  std::vector<std::unique_ptr<KVResultRow<K> > > rows_;
  uint32_t announced_rows_;
  uint32_t announced_columns_;
  std::unique_ptr<DataBuf> own_buf_;
};

typedef KVResultSet<unsigned short> KVResultSetU16;
typedef KVResultSet<std::string> KVResultSetStr;
typedef KVResultRow<unsigned short> KVResultRowU16;

namespace detail {
template <typename K>
bool WriteColumns(DataBuf* buf, const std::map<K, KVColumnDef>& columns);
}  // namespace detail

}  // namespace svrlib

#endif  // NETWORK_KVRESULTSET_H_

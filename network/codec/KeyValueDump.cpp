/*
 * Turns key-value records and result sets into indented log text. DumpKeyValue and DumpResultSet
 * start DumpRecordInto or DumpSetInto at depth 0 with no indent. Those two call each other, each
 * row or nested value one tab deeper, unpacking nested lists and records until kMaxDepth. Each
 * pair prints its KEY_* name, raw key, type and length, and DumpValueText supplies the data unless
 * IsSecretKey holds for the key. Hex and string output are capped at 10236 characters.
 */
#include "network/codec/KeyValueDump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Util/HexText.h"
#include "network/codec/ProtocolCodes.h"

namespace svrlib {

namespace {

const size_t kMaxHexChars = 10236;
const size_t kMaxTextChars = 10236;
// Lists inside lists are dumped this deep; deeper ones only by type and length.
const int kMaxDepth = 6;

// The number a key stands for: itself, or a string key read as a decimal number.
int KeyNumber(unsigned short key) { return key; }
// Any non-digit, or a value already past 100000 before the next digit, gives -1, so a long digit
// string cannot overflow int; an empty key also gives -1.
int KeyNumber(const std::string& key) {
  int n = 0;
  for (char c : key) {
    if (c < '0' || c > '9' || n > 100000) return -1;
    n = n * 10 + (c - '0');
  }
  return key.empty() ? -1 : n;
}

std::string KeyText(unsigned short key) { return std::to_string(key); }
std::string KeyText(const std::string& key) {
  std::string out;
  // At most 64 characters, with bytes below 0x20 shown as '.', so a long or binary key keeps the
  // log line short and printable.
  for (char c : key.substr(0, 64)) out += (static_cast<unsigned char>(c) < 0x20) ? '.' : c;
  return out;
}

std::string Hex(const uint8_t* data, uint32_t length) {
  // Two hex characters per byte, so at most 5118 bytes are shown, which gives the 10236-character
  // cap.
  return BytesToHexA(data, std::min<size_t>(length, kMaxHexChars / 2));
}

std::string FloatText(double d) {
  char text[64];
  // _snprintf leaves the text unterminated when it truncates, so the last byte is set by hand.
  _snprintf(text, sizeof(text) - 1, "%f", d);
  text[sizeof(text) - 1] = '\0';
  return text;
}

// Declared ahead because DumpSetInto and DumpRecordInto call each other.
template <typename K>
void DumpRecordInto(const CKeyValue<K>& record, const std::string& indent, int depth, std::string* out);

template <typename K>
void DumpSetInto(const KVResultSet<K>& set, const std::string& indent, int depth, std::string* out) {
  *out += indent + "ResultSet row count:" + std::to_string(set.AnnouncedRows()) +
          ", field count:" + std::to_string(set.AnnouncedColumns());
  // The header prints AnnouncedRows and AnnouncedColumns, while the row loop below walks RowCount,
  // so a list that parsed only in part shows the rows it has.
  for (typename KVResultSet<K>::Columns::const_iterator it = set.ColumnDefs().begin(); it != set.ColumnDefs().end();
       ++it) {
    *out += std::string(", define: [ type:") + KVTypeName(it->second.type) + "] fieldName:" +
            DiskNetWork::KeyName(KeyNumber(it->first)) + ", size:" + std::to_string(it->second.size);
  }
  *out += "\n";
  for (size_t i = 0; i < set.RowCount(); ++i) {
    *out += indent + "\trow [" + std::to_string(i) + "]\n";
    // Rows print one tab deeper and count one more level, so nesting through lists also stops at
    // kMaxDepth.
    DumpRecordInto(set.Row(i).Values(), indent + "\t", depth + 1, out);
  }
}

template <typename K>
void DumpRecordInto(const CKeyValue<K>& record, const std::string& indent, int depth, std::string* out) {
  *out += indent + "KeyValue pair count:" + std::to_string(record.Count()) + "\n";
  size_t index = 0;
  for (typename CKeyValue<K>::Map::const_iterator it = record.Entries().begin(); it != record.Entries().end();
       ++it, ++index) {
    const int number = KeyNumber(it->first);
    const KVValue& value = it->second;
    *out += indent + "\t[" + std::to_string(index) + "] key:" + DiskNetWork::KeyName(number) + "(" +
            KeyText(it->first) + "), value: [ type:" + KVTypeName(value.Type()) +
            ", len:" + std::to_string(value.Length());
    // For a secret key the continue skips both the data and any nested expansion, so nothing
    // inside the value reaches the log.
    if (IsSecretKey(number)) {
      *out += " ]\n";
      continue;
    }
    *out += ", data:" + DumpValueText(value) + " ]\n";
    // At depth 6 and below a nested value still gets its summary line but is not unpacked.
    if (depth >= kMaxDepth) continue;
    if (value.Type() == KV_RESULTSET) {
      KVResultSet<K> nested;
      nested.Unpack(value.Data(), value.Length(), nullptr);  // what parsed is shown
      DumpSetInto(nested, indent + "\t", depth + 1, out);
    } else if (value.Type() == KV_KEYVALUE) {
      CKeyValue<K> nested;
      // As for lists, the Unpack result is ignored and whatever entries were read are dumped.
      nested.Unpack(value.Data(), value.Length(), nullptr);
      DumpRecordInto(nested, indent + "\t", depth + 1, out);
    }
  }
}

}  // namespace

bool IsSecretKey(int key) {
  switch (key) {
    case DiskNetWork::KEY_UPLOAD_KEY:
    case DiskNetWork::KEY_DOWNLOAD_URL:
    case DiskNetWork::KEY_DOWNLOAD_COOKIE:
    case DiskNetWork::KEY_DOWNLOAD_COOKIE_NAME:
    case DiskNetWork::KEY_FILE_DOV_KEY:
    case DiskNetWork::KEY_DIR_DOV_KEY:
    case DiskNetWork::KEY_PAR_DIR_DOV_KEY:
    case DiskNetWork::KEY_FILE_DOV_KEY_2:
    case DiskNetWork::KEY_DIR_DOV_KEY_2:
    case DiskNetWork::KEY_PAR_DIR_DOV_KEY_2:
      return true;
    default:
      return false;
  }
}

std::string DumpValueText(const KVValue& value) {
  const uint32_t fixed = KVTypeFixedSize(value.Type());
  // A fixed-size type whose data is shorter than KVTypeFixedSize prints nothing, so the memcpy
  // calls below never read past the value.
  if (fixed != 0 && value.Length() < fixed) return std::string();
  switch (value.Type()) {
    case KV_CHAR:
    case KV_SHORT:
    case KV_INT:
    case KV_AUTOINC:
    case KV_LLONG:
      return std::to_string(value.AsInt64());
    case KV_UCHAR:
    case KV_USHORT:
    case KV_UINT:
    case KV_ULLONG:
      // The cast turns a negative AsInt64 result into its unsigned 64-bit value, so -1 prints as
      // 18446744073709551615.
      return std::to_string(uint64_t(value.AsInt64()));
    case KV_FLOAT: {
      float f;
      // memcpy reads the bytes without needing Data() to be aligned for float.
      memcpy(&f, value.Data(), 4);
      return FloatText(f);
    }
    case KV_DOUBLE: {
      double d;
      memcpy(&d, value.Data(), 8);
      return FloatText(d);
    }
    case KV_MD5HASH:
    case KV_SHA1HASH:
    case KV_BUFFER:
      return Hex(value.Data(), value.Length());
    case KV_STRING: {
      std::string text;
      // Stops at the first NUL, so a terminating zero is not printed, or once 10236 characters are
      // out.
      for (uint32_t i = 0; i < value.Length() && text.size() < kMaxTextChars; ++i) {
        const unsigned char c = value.Data()[i];
        if (c == 0) break;
        text += c < 0x20 ? '.' : char(c);
      }
      return text;
    }
    default:
      return std::string();
  }
}

// Each entry point starts at depth 0 with an empty indent; the std::string-key versions below
// share the same templates.
std::string DumpKeyValue(const CKeyValue<unsigned short>& record) {
  std::string out;
  DumpRecordInto(record, std::string(), 0, &out);
  return out;
}

std::string DumpKeyValue(const CKeyValue<std::string>& record) {
  std::string out;
  DumpRecordInto(record, std::string(), 0, &out);
  return out;
}

std::string DumpResultSet(const KVResultSet<unsigned short>& set) {
  std::string out;
  DumpSetInto(set, std::string(), 0, &out);
  return out;
}

std::string DumpResultSet(const KVResultSet<std::string>& set) {
  std::string out;
  DumpSetInto(set, std::string(), 0, &out);
  return out;
}

}  // namespace svrlib

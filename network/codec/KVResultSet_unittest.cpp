/*
 * Tests the wire bytes and parsing of result sets, and the text dumps of key-value records. The
 * result-set tests pin the exact packed bytes of a one-row set, round-trip a set with string keys,
 * and feed cut or inflated inputs to check which rows survive. The dump tests check line layout
 * and key naming. They also check that credential-like keys never show their value, that nested
 * lists print row by row, and that long buffers and deep nesting stay bounded.
 */
#include "network/codec/KVResultSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/codec/KeyValueDump.h"
#include "network/codec/ProtocolCodes.h"

namespace {

using svrlib::KVResultSet;
typedef std::vector<uint8_t> Bytes;

// Copies the bytes because they sit in the set's own buffer, which the next Pack empties.
template <typename Set>
Bytes Pack(Set& set) {
  const uint8_t* data = nullptr;
  const uint32_t n = set.Pack(&data);
  EXPECT_NE(0u, n);
  return Bytes(data, data + n);
}

TEST(KVResultSetTest, GoldenBytesOfOneRow) {
  KVResultSet<unsigned short> set;
  set.AddColumn(33, svrlib::KV_UINT);
  set.AddRow().Values().SetU32(33, 2);
  // Trace: each u32 is big-endian, the column key 33 is u16, and its definition is type 6, flag 1,
  // then size 4 low byte first. The record is entry count 1, key 33, type 6, flag 1, and value 2
  // in little-endian.
  const Bytes expected = {
      0, 0, 0, 1,                    // rows
      0, 0, 0, 1,                    // columns
      0, 33, 6, 1, 4, 0, 0, 0,       // column 33: uint, flag 1, size 4 (little-endian)
      0, 0, 0, 1, 0, 33, 6, 1, 2, 0, 0, 0,  // the row's record
  };
  EXPECT_EQ(expected, Pack(set));

  // A row alone has no row count: the column count comes first, then the same definition and
  // record.
  const Bytes row_alone = {0, 0, 0, 1, 0, 33, 6, 1, 4, 0, 0, 0, 0, 0, 0, 1, 0, 33, 6, 1, 2, 0, 0, 0};
  const uint8_t* data = nullptr;
  const uint32_t n = set.Row(0).Pack(&data);
  EXPECT_EQ(row_alone, Bytes(data, data + n));
}

TEST(KVResultSetTest, RoundTripWithStringKeys) {
  KVResultSet<std::string> set;
  set.AddColumn("34", svrlib::KV_STRING);
  for (int i = 0; i < 3; ++i) set.AddRow().Values().SetString("34", "row" + std::to_string(i));
  const Bytes packed = Pack(set);
  KVResultSet<std::string> back;
  uint32_t consumed = 0;
  ASSERT_TRUE(back.Unpack(packed.data(), uint32_t(packed.size()), &consumed));
  // Success must account for every byte: header, column and the three records.
  EXPECT_EQ(packed.size(), consumed);
  ASSERT_EQ(3u, back.RowCount());
  std::string s;
  ASSERT_TRUE(back.Row(2).Values().GetString("34", &s));
  EXPECT_EQ("row2", s);
  EXPECT_EQ(svrlib::KV_STRING, back.ColumnDefs().at("34").type);
  // Repacking the parsed set must give identical bytes. The parsed rows view `packed`, which stays
  // alive for the whole test.
  EXPECT_EQ(packed, Pack(back));
}

TEST(KVResultSetTest, MalformedSetsKeepTheRowsReadBefore) {
  KVResultSet<unsigned short> set;
  set.AddColumn(1, svrlib::KV_UCHAR);
  for (uint8_t i = 0; i < 3; ++i) set.AddRow().Values().SetU8(1, i);
  // The good input is 43 bytes. Each row is 9 bytes: a 4-byte entry count, a 2-byte key, type,
  // flag and one data byte.
  const Bytes good = Pack(set);  // 4 + 4 + 8 + 3 rows of 9 bytes
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    size_t rows;
  } cases[] = {
      {"whole", good, true, 3},
      {"last row cut", Bytes(good.begin(), good.end() - 1), false, 2},
      {"rows missing", Bytes(good.begin(), good.end() - 9), false, 2},
      {"only counts", Bytes(good.begin(), good.begin() + 8), false, 0},
      {"counts cut", Bytes(good.begin(), good.begin() + 7), false, 0},
      {"column definition cut", Bytes(good.begin(), good.begin() + 12), false, 0},
      {"no rows and no columns", {0, 0, 0, 0, 0, 0, 0, 0}, true, 0},
      {"huge counts, no data", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
  };
  // Traces: with 42 bytes, the third row's data byte is missing. With 34 bytes, two rows parse and
  // the empty remainder fails the third. With 8 or 12 bytes, the column key or its 6-byte
  // definition is short. With 7 bytes, the column count is cut. With 0xFF counts, the first column
  // key cannot be read.
  for (const Case& c : cases) {
    KVResultSet<unsigned short> back;
    EXPECT_EQ(c.ok, back.Unpack(c.bytes.data(), uint32_t(c.bytes.size()), nullptr)) << c.what;
    EXPECT_EQ(c.rows, back.RowCount()) << c.what;
  }
}

TEST(KeyValueDumpTest, LinesNameKeysTypesAndValues) {
  svrlib::CKeyValue<unsigned short> record;
  record.SetU32(DiskNetWork::KEY_UIN, 10001);
  record.SetString(DiskNetWork::KEY_FILE_NAME, "a\nb");
  uint8_t md5[16] = {0xAB, 0x01};
  record.SetMd5(DiskNetWork::KEY_FILE_MD5_2, md5);
  record.SetI32(84, -5);
  const std::string dump = svrlib::DumpKeyValue(record);
  // Lines follow key order 17, 23, 84, 98. The newline prints as a dot, and len 4 counts the
  // string's terminating NUL.
  EXPECT_EQ(
      "KeyValue pair count:4\n"
      "\t[0] key:KEY_UIN(17), value: [ type:uint, len:4, data:10001 ]\n"
      "\t[1] key:KEY_FILE_NAME(23), value: [ type:string, len:4, data:a.b ]\n"
      "\t[2] key:UnknownKey(84), value: [ type:int, len:4, data:-5 ]\n"
      "\t[3] key:KEY_FILE_MD5_2(98), value: [ type:Md5Hash, len:16, data:AB010000000000000000000000000000 ]\n",
      dump);
}

TEST(KeyValueDumpTest, CredentialsShowOnlyTypeAndLength) {
  // Every kind of DOV key included: each names stored content to whoever holds it.
  const int secret_keys[] = {DiskNetWork::KEY_UPLOAD_KEY,        DiskNetWork::KEY_DOWNLOAD_URL,
                             DiskNetWork::KEY_DOWNLOAD_COOKIE,   DiskNetWork::KEY_DOWNLOAD_COOKIE_NAME,
                             DiskNetWork::KEY_FILE_DOV_KEY,      DiskNetWork::KEY_DIR_DOV_KEY,
                             DiskNetWork::KEY_PAR_DIR_DOV_KEY,   DiskNetWork::KEY_FILE_DOV_KEY_2,
                             DiskNetWork::KEY_DIR_DOV_KEY_2,     DiskNetWork::KEY_PAR_DIR_DOV_KEY_2};
  // Each key is checked in both record kinds; the string-keyed record uses the key's decimal text.
  for (int key : secret_keys) {
    svrlib::CKeyValue<unsigned short> record;
    record.SetString(uint16_t(key), "TOPSECRET");
    svrlib::CKeyValue<std::string> by_name;
    by_name.SetBuffer(std::to_string(key), "TOPSECRET", 9);
    const std::string dumps[] = {svrlib::DumpKeyValue(record), svrlib::DumpKeyValue(by_name)};
    for (const std::string& dump : dumps) {
      // The value must appear neither as text nor as hexadecimal, while the key's name and length
      // still show.
      EXPECT_EQ(std::string::npos, dump.find("TOPSECRET")) << dump;
      EXPECT_EQ(std::string::npos, dump.find("544F50")) << dump;  // nor as hexadecimal
      EXPECT_NE(std::string::npos, dump.find(DiskNetWork::KeyName(key))) << dump;
      EXPECT_NE(std::string::npos, dump.find("len:")) << dump;
    }
  }
}

TEST(KeyValueDumpTest, ListsDumpRowByRowBeneathTheirPair) {
  KVResultSet<unsigned short> list;
  list.AddColumn(DiskNetWork::KEY_DIR_ID, svrlib::KV_UINT);
  list.AddRow().Values().SetU32(DiskNetWork::KEY_DIR_ID, 7);
  svrlib::CKeyValue<unsigned short> record;
  // SetNested packs the list now and stores it as a KV_RESULTSET value. The dump must expand it
  // one tab deeper.
  record.SetNested(DiskNetWork::KEY_CHANGE_LIST, svrlib::KV_RESULTSET, list);
  const std::string dump = svrlib::DumpKeyValue(record);
  EXPECT_NE(std::string::npos, dump.find("\tResultSet row count:1, field count:1, define: [ type:uint] "
                                         "fieldName:KEY_DIR_ID, size:4\n"))
      << dump;
  EXPECT_NE(std::string::npos, dump.find("\t\trow [0]\n\t\tKeyValue pair count:1\n"
                                         "\t\t\t[0] key:KEY_DIR_ID(33), value: [ type:uint, len:4, data:7 ]\n"))
      << dump;
}

TEST(KeyValueDumpTest, LongBuffersAreCutAndDeepNestingStops) {
  svrlib::CKeyValue<unsigned short> record;
  const std::string big(20000, '\x5A');
  record.SetBuffer(1, big.data(), uint32_t(big.size()));
  const std::string dump = svrlib::DumpKeyValue(record);
  const size_t data = dump.find("data:") + 5;
  const size_t end = dump.find(" ]", data);
  // The buffer's hex text is cut to a fixed length, well under the 40000 characters of the full
  // dump.
  EXPECT_EQ(10236u, end - data);
  EXPECT_EQ("5A5A5A5A5A5A5A5A", dump.substr(data, 16));

  // A list inside a record inside a record ... many levels deep: the dump stops descending.
  svrlib::CKeyValue<unsigned short> inner;
  inner.SetU8(2, 1);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(inner.PackTo(&bytes));
  // Each level wraps the previous bytes as a KV_KEYVALUE value, giving 51 levels. Reusing `bytes`
  // is possible because SetValue copies the data before PackTo overwrites the vector.
  for (int level = 0; level < 50; ++level) {
    svrlib::CKeyValue<unsigned short> outer;
    outer.SetValue(3, svrlib::KV_KEYVALUE, bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(outer.PackTo(&bytes));
  }
  svrlib::CKeyValue<unsigned short> deep;
  // Unpack reads only the outermost level; every nested level stays raw bytes until something
  // descends into it.
  ASSERT_TRUE(deep.Unpack(bytes.data(), uint32_t(bytes.size()), nullptr));
  const std::string deep_dump = svrlib::DumpKeyValue(deep);
  EXPECT_LT(deep_dump.size(), 2000u);
}

}  // namespace

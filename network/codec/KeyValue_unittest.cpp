/*
 * Unit tests for DataBuf and the CKeyValue record codec. The DataBuf tests pin growth, compaction
 * of consumed room, consumption and the bounds on reads and writes. The KeyValue tests pin exact
 * packed bytes, round trips, what Unpack keeps when it fails, how getters convert by type and
 * width, and type names and sizes. The layout they fix: a 4-byte big-endian count, then per entry
 * the key (2 big-endian bytes, or a 2-byte length and bytes for string keys), a type byte, a flag
 * byte, a 4-byte big-endian length for variable types only, and the data, numbers little-endian.
 */
#include "network/codec/KeyValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "network/codec/DataBuf.h"

namespace {

using svrlib::CKeyValue;
using svrlib::CKeyValueStr;
using svrlib::CKeyValueU16;
using svrlib::DataBuf;
using svrlib::KVValue;
typedef std::vector<uint8_t> Bytes;

// A PackTo failure is flagged in the calling test, and the bytes are returned either way.
Bytes Pack(CKeyValueU16& kv) {
  Bytes out;
  EXPECT_TRUE(kv.PackTo(&out));
  return out;
}

TEST(DataBufTest, ReserveGrowsFromTheMinimumByDoubling) {
  // Capacity starts at 128 and doubles until it covers n: 129 needs 256, 300 needs 512 and 1000
  // needs 1024, while exactly 128 stays 128.
  struct Case {
    uint32_t n;
    uint32_t capacity;
  } cases[] = {{10, 128}, {128, 128}, {129, 256}, {300, 512}, {1000, 1024}};
  for (const Case& c : cases) {
    DataBuf buf;
    ASSERT_TRUE(buf.Allocate(0));
    // Reserve reports success as 0.
    EXPECT_EQ(0, buf.Reserve(c.n));
    EXPECT_EQ(c.capacity, buf.Capacity()) << c.n;
  }
}

TEST(DataBufTest, ReserveReusesConsumedRoomAndAttachedBuffersNeverGrow) {
  DataBuf buf;
  ASSERT_TRUE(buf.Allocate(128));
  Bytes fill(120, 7);
  ASSERT_TRUE(buf.WriteBytes(fill.data(), 120));
  ASSERT_TRUE(buf.WriteU32(0x01020304));  // 124 bytes
  // 124 bytes written, 100 consumed, 24 left unread; adding 8 at the end would reach 132, past the
  // capacity of 128.
  buf.Consume(100);
  const uint8_t more[8] = {9, 9, 9, 9, 9, 9, 9, 0xDD};
  ASSERT_TRUE(buf.WriteBytes(more, 8));  // fits only after moving the 24 unread bytes down
  EXPECT_EQ(128u, buf.Capacity());
  EXPECT_EQ(32u, buf.Length());
  EXPECT_EQ(0u, buf.ConsumedCount());
  // The unread U32 moved from offset 120 down to 20 (120 - 100), and its first byte is 0x01, so
  // WriteU32 stores the most significant byte first.
  EXPECT_EQ(0x01, buf.Data()[20]);
  EXPECT_EQ(0xDD, buf.Data()[31]);

  const uint8_t bytes[4] = {1, 2, 3, 4};
  DataBuf attached;
  attached.Attach(bytes, 4);
  // An attached buffer cannot grow: Reserve gives -1, the write fails and the caller's bytes stay
  // as they were.
  EXPECT_EQ(-1, attached.Reserve(1));
  EXPECT_FALSE(attached.WriteU8(9));
  EXPECT_EQ(1, bytes[0]);
}

TEST(DataBufTest, ConsumeEmptiesWhenAllIsDropped) {
  DataBuf buf;
  ASSERT_TRUE(buf.WriteU32(1));
  buf.Consume(3);
  EXPECT_EQ(1u, buf.Length());
  EXPECT_EQ(3u, buf.ConsumedCount());
  // Consuming more than remains empties the buffer and resets the consumed count to 0 rather than
  // 8.
  buf.Consume(5);
  EXPECT_EQ(0u, buf.Length());
  EXPECT_EQ(0u, buf.ConsumedCount());
}

TEST(DataBufTest, ReadersRefuseShortInputAndConsumeNothing) {
  const uint8_t bytes[] = {0x00, 0x09, 'a', 'b', 0x00, 0x00, 0x00, 0x09, 'x'};
  DataBuf buf;
  buf.Attach(bytes, sizeof(bytes));
  const uint8_t* data;
  uint16_t n16;
  EXPECT_FALSE(buf.ReadString16(&data, &n16));  // announces 9, holds 7 after the length
  EXPECT_EQ(sizeof(bytes), buf.Length());
  uint32_t v;
  ASSERT_TRUE(buf.ReadU32(&v));
  // The failed string read left all nine bytes, so this reads 00 09 'a' 'b' big-endian as
  // 0x00096162.
  EXPECT_EQ(0x00096162u, v);
  uint32_t n32;
  EXPECT_FALSE(buf.ReadBlock32(&data, &n32));  // announces 9, holds 1 after the length
  // Only ReadU32's four bytes were consumed; the failed block read left the other five.
  EXPECT_EQ(5u, buf.Length());
}

TEST(DataBufTest, WritersRefuseOversizedItems) {
  DataBuf buf;
  std::string key(65536, 'k');
  EXPECT_FALSE(buf.WriteString16(key.data(), key.size()));  // refused, not cut to 16 bits
  EXPECT_TRUE(buf.WriteString16(key.data(), 65535));
  buf.Clear();
  // kMaxItemSize - 3 data bytes are refused and kMaxItemSize - 4 accepted, so with its 4-byte
  // length the largest block fills exactly kMaxItemSize.
  Bytes big(DataBuf::kMaxItemSize - 3, 0);
  EXPECT_FALSE(buf.WriteBlock32(big.data(), big.size()));
  EXPECT_TRUE(buf.WriteBlock32(big.data(), big.size() - 1));
}

// ---- wire format ----

TEST(KeyValueTest, GoldenBytes) {
  {
    CKeyValueU16 kv;
    // An empty record is only its zero count.
    EXPECT_EQ(Bytes({0, 0, 0, 0}), Pack(kv));
  }
  {
    CKeyValueU16 kv;
    kv.SetU32(17, 1);
    // Count 1, key 0x0011 (17), type 6, flag 1, then the uint 1 little-endian, with no length
    // since type 6 has a fixed size.
    EXPECT_EQ(Bytes({0, 0, 0, 1, 0x00, 0x11, 0x06, 0x01, 0x01, 0x00, 0x00, 0x00}), Pack(kv));
  }
  {
    CKeyValueU16 kv;
    kv.SetString(2, "abc");
    // The string (type 0x0D) has a big-endian length of 4, because its NUL terminator is packed
    // too.
    EXPECT_EQ(Bytes({0, 0, 0, 1, 0, 2, 0x0D, 0x01, 0, 0, 0, 4, 'a', 'b', 'c', 0}), Pack(kv));
  }
  {
    CKeyValueU16 kv;
    uint8_t md5[16];
    uint8_t sha1[20];
    for (int i = 0; i < 20; ++i) {
      if (i < 16) md5[i] = uint8_t(i);
      sha1[i] = uint8_t(0xA0 + i);
    }
    kv.SetMd5(1, md5);
    kv.SetSha1(2, sha1);
    const Bytes packed = Pack(kv);
    // The 4-byte count plus key, type and flag and the data for each digest; a length field would
    // add 4 bytes to each.
    ASSERT_EQ(4u + (2 + 2 + 16) + (2 + 2 + 20), packed.size());  // no length before digests
    EXPECT_EQ(0x0B, packed[6]);
    EXPECT_EQ(0, memcmp(md5, &packed[8], 16));
    EXPECT_EQ(0x0C, packed[26]);
    EXPECT_EQ(0, memcmp(sha1, &packed[28], 20));
  }
  {
    CKeyValueStr kv;
    kv.SetU8("17", 5);
    Bytes out;
    ASSERT_TRUE(kv.PackTo(&out));
    // The string key is written as a 2-byte length of 2 and then '1', '7'; the uchar 5 follows
    // type 2 and flag 1.
    EXPECT_EQ(Bytes({0, 0, 0, 1, 0, 2, '1', '7', 0x02, 0x01, 5}), out);
  }
}

TEST(KeyValueTest, EntriesAreWrittenInKeyOrderWithNumbersLittleEndian) {
  CKeyValueU16 kv;
  kv.SetU64(300, 0x0102030405060708ull);
  kv.SetU16(2, 0xBEEF);
  const Bytes packed = Pack(kv);
  // Key 2 comes before key 300 (0x012C) though it was set later; 0xBEEF is stored EF BE, and the
  // u64 runs from 08 down to 01.
  EXPECT_EQ(Bytes({0, 0, 0, 2, 0, 2, 0x04, 1, 0xEF, 0xBE, 0x01, 0x2C, 0x08, 1, 8, 7, 6, 5, 4, 3, 2, 1}), packed);
}

TEST(KeyValueTest, RoundTripKeepsTypesFlagsAndValues) {
  CKeyValueU16 kv;
  kv.SetU8(1, 200);
  kv.SetU16(2, 65000);
  kv.SetU32(3, 4000000000u);
  kv.SetU64(4, 0xFFFFFFFFFFFFFFFFull);
  kv.SetI32(5, -7);
  kv.SetString(6, "");
  kv.SetBuffer(7, "\x00\x01", 2);
  const Bytes packed = Pack(kv);

  CKeyValueU16 back;
  uint32_t consumed = 0;
  ASSERT_TRUE(back.Unpack(packed.data(), uint32_t(packed.size()), &consumed));
  EXPECT_EQ(packed.size(), consumed);
  EXPECT_EQ(7u, back.Count());
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  std::string s;
  ASSERT_TRUE(back.GetU8(1, &u8));
  EXPECT_EQ(200, u8);
  ASSERT_TRUE(back.GetU16(2, &u16));
  EXPECT_EQ(65000, u16);
  ASSERT_TRUE(back.GetU32(3, &u32));
  EXPECT_EQ(4000000000u, u32);
  ASSERT_TRUE(back.GetU64(4, &u64));
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, u64);
  EXPECT_EQ(-7, back.Find(5)->AsInt64());
  ASSERT_TRUE(back.GetString(6, &s));
  EXPECT_EQ("", s);
  EXPECT_EQ(1u, back.Find(6)->Length());  // the terminating NUL travels
  // Setters store flag 1, and it survives the round trip.
  EXPECT_EQ(1, back.Find(1)->Flag());
  // Packing the parsed record again reproduces the original bytes exactly.
  EXPECT_EQ(Bytes(packed), Pack(back));
}

TEST(KeyValueTest, UnpackFailures) {
  // Unpack keeps the entries read before a fault: where the count says 2 but only one uchar entry
  // (key 1, value 9) follows, the result is false with one entry kept. An unknown type such as
  // 200, and type 19, are read as 4-byte-length values and succeed.
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    size_t entries_kept;
  } cases[] = {
      {"three bytes", {0, 0, 0}, false, 0},
      {"empty record", {0, 0, 0, 0}, true, 0},
      {"count beyond the entries", {0, 0, 0, 2, 0, 1, 2, 1, 9}, false, 1},
      {"key cut short", {0, 0, 0, 1, 0}, false, 0},
      {"fixed value cut short", {0, 0, 0, 1, 0, 1, 6, 1, 1, 0}, false, 0},
      {"length beyond the data", {0, 0, 0, 1, 0, 1, 13, 1, 0, 0, 0, 9, 'a'}, false, 0},
      {"length 0xFFFFFFFF", {0, 0, 0, 1, 0, 1, 14, 1, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
      {"count 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 2, 1, 9}, false, 1},
      {"unknown type is variable", {0, 0, 0, 1, 0, 1, 200, 1, 0, 0, 0, 1, 'z'}, true, 1},
      {"type_end is variable", {0, 0, 0, 1, 0, 1, 19, 1, 0, 0, 0, 0}, true, 1},
  };
  for (const Case& c : cases) {
    CKeyValueU16 kv;
    EXPECT_EQ(c.ok, kv.Unpack(c.bytes.data(), uint32_t(c.bytes.size()), nullptr)) << c.what;
    EXPECT_EQ(c.entries_kept, kv.Count()) << c.what;
  }
}

TEST(KeyValueTest, DuplicateKeyKeepsTheFirstValue) {
  const Bytes bytes = {0, 0, 0, 2, 0, 1, 2, 1, 7, 0, 1, 2, 1, 8};
  CKeyValueU16 kv;
  // Key 1 appears twice; Count 1 and value 7 show that the first wins and the second is dropped
  // without failing the parse.
  ASSERT_TRUE(kv.Unpack(bytes.data(), uint32_t(bytes.size()), nullptr));
  EXPECT_EQ(1u, kv.Count());
  uint8_t v = 0;
  ASSERT_TRUE(kv.GetU8(1, &v));
  EXPECT_EQ(7, v);
}

TEST(KeyValueTest, StringKeysRefuseLongKeysAndShortInput) {
  CKeyValueStr kv;
  kv.SetU8(std::string(65536, 'k'), 1);
  const uint8_t* data = reinterpret_cast<const uint8_t*>("x");
  // A key of 65536 characters cannot carry a 2-byte length, so Pack returns 0 and sets data to
  // nullptr.
  EXPECT_EQ(0u, kv.Pack(&data));
  EXPECT_EQ(nullptr, data);

  // The key length of 9 runs past the two bytes that follow.
  const Bytes bytes = {0, 0, 0, 1, 0, 9, 'a', 'b'};
  CKeyValueStr parsed;
  EXPECT_FALSE(parsed.Unpack(bytes.data(), uint32_t(bytes.size()), nullptr));
}

TEST(KeyValueTest, UnpackCopyOutlivesTheSource) {
  CKeyValueU16 kv;
  kv.SetString(23, "name");
  Bytes packed = Pack(kv);
  CKeyValueU16 copy;
  ASSERT_TRUE(copy.UnpackCopy(packed.data(), uint32_t(packed.size()), nullptr));
  // Overwriting the source after UnpackCopy shows that the copy holds its own bytes.
  std::fill(packed.begin(), packed.end(), 0xEE);
  std::string s;
  ASSERT_TRUE(copy.GetString(23, &s));
  EXPECT_EQ("name", s);
}

TEST(KeyValueTest, StringsDropOneTrailingNulAndNeverRunOffTheValue) {
  struct Case {
    Bytes data;
    std::string text;
  } cases[] = {
      {{'a', 'b', 'c', 0}, "abc"},
      {{'a', 'b', 'c'}, "abc"},  // no NUL on the wire: the length bounds it
      {{'a', 0, 0}, std::string("a\0", 2)},
      {{}, ""},
  };
  for (const Case& c : cases) {
    // Only the low byte of the length is set, which is enough for these cases, all under 256
    // bytes.
    Bytes bytes = {0, 0, 0, 1, 0, 1, 13, 1, 0, 0, 0, uint8_t(c.data.size())};
    bytes.insert(bytes.end(), c.data.begin(), c.data.end());
    bytes.push_back('!');  // the next byte must never join the string
    CKeyValueU16 kv;
    // The '!' lies outside the length passed to Unpack, so it would show up only if a getter read
    // past the value.
    ASSERT_TRUE(kv.Unpack(bytes.data(), uint32_t(bytes.size() - 1), nullptr));
    std::string s;
    ASSERT_TRUE(kv.GetString(1, &s));
    EXPECT_EQ(c.text, s);
  }
}

TEST(KeyValueTest, NumberGettersFollowTypeAndWidth) {
  // Each case stores raw data under a type code and asks for u32 and u8. The 1-byte types fit
  // both, types up to 4 bytes fit u32, and the 8-byte ullong fits neither. A float or buffer of
  // length 4 fits u32 by width, and the float arrives converted to the integer 42. A signed char
  // -2 sign-extends to 0xFFFFFFFE, while a uchar zero-extends to 0xFE.
  struct Case {
    const char* what;
    uint8_t type;
    Bytes data;
    bool fits_u32;
    uint32_t u32;
    bool fits_u8;
  } cases[] = {
      {"uint", 6, {1, 0, 0, 0}, true, 1, false},
      {"int -1 sign-extends then cuts", 5, {0xFF, 0xFF, 0xFF, 0xFF}, true, 0xFFFFFFFF, false},
      {"char -2 is a smaller type", 1, {0xFE}, true, 0xFFFFFFFE, true},
      {"uchar zero-extends", 2, {0xFE}, true, 0xFE, true},
      {"ushort", 4, {0x34, 0x12}, true, 0x1234, false},
      {"ullong is too wide for u32", 8, {1, 0, 0, 0, 0, 0, 0, 0}, false, 0, false},
      {"float of length 4 fits by width", 9, {0x00, 0x00, 0x28, 0x42}, true, 42, false},
      {"buffer of 4 bytes fits by width", 14, {5, 0, 0, 0}, true, 5, false},
      {"string of 3 bytes does not fit", 13, {'a', 'b', 0}, false, 0, false},
  };
  for (const Case& c : cases) {
    CKeyValueU16 kv;
    ASSERT_TRUE(kv.SetValue(9, c.type, c.data.data(), uint32_t(c.data.size()))) << c.what;
    uint32_t v = 0;
    EXPECT_EQ(c.fits_u32, kv.GetU32(9, &v)) << c.what;
    if (c.fits_u32) {
      EXPECT_EQ(c.u32, v) << c.what;
    }
    uint8_t b = 0;
    EXPECT_EQ(c.fits_u8, kv.GetU8(9, &b)) << c.what;
  }
  CKeyValueU16 kv;
  uint32_t v;
  // A missing key is false.
  EXPECT_FALSE(kv.GetU32(1, &v));
  EXPECT_FALSE(kv.SetValue(1, svrlib::KV_UINT, "ab", 2));  // a fixed type needs its size
}

TEST(KeyValueTest, FloatsOutOfRangeWidenToZero) {
  const double values[] = {1e300, -1e300, 0.0 / 1.0, 2.5};
  const int64_t expected[] = {0, 0, 0, 2};
  // 1e300 and -1e300 do not fit an int64 and give 0; 2.5 truncates to 2.
  for (int i = 0; i < 4; ++i) {
    KVValue v(svrlib::KV_DOUBLE, 1, &values[i], 8);
    EXPECT_EQ(expected[i], v.AsInt64());
  }
  uint64_t nan_bits = 0x7FF8000000000000ull;
  KVValue nan(svrlib::KV_DOUBLE, 1, &nan_bits, 8);
  // The NaN pattern also widens to 0.
  EXPECT_EQ(0, nan.AsInt64());
}

TEST(KeyValueTest, TypeNamesAndSizes) {
  EXPECT_STREQ("type_begin", svrlib::KVTypeName(0));
  EXPECT_STREQ("uint", svrlib::KVTypeName(6));
  EXPECT_STREQ("Md5Hash", svrlib::KVTypeName(11));
  EXPECT_STREQ("OtherType", svrlib::KVTypeName(18));
  // Codes 19 and above have no name; codes 0 and 21 have no fixed size.
  EXPECT_STREQ("", svrlib::KVTypeName(19));
  EXPECT_STREQ("", svrlib::KVTypeName(250));
  EXPECT_EQ(20u, svrlib::KVTypeFixedSize(12));
  EXPECT_EQ(4u, svrlib::KVTypeFixedSize(17));
  EXPECT_EQ(0u, svrlib::KVTypeFixedSize(0));
  EXPECT_EQ(0u, svrlib::KVTypeFixedSize(21));
}

TEST(KeyValueTest, PackIntoACallerBufferAppends) {
  DataBuf buf;
  ASSERT_TRUE(buf.WriteU8(0x99));
  CKeyValueU16 kv;
  kv.SetU8(1, 2);
  const uint8_t* data = nullptr;
  // Pack appends to the caller's buffer and returns the total: the earlier 0x99 plus 9 record
  // bytes (4 count, 2 key, type, flag, 1 value), so data[0] is 0x99 and data[9] is the value.
  ASSERT_EQ(1u + 9u, kv.Pack(&data, &buf));
  EXPECT_EQ(0x99, data[0]);
  EXPECT_EQ(2, data[9]);
}

}  // namespace

/*
 * Checks the binary header codecs and the packet wrapper built on them. A VUDiskHeader writes 58
 * big-endian bytes and a VULogHeader 21, and reading those bytes back then writing again gives the
 * same bytes. For the disk header, VUDiskBinPacket judges a byte run by the length the header
 * announces: IsComplete and Parse accept it only when that length lies between 58 and 52428800 and
 * the run holds that many bytes. The body is the span after the header up to that length, copies
 * keep the smaller of the held and announced byte counts, and GetData writes the current header
 * into the buffer.
 */
#include "network/codec/Packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using DiskNetWork::kLogHeaderKind;
using DiskNetWork::VUDiskBinPacket;
using DiskNetWork::VUDiskHeader;
using DiskNetWork::VULogHeader;
typedef std::vector<uint8_t> Bytes;

// A request header as every request leaves: the request template's values plus the fields set
// per request (command 128, sequence 1, account 10001, total 82).
VUDiskHeader WorkedRequestHeader() {
  VUDiskHeader h;
  h.protocol_version = 1000;
  h.client_version = 7600;
  h.client_type = 100;
  h.sequence = 1;
  h.account = 10001;
  for (int i = 0; i < 16; ++i) h.account_key[i] = uint8_t(0x10 + i);
  h.command = 128;
  h.flag = 1;
  h.client_flag = 0x77;
  // 82 is above the 58-byte header, so SetLength takes it; 82 = 0x52, which shows up in the last
  // byte of the length field.
  h.SetLength(82);
  memset(h.tail, 0x31, 8);
  return h;
}

// Serializes any header into a buffer of exactly its HeaderSize bytes, 58 for the disk header and
// 21 for the log header, as the size checks below show.
Bytes Wire(const DiskNetWork::HeaderBase& h) {
  Bytes out(h.HeaderSize());
  h.Write(out.data());
  return out;
}

// Every other field keeps its default, so only the announced length varies between cases;
// assigning the field directly skips the SetLength lower bound, which is how lengths 0 and 57
// reach the wire.
Bytes DiskHeaderWithLength(uint32_t length) {
  VUDiskHeader h;
  h.length = length;
  return Wire(h);
}

TEST(VUDiskHeaderTest, WorkedRequestHeaderBytes) {
  // Multi-byte fields go most significant byte first: 7600 = 0x1DB0 fills the last two of eight
  // bytes, 10001 = 0x2711 and 82 = 0x52, while the key and tail are copied byte for byte.
  const Bytes expected = {
      0x03, 0xE8,                                      // protocol version 1000
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1D, 0xB0,  // client version 7600
      0x00, 0x00, 0x00, 0x64,                          // client type 100
      0x00, 0x00,                                      // reserved
      0x00, 0x00, 0x00, 0x01,                          // sequence 1
      0x00, 0x00, 0x27, 0x11,                          // account 10001
      0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,  // account key, as it is
      0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,  //
      0x00, 0x80,                                      // command 128
      0x01, 0x77,                                      // flag, client flag
      0x00, 0x00, 0x00, 0x52,                          // total 82
      0x00, 0x00,                                      // result
      0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31,  // tail, as it is
  };
  // 2+8+4+2+4+4+16+2+1+1+4+2+8 = 58, the whole disk header.
  ASSERT_EQ(58u, expected.size());
  EXPECT_EQ(expected, Wire(WorkedRequestHeader()));
}

TEST(VUDiskHeaderTest, ReadRestoresEveryFieldAndRawRunsKeepTheirOrder) {
  VUDiskHeader h = WorkedRequestHeader();
  // Every byte of the client version differs, so the checks below can see byte order: 0x01 lands
  // at offset 2 and 0x08 at offset 9, the key spans offsets 24 to 39 and the tail starts at 50.
  h.client_version = 0x0102030405060708ull;
  h.reserved = 0xA1B2;
  h.result = 0xC3D4;
  h.tail[0] = 0xEE;
  const Bytes wire = Wire(h);
  EXPECT_EQ(0x01, wire[2]);
  EXPECT_EQ(0x08, wire[9]);
  EXPECT_EQ(0x10, wire[24]);
  EXPECT_EQ(0x1F, wire[39]);
  EXPECT_EQ(0xEE, wire[50]);
  VUDiskHeader back;
  back.Read(wire.data());
  // The read-back header must write the identical 58 bytes, which also covers the reserved and
  // result fields without checking them one by one.
  EXPECT_EQ(wire, Wire(back));
  EXPECT_EQ(0x0102030405060708ull, back.client_version);
  EXPECT_EQ(0, memcmp(h.account_key, back.account_key, 16));
  EXPECT_EQ(0, memcmp(h.tail, back.tail, 8));
  // GetNetLength takes the length from raw bytes, not from the object: offsets 44 to 47 hold
  // 0x00000052.
  EXPECT_EQ(82u, back.GetNetLength(wire.data()));
}

TEST(VUDiskHeaderTest, DefaultsAndLengthBelowTheHeaderIsIgnored) {
  VUDiskHeader h;
  EXPECT_EQ(1, h.protocol_version);
  EXPECT_EQ(1, h.flag);
  // A fresh header announces only itself, 58 bytes.
  EXPECT_EQ(58u, h.GetLength());
  h.SetLength(100);
  // 57 is one below the header size, so the call leaves the earlier 100 in place instead of
  // shrinking it.
  h.SetLength(57);
  EXPECT_EQ(100u, h.GetLength());
  h.SetLength(58);
  EXPECT_EQ(58u, h.GetLength());
}

TEST(VULogHeaderTest, ShortAndLongLengths) {
  VULogHeader h;
  EXPECT_EQ(2, h.kind);
  EXPECT_EQ(0x1000, h.version);
  // 65535 is the largest value the 16-bit short field holds; one more moves the length into
  // long_length and zeroes the short field, and GetLength then reports the long one.
  h.SetLength(65535);
  EXPECT_EQ(65535, h.short_length);
  EXPECT_EQ(65535u, h.GetLength());
  h.SetLength(65536);
  EXPECT_EQ(0, h.short_length);
  EXPECT_EQ(65536u, h.long_length);
  EXPECT_EQ(65536u, h.GetLength());
  h.reserved_raw[0] = 0xAB;
  const Bytes wire = Wire(h);
  ASSERT_EQ(21u, wire.size());
  // Offset 0 holds kind 2, offsets 1 and 2 the version 0x1000 high byte first, and offsets 3 and 4
  // the zeroed short length.
  EXPECT_EQ(Bytes({0x02, 0x10, 0x00, 0x00, 0x00}), Bytes(wire.begin(), wire.begin() + 5));
  // Offsets 13 to 16 hold the long length 65536 = 0x00010000, and offset 17 the first reserved
  // byte, written as it is.
  EXPECT_EQ(Bytes({0x00, 0x01, 0x00, 0x00, 0xAB}), Bytes(wire.begin() + 13, wire.begin() + 18));
  EXPECT_EQ(65536u, h.GetNetLength(wire.data()));
  VULogHeader back;
  back.Read(wire.data());
  EXPECT_EQ(wire, Wire(back));
  back.SetLength(10);  // the short field wins again; no lower bound
  EXPECT_EQ(10u, back.GetLength());
}

TEST(VUDiskBinPacketTest, IsCompleteByAnnouncedLength) {
  struct Case {
    const char* what;
    uint32_t length;
    size_t available;
    bool complete;
    bool valid;
  } cases[] = {
      {"exactly a header", 58, 58, true, true},
      {"body still missing", 82, 81, false, true},
      {"body there", 82, 82, true, true},
      {"extra bytes after", 82, 90, true, true},
      {"length below the header", 57, 100, false, false},
      {"length zero", 0, 100, false, false},
      {"largest valid length", 52428800, 100, false, true},
      {"one above the limit", 52428801, 100, false, false},
      {"length 0xFFFFFFFF", 0xFFFFFFFF, 100, false, false},
  };
  for (const Case& c : cases) {
    Bytes data = DiskHeaderWithLength(c.length);
    // Pads with 0xAA up to the available count or cuts down to it; a length of 82 with 81 bytes is
    // one byte short of its body.
    data.resize(c.available, 0xAA);
    VUDiskBinPacket packet(data.data(), data.size(), 0);
    // The flag starts opposite to the expected result, so each case proves IsComplete wrote it
    // rather than leaving it.
    bool valid = !c.valid;
    EXPECT_EQ(c.complete, packet.IsComplete(data.size(), &valid)) << c.what;
    EXPECT_EQ(c.valid, valid) << c.what;
    // In every case Parse gives a packet exactly when IsComplete says complete, and null
    // otherwise.
    EXPECT_EQ(c.complete, VUDiskBinPacket::Parse(data.data(), data.size(), 0) != nullptr) << c.what;
  }
}

TEST(VUDiskBinPacketTest, ShortRunIsNeverCompleteAndLeavesTheFlag) {
  const Bytes data = DiskHeaderWithLength(58);
  // 57 bytes are one short of a disk header, so the packet holds no data: length 0 and null
  // pointers, and IsComplete answers false without touching the flag, whatever it held.
  VUDiskBinPacket packet(data.data(), 57, 0);
  EXPECT_EQ(0u, packet.GetDataLength());
  bool valid = true;
  EXPECT_FALSE(packet.IsComplete(57, &valid));
  EXPECT_TRUE(valid);
  valid = false;
  EXPECT_FALSE(packet.IsComplete(57, &valid));
  EXPECT_FALSE(valid);
  EXPECT_EQ(nullptr, packet.GetData());
  EXPECT_EQ(nullptr, packet.GetBody());
  EXPECT_EQ(nullptr, VUDiskBinPacket::Parse(data.data(), 57, 0));
  // A null pointer is refused even with a nonzero size.
  EXPECT_EQ(nullptr, VUDiskBinPacket::Parse(nullptr, 100, 0));
}

TEST(VUDiskBinPacketTest, CompleteAtTheLargestLength) {
  Bytes data = DiskHeaderWithLength(52428800);
  // 52428800 bytes (50 MiB) are the upper bound itself, and the buffer must really hold that many
  // for the packet to parse.
  data.resize(52428800);
  EXPECT_NE(nullptr, VUDiskBinPacket::Parse(data.data(), data.size(), 0));
}

TEST(VUDiskBinPacketTest, LogHeaderPackets) {
  VULogHeader h;
  // 25 = 21 header bytes + 4 body bytes, padded with 7s.
  h.SetLength(25);
  Bytes data = Wire(h);
  data.resize(25, 7);
  std::unique_ptr<VUDiskBinPacket> packet = VUDiskBinPacket::Parse(data.data(), data.size(), kLogHeaderKind);
  ASSERT_NE(nullptr, packet);
  ASSERT_NE(nullptr, packet->LogHeader());
  EXPECT_EQ(nullptr, packet->DiskHeader());
  EXPECT_EQ(21u, packet->Header().HeaderSize());
  EXPECT_EQ(4u, packet->GetBodyLength());
  EXPECT_EQ(7, packet->GetBody()[0]);
  // One byte short of the announced 25 makes Parse refuse.
  EXPECT_EQ(nullptr, VUDiskBinPacket::Parse(data.data(), 24, kLogHeaderKind));
}

TEST(VUDiskBinPacketTest, BodyIsBoundedByTheAnnouncedLength) {
  Bytes data = DiskHeaderWithLength(60);
  data.push_back(1);
  data.push_back(2);
  data.push_back(3);  // beyond the packet
  VUDiskBinPacket packet(data.data(), data.size(), 0);
  // 60 - 58 = 2: the third appended byte lies beyond the announced length and stays outside the
  // body.
  EXPECT_EQ(2u, packet.GetBodyLength());
  EXPECT_EQ(1, packet.GetBody()[0]);
}

TEST(VUDiskBinPacketTest, AssignmentCopiesAtMostTheSourceBuffer) {
  Bytes data = DiskHeaderWithLength(1000);  // announces more than it holds
  data.resize(70, 5);
  VUDiskBinPacket source(data.data(), data.size(), 0);
  VULogHeader log;
  Bytes log_bytes = Wire(log);
  VUDiskBinPacket target(log_bytes.data(), log_bytes.size(), kLogHeaderKind);
  // Assignment replaces the target's log kind and header with the source's disk ones; the data
  // copied is the 70 bytes the source holds, not the 1000 it announces.
  target = source;
  EXPECT_EQ(0, target.Kind());
  ASSERT_NE(nullptr, target.DiskHeader());
  EXPECT_EQ(1000u, target.Header().GetLength());
  EXPECT_EQ(70u, target.GetDataLength());

  Bytes small = DiskHeaderWithLength(60);
  small.resize(80, 9);
  VUDiskBinPacket source2(small.data(), small.size(), 0);
  // With 80 bytes held and 60 announced the copy keeps 60, so copying takes the smaller of the two
  // counts.
  VUDiskBinPacket copy(source2);
  EXPECT_EQ(60u, copy.GetDataLength());  // up to the announced length
}

TEST(VUDiskBinPacketTest, GetDataWritesTheLatestHeader) {
  VUDiskBinPacket packet;
  EXPECT_EQ(nullptr, packet.GetData());
  packet.ResetForRequest();
  // A default packet has no buffer until ResetForRequest, which gives it a 16384-byte one and a
  // disk header.
  EXPECT_EQ(16384u, packet.GetDataLength());
  packet.DiskHeader()->command = 0x1234;
  packet.Header().SetLength(70);
  // Changes made after the reset show in the returned bytes, so GetData writes the current header
  // into the buffer: command 0x1234 at offsets 40 and 41, length 70 in the low byte at 47.
  const uint8_t* data = packet.GetData();
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(0x12, data[40]);
  EXPECT_EQ(0x34, data[41]);
  EXPECT_EQ(70, data[47]);
}

}  // namespace

// Feeds tens of thousands of damaged packets and records through every parser of the protocol:
// bit flips, truncations, length and count fields set to 0, 0xFFFF, 0xFFFFFFFF or just past the
// data, and random byte runs. Nothing may crash, hang or trip the build's bounds and overflow
// checks; every parse either refuses or yields a record that packs and parses back the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "network/codec/KVResultSet.h"
#include "network/codec/KeyValue.h"
#include "network/codec/KeyValueDump.h"
#include "network/codec/Packet.h"
#include "network/codec/ProtocolCodes.h"
#include "network/testing/MessageSamples.h"

namespace {
namespace protocol_mutation_test {

using namespace DiskNetWork;
typedef std::vector<uint8_t> Bytes;

// Selects the parser that each seed and its mutants go through in Exerciser::Run.
enum SeedKind { kRecord, kStringRecord, kResultSet, kDiskPacket, kLogPacket };

struct Seed {
  std::string name;
  SeedKind kind;
  Bytes bytes;
};

// Deterministic generator: the same mutations on every run.
class XorShift {
 public:
  // The state must start nonzero: xorshift keeps a zero state at zero forever.
  explicit XorShift(uint32_t seed) : state_(seed) {}
  // XORs in shifts by 13, 17 and 5; the same seed always yields the same sequence, so a failing
  // mutant can be reproduced.
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

// A failed pack is recorded as a test failure, but whatever bytes were written are still returned,
// so the seed list keeps its shape.
Bytes PackedRecord(CKeyValueBody& body) {
  Bytes out;
  EXPECT_TRUE(body.PackTo(&out));
  return out;
}

// The announced length is 58 plus the body size, so the header matches the bytes that follow and
// the unmutated packet is complete.
Bytes DiskPacket(const Bytes& body, uint16_t command) {
  VUDiskHeader header;
  header.command = command;
  header.SetLength(uint32_t(VUDiskHeader::kSize + body.size()));
  Bytes out(VUDiskHeader::kSize);
  header.Write(out.data());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Builds one valid input per shape: every sample request, with KEY_UIN 10001 set first, and every
// sample reply as packed records; the raw bytes of a directory listing value as a result set; the
// listing and login records wrapped in disk packets; and a string-keyed record with a nested
// result set, alone and inside a log packet.
std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  for (const lumo_test::RequestSample& sample : lumo_test::SampleRequests()) {
    CKeyValueBody body;
    body.SetU32(KEY_UIN, 10001);
    EXPECT_TRUE(sample.request->WriteTo(body));
    seeds.push_back({sample.name, kRecord, PackedRecord(body)});
  }
  for (const lumo_test::ReplySample& sample : lumo_test::SampleReplies()) {
    CKeyValueBody body;
    sample.fill(body);
    seeds.push_back({sample.name, kRecord, PackedRecord(body)});
  }
  {
    CKeyValueBody body;
    lumo_test::FillList(body);
    const svrlib::KVValue* list = body.Find(KEY_DIR_DIR_LIST);
    // Only the listing value's own bytes are taken, so the result-set parser sees them without the
    // record around them.
    seeds.push_back({"dir list", kResultSet, Bytes(list->Data(), list->Data() + list->Length())});
    seeds.push_back({"listing packet", kDiskPacket, DiskPacket(PackedRecord(body), CMD_GET_DIR_LIST_REQ)});
  }
  {
    CKeyValueBody body;
    lumo_test::FillLogin(body);
    seeds.push_back({"login packet", kDiskPacket, DiskPacket(PackedRecord(body), CMD_LOGIN_REQ)});
  }
  {
    svrlib::CKeyValue<std::string> record;
    record.SetU32("17", 10001);
    record.SetString("report", "\xE4\xB8\xAD");
    record.SetU64("time", 99);
    svrlib::KVResultSet<std::string> nested;
    nested.AddColumn("c", svrlib::KV_UINT);
    nested.AddRow().Values().SetU32("c", 1);
    record.SetNested("rows", svrlib::KV_RESULTSET, nested);
    Bytes bytes;
    EXPECT_TRUE(record.PackTo(&bytes));
    seeds.push_back({"string keys", kStringRecord, bytes});
    VULogHeader header;
    // 21 header bytes plus the record, so the log packet announces exactly what it holds.
    header.SetLength(uint32_t(VULogHeader::kSize + bytes.size()));
    Bytes packet(VULogHeader::kSize);
    header.Write(packet.data());
    packet.insert(packet.end(), bytes.begin(), bytes.end());
    seeds.push_back({"log packet", kLogPacket, packet});
  }
  return seeds;
}

// A successful parse must describe a record: it packs, and the packed form parses back to itself.
template <typename Parsed>
void ExpectStable(Parsed& parsed, const Seed& seed) {
  // first copies the packed bytes out because data is reassigned by the second Pack; consumed must
  // equal the full size, so no trailing byte goes unread.
  const uint8_t* data = nullptr;
  const uint32_t n = parsed.Pack(&data);
  ASSERT_NE(0u, n) << seed.name;
  const Bytes first(data, data + n);
  Parsed again;
  uint32_t consumed = 0;
  ASSERT_TRUE(again.Unpack(first.data(), uint32_t(first.size()), &consumed)) << seed.name;
  EXPECT_EQ(first.size(), consumed) << seed.name;
  const uint32_t n2 = again.Pack(&data);
  EXPECT_EQ(first, Bytes(data, data + n2)) << seed.name;
}

class Exerciser {
 public:
  Exerciser() : replies_(lumo_test::SampleReplies()) {}

  // The replies read from the body even when Unpack failed, so message readers and the dump also
  // meet partly filled records; only a successful parse counts as accepted and must be stable.
  void ParseRecord(const uint8_t* data, uint32_t size, const Seed& seed) {
    CKeyValueBody body;
    uint32_t consumed = 0;
    const bool ok = body.Unpack(data, size, &consumed);
    if (ok) {
      EXPECT_LE(consumed, size) << seed.name;
      ExpectStable(body, seed);
      ++accepted_;
    }
    // Partial records are read too: the messages take what is there.
    for (const lumo_test::ReplySample& reply : replies_) {
      std::unique_ptr<CommResult> response = reply.make();
      response->ReadFrom(body);
    }
    dump_bytes_ += svrlib::DumpKeyValue(body).size();
  }

  void Run(const Bytes& input, const Seed& seed) {
    ++runs_;
    // An empty input goes in as a null pointer with size 0, so each parser also meets the null
    // case.
    const uint8_t* data = input.empty() ? nullptr : input.data();
    const uint32_t size = uint32_t(input.size());
    switch (seed.kind) {
      case kRecord:
        ParseRecord(data, size, seed);
        break;
      case kStringRecord: {
        svrlib::CKeyValue<std::string> record;
        if (record.Unpack(data, size, nullptr)) ExpectStable(record, seed);
        dump_bytes_ += svrlib::DumpKeyValue(record).size();
        break;
      }
      case kResultSet: {
        svrlib::KVResultSet<unsigned short> set;
        if (set.Unpack(data, size, nullptr)) ExpectStable(set, seed);
        dump_bytes_ += svrlib::DumpResultSet(set).size();
        break;
      }
      case kDiskPacket:
      case kLogPacket: {
        // Kind 0 selects the 58-byte disk header, kLogHeaderKind the 21-byte log header.
        const int kind = seed.kind == kLogPacket ? kLogHeaderKind : 0;
        std::unique_ptr<VUDiskBinPacket> packet = VUDiskBinPacket::Parse(data, size, kind);
        if (!packet) break;
        const uint32_t length = packet->Header().GetLength();
        const uint32_t header_size = packet->Header().HeaderSize();
        // Any accepted packet must satisfy header size <= announced length <= bytes given, with
        // the body filling the gap exactly.
        EXPECT_GE(length, header_size) << seed.name;
        EXPECT_LE(length, size) << seed.name;
        EXPECT_EQ(length - header_size, packet->GetBodyLength()) << seed.name;
        VUDiskBinPacket copy;
        copy = *packet;
        // The input holds at least the announced length, so a copy keeps exactly that many bytes.
        EXPECT_EQ(length, copy.GetDataLength()) << seed.name;
        // Disk bodies go through the full record check; log bodies hold string keys and are only
        // parsed, with the result ignored, so that a crash still shows.
        if (kind == 0) {
          ParseRecord(packet->GetBody(), packet->GetBodyLength(), seed);
        } else {
          svrlib::CKeyValue<std::string> record;
          record.Unpack(packet->GetBody(), packet->GetBodyLength(), nullptr);
        }
        break;
      }
    }
  }

  size_t runs() const { return runs_; }
  size_t accepted() const { return accepted_; }

 private:
  std::vector<lumo_test::ReplySample> replies_;
  size_t runs_ = 0;
  size_t accepted_ = 0;
  size_t dump_bytes_ = 0;
};

// Writes the low width bytes of value most significant first at offset at, stopping at the
// buffer's end: value 0x1234 with width 2 at the last byte writes only 0x12.
void Overwrite(Bytes* b, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width && at + i < b->size(); ++i) (*b)[at + i] = uint8_t(value >> (8 * (width - 1 - i)));
}

TEST(ProtocolMutationTest, DamagedInputIsRefusedOrParsedWhole) {
  Exerciser exerciser;
  XorShift random(0x4C554D4F);
  for (const Seed& seed : Seeds()) {
    const Bytes& good = seed.bytes;
    ASSERT_FALSE(good.empty()) << seed.name;
    exerciser.Run(good, seed);

    // Every truncation; for records a cut record is always refused.
    for (size_t n = 0; n < good.size(); ++n) {
      const Bytes cut(good.begin(), good.begin() + n);
      if (seed.kind == kRecord) {
        CKeyValueBody body;
        // A record cut anywhere must fail to unpack; the empty prefix goes in as null with size 0.
        EXPECT_FALSE(body.Unpack(cut.empty() ? nullptr : cut.data(), uint32_t(n), nullptr)) << seed.name << " cut at " << n;
      }
      exerciser.Run(cut, seed);
    }
    // Every single-bit flip.
    for (size_t i = 0; i < good.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes flipped = good;
        flipped[i] ^= uint8_t(1u << bit);
        exerciser.Run(flipped, seed);
      }
    }
    // Length and count fields at every offset: 0, 0xFFFF, 0xFFFFFFFF, and just past the data.
    for (size_t i = 0; i < good.size(); ++i) {
      // The bytes left from offset i, plus one, so a length written here claims one byte more than
      // remains: with 40 bytes and i = 10, 30 remain and past is 31.
      const uint64_t past = good.size() - i + 1;
      const struct {
        uint64_t value;
        int width;
      } fields[] = {{0, 4}, {0xFFFF, 4}, {0xFFFFFFFF, 4}, {past, 4}, {0x7FFFFFFF, 4}, {0, 2}, {0xFFFF, 2}, {past, 2}};
      for (const auto& field : fields) {
        Bytes damaged = good;
        Overwrite(&damaged, i, field.value, field.width);
        exerciser.Run(damaged, seed);
      }
    }
    // Random runs of damage, some with extra bytes appended.
    for (int round = 0; round < 300; ++round) {
      Bytes damaged = good;
      // One to four random bytes are replaced; damaged is never empty, since each seed was checked
      // to be nonempty.
      const int hits = 1 + int(random.Next() % 4);
      for (int h = 0; h < hits; ++h) damaged[random.Next() % damaged.size()] = uint8_t(random.Next());
      // Every fifth round appends 0 to 15 copies of one random byte, so parsers also see trailing
      // data.
      if (round % 5 == 0) damaged.resize(damaged.size() + random.Next() % 16, uint8_t(random.Next()));
      exerciser.Run(damaged, seed);
    }
  }
  // This many runs show the loops over every seed actually ran.
  EXPECT_GT(exerciser.runs(), 50000u);
  EXPECT_GT(exerciser.accepted(), 1000u);  // many flips only change values: those still parse
}

}  // namespace protocol_mutation_test
}  // namespace

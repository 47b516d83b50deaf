// A request body as it travels: packed, enciphered with the protocol's TEA engine, framed with its
// header; and back: parsed, deciphered and read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Util/KTEncryptEngine.h"
#include "network/codec/KeyValueAccess.h"
#include "network/codec/Packet.h"
#include "network/codec/ProtocolCodes.h"
#include "network/codec/RequestMessages.h"
#include "network/codec/ResponseMessages.h"

namespace {
namespace enciphered_packet_test {

using namespace DiskNetWork;
typedef std::vector<uint8_t> Bytes;

// The engine is freed through its own Release call, so the unique_ptr alias uses this deleter
// instead of delete.
struct EngineDeleter {
  void operator()(KTEncrypt::IKTEncryptEngine* engine) const { engine->Release(); }
};
typedef std::unique_ptr<KTEncrypt::IKTEncryptEngine, EngineDeleter> Engine;

Bytes Encipher(KTEncrypt::IKTEncryptEngine* engine, const Bytes& plain) {
  // The output is sized by the engine's bound, then trimmed to the count Encrypt reports.
  Bytes out(engine->GetEncryptLength(uint32_t(plain.size())));
  uint32_t n = 0;
  EXPECT_TRUE(engine->Encrypt(out.data(), uint32_t(out.size()), plain.data(), uint32_t(plain.size()), &n));
  out.resize(n);
  return out;
}

bool Decipher(KTEncrypt::IKTEncryptEngine* engine, const uint8_t* data, uint32_t length, Bytes* plain) {
  // Starts zero-filled one byte past the engine's bound and is trimmed to the reported count; on a
  // refusal it returns false and plain stays zero-filled.
  plain->assign(engine->GetDecryptLength(length) + 1, 0);
  uint32_t n = 0;
  if (!engine->Decrypt(plain->data(), uint32_t(plain->size()), data, length, &n)) return false;
  plain->resize(n);
  return true;
}

Bytes Frame(const Bytes& enciphered) {
  VUDiskHeader header;
  header.protocol_version = 1000;
  header.command = CMD_UPLOAD_REQ;
  header.sequence = 5;
  header.account = 10001;
  // The length covers the header and the enciphered body together.
  header.SetLength(uint32_t(VUDiskHeader::kSize + enciphered.size()));
  Bytes wire(VUDiskHeader::kSize);
  header.Write(wire.data());
  wire.insert(wire.end(), enciphered.begin(), enciphered.end());
  return wire;
}

TEST(EncipheredPacketTest, RequestRoundTripsThroughTheProtocolCipher) {
  Engine engine(KTEncrypt::CreateDefaultTEAEngine());
  ASSERT_NE(nullptr, engine);
  CUpLoadReq request;
  request.parent_id = 1;
  request.file_version = 2;
  request.file_size = 3;
  // Non-ASCII wide characters check that the name survives the wide-string encoding.
  request.file_name = L"\x62A5\x544A.txt";
  CKeyValueBody body;
  body.SetU32(KEY_UIN, 10001);
  ASSERT_TRUE(request.WriteTo(body));
  Bytes plain;
  ASSERT_TRUE(body.PackTo(&plain));

  const Bytes enciphered = Encipher(engine.get(), plain);
  ASSERT_FALSE(enciphered.empty());
  // Compares plain against an equal-length prefix of the cipher text, so the test fails if the
  // engine passes plain text through; min keeps the slice in range if the output is shorter.
  EXPECT_NE(plain, Bytes(enciphered.begin(), enciphered.begin() + std::min(plain.size(), enciphered.size())));
  const Bytes wire = Frame(enciphered);

  std::unique_ptr<VUDiskBinPacket> packet = VUDiskBinPacket::Parse(wire.data(), wire.size(), 0);
  ASSERT_NE(nullptr, packet);
  EXPECT_EQ(CMD_UPLOAD_REQ, packet->DiskHeader()->command);
  EXPECT_EQ(5u, packet->DiskHeader()->sequence);
  Bytes deciphered;
  // Only the bytes after the header are deciphered, and they must equal exactly what was packed.
  ASSERT_TRUE(Decipher(engine.get(), packet->GetBody(), packet->GetBodyLength(), &deciphered));
  EXPECT_EQ(plain, deciphered);

  CKeyValueBody received;
  ASSERT_TRUE(received.Unpack(deciphered.data(), uint32_t(deciphered.size()), nullptr));
  std::wstring name;
  uint32_t uin = 0;
  ASSERT_TRUE(GetReqValue(received, KEY_FILE_NAME, name));
  ASSERT_TRUE(GetReqValue(received, KEY_UIN, uin));
  EXPECT_EQ(request.file_name, name);
  EXPECT_EQ(10001u, uin);
}

TEST(EncipheredPacketTest, DamagedCipherTextIsRefusedOrParsedSafely) {
  Engine engine(KTEncrypt::CreateDefaultTEAEngine());
  ASSERT_NE(nullptr, engine);
  CKeyValueBody body;
  body.SetU16(KEY_STATUS, 0);
  body.SetU32(KEY_UIN, 10001);
  body.SetU64(KEY_VERSION, 77);
  Bytes plain;
  ASSERT_TRUE(body.PackTo(&plain));
  const Bytes enciphered = Encipher(engine.get(), plain);
  // Every single-bit flip of every byte is tried, size × 8 cases. Nothing is asserted; the damaged
  // bodies only have to be handled without crashing.
  for (size_t i = 0; i < enciphered.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes damaged = enciphered;
      damaged[i] ^= uint8_t(1u << bit);
      Bytes deciphered;
      // A refused cipher text is an accepted outcome and is skipped.
      if (!Decipher(engine.get(), damaged.data(), uint32_t(damaged.size()), &deciphered)) continue;
      CKeyValueBody received;
      // An empty result passes nullptr rather than the data pointer of an empty vector.
      received.Unpack(deciphered.empty() ? nullptr : deciphered.data(), uint32_t(deciphered.size()), nullptr);
      CServiceNotify notify;
      // ReadFrom runs on whatever Unpack produced, whether or not it succeeded.
      notify.ReadFrom(received);
    }
  }
  // Every truncation from zero bytes up to one short of the full length must be refused by
  // Decipher.
  for (size_t n = 0; n < enciphered.size(); ++n) {
    Bytes deciphered;
    EXPECT_FALSE(Decipher(engine.get(), enciphered.data(), uint32_t(n), &deciphered)) << n;
  }
}

}  // namespace enciphered_packet_test
}  // namespace

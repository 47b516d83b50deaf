#include "Util/KTEncryptEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/KTEncryptFile.h"
#include "Util/Settings.h"
#include "Util/TeaCipher.h"
#include "Util/testing/ScopedTestSettings.h"

namespace {

using KTEncrypt::CreateDefaultTEAEngine;
using KTEncrypt::CTEAEncryptEngine;
using KTEncrypt::IKTEncryptEngine;

// Holds the creator's reference of an engine.
struct EngineRef {
  explicit EngineRef(IKTEncryptEngine* e) : engine(e) {}
  ~EngineRef() {
    if (engine) engine->Release();
  }
  IKTEncryptEngine* operator->() const { return engine; }
  IKTEncryptEngine* engine;
};

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(TeaEngineTest, ReferenceCounting) {
  IKTEncryptEngine* engine = new CTEAEncryptEngine();
  EXPECT_EQ(2, engine->AddRef());
  EXPECT_EQ(1, engine->Release());
  EXPECT_EQ(0, engine->Release());  // deleted; the sanitizer build catches a leak or double free
}

TEST(TeaEngineTest, LengthsAndKeys) {
  EngineRef engine(new CTEAEncryptEngine());
  EXPECT_EQ(16u, engine->GetEncryptLength(0));
  EXPECT_EQ(24u, engine->GetEncryptLength(7));
  EXPECT_EQ(0u, engine->GetEncryptLength(0xFFFFFFF0));
  EXPECT_EQ(12345u, engine->GetDecryptLength(12345));

  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_FALSE(engine->SetKey(nullptr, 16));
  EXPECT_FALSE(engine->SetKey(key, 0));
  EXPECT_FALSE(engine->SetKey(key, 15));  // TEA would read past a short key
  EXPECT_TRUE(engine->SetKey(key, 16));
}

TEST(TeaEngineTest, NoKeyNoWork) {
  EngineRef engine(new CTEAEncryptEngine());
  uint8_t in[4] = {1, 2, 3, 4}, out[32];
  uint32_t length = 0;
  EXPECT_FALSE(engine->Encrypt(out, sizeof out, in, sizeof in, &length));
  EXPECT_FALSE(engine->Decrypt(out, sizeof out, out, 16, &length));
}

TEST(TeaEngineTest, EncryptChecksItsArgumentsAndTheRoom) {
  EngineRef engine(new CTEAEncryptEngine());
  const uint8_t key[16] = {};
  ASSERT_TRUE(engine->SetKey(key, 16));
  uint8_t in[20] = {}, out[64];
  uint32_t length = 0;
  EXPECT_FALSE(engine->Encrypt(nullptr, 64, in, 20, &length));
  EXPECT_FALSE(engine->Encrypt(out, 0, in, 20, &length));
  EXPECT_FALSE(engine->Encrypt(out, 64, nullptr, 20, &length));
  EXPECT_FALSE(engine->Encrypt(out, 64, in, 0, &length));
  EXPECT_FALSE(engine->Encrypt(out, 64, in, 20, nullptr));
  EXPECT_FALSE(engine->Encrypt(out, 31, in, 20, &length));  // needs 32
  EXPECT_FALSE(engine->Encrypt(out, 64, in, 0xFFFFFFF0, &length));
  ASSERT_TRUE(engine->Encrypt(out, 32, in, 20, &length));
  EXPECT_EQ(32u, length);
}

TEST(TeaEngineTest, DecryptUsesTheRealRoomNotTheIncomingLength) {
  EngineRef engine(new CTEAEncryptEngine());
  const uint8_t key[16] = {9};
  ASSERT_TRUE(engine->SetKey(key, 16));
  const std::vector<uint8_t> plain = Bytes("twenty bytes of text");
  uint8_t cipher[64], out[64];
  uint32_t cipher_length = 0;
  ASSERT_TRUE(engine->Encrypt(cipher, sizeof cipher, plain.data(), 20, &cipher_length));

  uint32_t length = 1000;  // a stale value must not widen the room
  EXPECT_FALSE(engine->Decrypt(out, 19, cipher, cipher_length, &length));
  length = 0;
  ASSERT_TRUE(engine->Decrypt(out, 20, cipher, cipher_length, &length));
  EXPECT_EQ(plain, std::vector<uint8_t>(out, out + length));
}

TEST(TeaEngineTest, DefaultEngineUsesTheProtocolKeySetting) {
  const std::vector<uint8_t> plain = Bytes("packet body");
  for (bool override_key : {false, true}) {
    ScopedTestSettings test_settings;
    settings::Key128 expected_key = settings::kDefaultProtocolKey;
    if (override_key) {
      for (size_t i = 0; i < 16; ++i) expected_key[i] = static_cast<uint8_t>(0xF0 + i);
      ASSERT_TRUE(test_settings.SetBinary(settings::Scope::kProduct, L"ProtocolKey", expected_key.data(), 16));
    }
    EngineRef engine(CreateDefaultTEAEngine());
    ASSERT_NE(nullptr, engine.engine);
    uint8_t cipher[64];
    uint32_t cipher_length = 0;
    ASSERT_TRUE(engine->Encrypt(cipher, sizeof cipher, plain.data(), static_cast<uint32_t>(plain.size()),
                                &cipher_length));
    uint8_t out[64];
    uint32_t out_length = sizeof out;
    ASSERT_TRUE(TeaDecryptBuffer(cipher, cipher_length, expected_key.data(), out, &out_length)) << override_key;
    EXPECT_EQ(plain, std::vector<uint8_t>(out, out + out_length));
  }
}

class EncryptFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    const std::wstring base = std::wstring(temp) + L"LumoKTFile-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    source_ = base + L"src.dat";
    destination_ = base + L"dst.tpc";
    engine_ = new CTEAEncryptEngine();
    const uint8_t key[16] = {7, 7, 7};
    ASSERT_TRUE(engine_->SetKey(key, 16));
  }
  void TearDown() override {
    DeleteFileW(source_.c_str());
    DeleteFileW(destination_.c_str());
    engine_->Release();
  }
  static void WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  static std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::vector<uint8_t> bytes(1 << 16);
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
  }
  std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> cipher(plain.size() + 16);
    uint32_t length = 0;
    EXPECT_TRUE(engine_->Encrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), plain.data(),
                                 static_cast<uint32_t>(plain.size()), &length));
    cipher.resize(length);
    return cipher;
  }
  bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  std::wstring source_, destination_;
  IKTEncryptEngine* engine_ = nullptr;
};

TEST_F(EncryptFileTest, DecipheredFileReplacesTheDestination) {
  std::vector<uint8_t> plain(5000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  WriteFileBytes(source_, Encipher(plain));
  WriteFileBytes(destination_, std::vector<uint8_t>(9000, 'o'));  // an older, longer file

  KTEncrypt::CKTEncryptFile file(engine_);
  EXPECT_TRUE(file.DecryptFile(source_.c_str(), destination_.c_str()));
  EXPECT_EQ(plain, ReadFileBytes(destination_));
  EXPECT_TRUE(DeleteFileW(source_.c_str()));  // both files were closed
  EXPECT_TRUE(DeleteFileW(destination_.c_str()));
}

TEST_F(EncryptFileTest, FailuresLeaveNoDestination) {
  // Missing source, empty source, damaged source.
  EXPECT_FALSE(KTEncrypt::CKTEncryptFile::DecryptFile(source_.c_str(), engine_, destination_.c_str()));
  EXPECT_FALSE(Exists(destination_));

  WriteFileBytes(source_, {});
  EXPECT_FALSE(KTEncrypt::CKTEncryptFile::DecryptFile(source_.c_str(), engine_, destination_.c_str()));
  EXPECT_FALSE(Exists(destination_));

  std::vector<uint8_t> damaged = Encipher(Bytes("the resource package"));
  damaged.back() ^= 0x80;
  WriteFileBytes(source_, damaged);
  EXPECT_FALSE(KTEncrypt::CKTEncryptFile::DecryptFile(source_.c_str(), engine_, destination_.c_str()));
  EXPECT_FALSE(Exists(destination_));

  EXPECT_FALSE(KTEncrypt::CKTEncryptFile::DecryptFile(source_.c_str(), nullptr, destination_.c_str()));
  // Nothing still holds the source: it can be deleted.
  EXPECT_TRUE(DeleteFileW(source_.c_str()));
}

TEST_F(EncryptFileTest, DecipheringIntoMemoryWritesNoFileAndKeepsTheOutputOnFailure) {
  const std::vector<uint8_t> plain = Bytes("layouts, texts and pictures");
  WriteFileBytes(source_, Encipher(plain));
  std::vector<uint8_t> out = Bytes("earlier");
  EXPECT_TRUE(KTEncrypt::CKTEncryptFile::DecryptFileToMemory(source_.c_str(), engine_, &out));
  EXPECT_EQ(plain, out);
  EXPECT_FALSE(Exists(destination_));

  std::vector<uint8_t> damaged = Encipher(plain);
  damaged.back() ^= 0x80;
  WriteFileBytes(source_, damaged);
  out = Bytes("earlier");
  EXPECT_FALSE(KTEncrypt::CKTEncryptFile::DecryptFileToMemory(source_.c_str(), engine_, &out));
  EXPECT_EQ(Bytes("earlier"), out);
  EXPECT_FALSE(KTEncrypt::CKTEncryptFile::DecryptFileToMemory(source_.c_str(), engine_, nullptr));
}

}  // namespace

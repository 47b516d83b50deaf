#include "Util/KTEncryptEngine.h"

#include <cstring>
#include <new>

#include "Util/Settings.h"
#include "Util/TeaCipher.h"

namespace KTEncrypt {

namespace {
const uint32_t kTeaKeyBytes = 16;
}

CTEAEncryptEngine::~CTEAEncryptEngine() {
  if (key_) {
    SecureZeroMemory(key_, key_length_);
    delete[] key_;
  }
}

long CTEAEncryptEngine::AddRef() { return InterlockedIncrement(&ref_count_); }

long CTEAEncryptEngine::Release() {
  const long count = InterlockedDecrement(&ref_count_);
  if (count == 0) delete this;
  return count;
}

uint32_t CTEAEncryptEngine::GetEncryptLength(uint32_t n) { return TeaEncryptedLength(n); }

bool CTEAEncryptEngine::SetKey(const uint8_t* key, uint32_t length) {
  if (!key || length < kTeaKeyBytes) return false;
  uint8_t* copy = new (std::nothrow) uint8_t[length];
  if (!copy) return false;
  memcpy(copy, key, length);
  if (key_) {
    SecureZeroMemory(key_, key_length_);
    delete[] key_;
  }
  key_ = copy;
  key_length_ = length;
  return true;
}

bool CTEAEncryptEngine::Encrypt(uint8_t* out, uint32_t out_size, const uint8_t* in, uint32_t in_length,
                                uint32_t* out_length) {
  if (!key_ || !out || out_size == 0 || !in || in_length == 0 || !out_length) return false;
  const uint32_t needed = TeaEncryptedLength(in_length);
  if (needed == 0 || out_size < needed) return false;
  uint32_t produced = out_size;
  if (!TeaEncryptBuffer(in, in_length, key_, out, &produced)) return false;
  *out_length = produced;
  return true;
}

bool CTEAEncryptEngine::Decrypt(uint8_t* out, uint32_t out_size, const uint8_t* in, uint32_t in_length,
                                uint32_t* out_length) {
  if (!key_ || !out || out_size == 0 || !in || in_length == 0 || !out_length) return false;
  // The room is the buffer's real size; what *out_length held on entry is not trusted.
  uint32_t produced = out_size;
  if (!TeaDecryptBuffer(in, in_length, key_, out, &produced)) return false;
  *out_length = produced;
  return true;
}

IKTEncryptEngine* CreateDefaultTEAEngine() {
  CTEAEncryptEngine* engine = new (std::nothrow) CTEAEncryptEngine();
  if (!engine) return nullptr;
  settings::Key128 key = settings::ProtocolKey();
  const bool ok = engine->SetKey(key.data(), static_cast<uint32_t>(key.size()));
  SecureZeroMemory(key.data(), key.size());
  if (!ok) {
    engine->Release();
    return nullptr;
  }
  return engine;
}

}  // namespace KTEncrypt

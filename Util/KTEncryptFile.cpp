#include "Util/KTEncryptFile.h"

#include <vector>

#include "Util/ScopedWinHandle.h"

namespace KTEncrypt {

namespace {

// The resource package is a few megabytes; anything near the cipher's limit is not ours.
const DWORD kMaxSourceBytes = 512u * 1024 * 1024;

// A byte buffer that is wiped before its memory goes back.
class WipedBuffer {
 public:
  WipedBuffer() = default;
  explicit WipedBuffer(size_t size) : bytes_(size) {}
  ~WipedBuffer() { Wipe(); }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;

  void Resize(size_t size) {
    Wipe();
    bytes_.assign(size, 0);
  }
  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  void Wipe() {
    if (!bytes_.empty()) SecureZeroMemory(bytes_.data(), bytes_.size());
  }
  std::vector<uint8_t> bytes_;
};

bool ReadWhole(const wchar_t* path, WipedBuffer* out) {
  ScopedKernelHandle file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > kMaxSourceBytes) return false;
  out->Resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  return ReadFile(file.get(), out->data(), static_cast<DWORD>(out->size()), &read, nullptr) && read == out->size();
}

bool WriteWhole(const wchar_t* path, const uint8_t* bytes, DWORD size) {
  ScopedKernelHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  const bool ok = (size == 0 || WriteFile(file.get(), bytes, size, &written, nullptr)) && written == size;
  // Closed before the check: a failed close may lose the data as well.
  const bool closed = file.Close();
  if (!ok || !closed) {
    DeleteFileW(path);
    return false;
  }
  return true;
}

// Reads `source` whole and deciphers it into `plain`; on success its first *plain_length bytes
// are the plaintext.
bool DecryptWhole(const wchar_t* source, IKTEncryptEngine* engine, WipedBuffer* plain, uint32_t* plain_length) {
  if (!source || !engine) return false;
  WipedBuffer cipher;
  if (!ReadWhole(source, &cipher)) return false;
  const uint32_t in_length = static_cast<uint32_t>(cipher.size());
  plain->Resize(engine->GetDecryptLength(in_length));
  uint32_t length = 0;
  if (plain->size() == 0 ||
      !engine->Decrypt(plain->data(), static_cast<uint32_t>(plain->size()), cipher.data(), in_length, &length) ||
      length > plain->size()) {
    return false;
  }
  *plain_length = length;
  return true;
}

}  // namespace

CKTEncryptFile::CKTEncryptFile(IKTEncryptEngine* engine) : engine_(engine) {
  if (engine_) engine_->AddRef();
}

CKTEncryptFile::~CKTEncryptFile() {
  if (engine_) engine_->Release();
}

BOOL CKTEncryptFile::DecryptFile(const wchar_t* source, const wchar_t* destination) {
  return DecryptFile(source, engine_, destination);
}

BOOL CKTEncryptFile::DecryptFile(const wchar_t* source, IKTEncryptEngine* engine, const wchar_t* destination) {
  if (!destination) return FALSE;
  WipedBuffer plain;
  uint32_t plain_length = 0;
  const bool ok =
      DecryptWhole(source, engine, &plain, &plain_length) && WriteWhole(destination, plain.data(), plain_length);
  return ok ? TRUE : FALSE;
}

BOOL CKTEncryptFile::DecryptFileToMemory(const wchar_t* source, IKTEncryptEngine* engine,
                                         std::vector<uint8_t>* plaintext) {
  if (!plaintext) return FALSE;
  WipedBuffer plain;
  uint32_t plain_length = 0;
  if (!DecryptWhole(source, engine, &plain, &plain_length)) return FALSE;
  plaintext->assign(plain.data(), plain.data() + plain_length);
  return TRUE;
}

}  // namespace KTEncrypt

#include "Util/KTEncryptFile.h"

#include <vector>

namespace KTEncrypt {

namespace {

// The resource package is a few megabytes; anything near the cipher's limit is not ours.
const DWORD kMaxSourceBytes = 512u * 1024 * 1024;

// A byte buffer that is wiped before its memory goes back.
class WipedBuffer {
 public:
  explicit WipedBuffer(size_t size) : bytes_(size) {}
  ~WipedBuffer() {
    if (!bytes_.empty()) SecureZeroMemory(bytes_.data(), bytes_.size());
  }
  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

bool ReadWhole(const wchar_t* path, WipedBuffer** out) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kMaxSourceBytes) {
    auto* buffer = new WipedBuffer(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (ReadFile(file, buffer->data(), static_cast<DWORD>(buffer->size()), &read, nullptr) && read == buffer->size()) {
      *out = buffer;
      ok = true;
    } else {
      delete buffer;
    }
  }
  CloseHandle(file);
  return ok;
}

bool WriteWhole(const wchar_t* path, const uint8_t* bytes, DWORD size) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = (size == 0 || WriteFile(file, bytes, size, &written, nullptr)) && written == size;
  const bool closed = CloseHandle(file) != 0;
  if (!ok || !closed) {
    DeleteFileW(path);
    return false;
  }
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
  if (!source || !engine || !destination) return FALSE;
  WipedBuffer* cipher = nullptr;
  if (!ReadWhole(source, &cipher)) return FALSE;
  const uint32_t in_length = static_cast<uint32_t>(cipher->size());
  WipedBuffer plain(engine->GetDecryptLength(in_length));
  uint32_t plain_length = 0;
  const bool ok = plain.size() > 0 &&
                  engine->Decrypt(plain.data(), static_cast<uint32_t>(plain.size()), cipher->data(), in_length,
                                  &plain_length) &&
                  plain_length <= plain.size() && WriteWhole(destination, plain.data(), plain_length);
  delete cipher;
  return ok ? TRUE : FALSE;
}

}  // namespace KTEncrypt

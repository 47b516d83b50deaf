#pragma once

#include <windows.h>

#include <cstdint>

namespace KTEncrypt {

// Reference-counted base of the cipher engines. An object starts with one reference owned by
// its creator; the last Release deletes it. AddRef and Release may be called from any thread.
class IKTUnknown {
 public:
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  // Kept for the engines' slot order; they do nothing and return 0.
  virtual long Reserved2(void* first, void* second) = 0;
  virtual long Reserved3(void* first, void* second) = 0;

 protected:
  virtual ~IKTUnknown() = default;
};

// A buffer cipher with a key. SetKey is called once before the engine is shared; Encrypt and
// Decrypt only read the key and may then run on several threads at once.
class IKTEncryptEngine : public IKTUnknown {
 public:
  // Room the enciphered form of n bytes needs; 0 when n is too large to encipher.
  virtual uint32_t GetEncryptLength(uint32_t n) = 0;
  // Room deciphering n bytes needs (never more than n).
  virtual uint32_t GetDecryptLength(uint32_t n) = 0;
  // Copies the key; false for a null key or length 0 (the old key is then kept).
  virtual bool SetKey(const uint8_t* key, uint32_t length) = 0;
  // Enciphers in[0..in_length) into out (room out_size); *out_length = bytes written.
  // False when no key is set, an argument is missing or zero, or out_size is below
  // GetEncryptLength(in_length).
  virtual bool Encrypt(uint8_t* out, uint32_t out_size, const uint8_t* in, uint32_t in_length,
                       uint32_t* out_length) = 0;
  // Deciphers into out (room out_size); *out_length = plaintext length on success. False on a
  // missing argument, no key, or a text that does not decipher (see TeaDecryptBuffer).
  virtual bool Decrypt(uint8_t* out, uint32_t out_size, const uint8_t* in, uint32_t in_length,
                       uint32_t* out_length) = 0;
};

// The TEA engine (TeaCipher.h) with the first 16 bytes of its key.
class CTEAEncryptEngine : public IKTEncryptEngine {
 public:
  CTEAEncryptEngine() = default;
  CTEAEncryptEngine(const CTEAEncryptEngine&) = delete;
  CTEAEncryptEngine& operator=(const CTEAEncryptEngine&) = delete;

  long AddRef() override;
  long Release() override;
  long Reserved2(void*, void*) override { return 0; }
  long Reserved3(void*, void*) override { return 0; }
  uint32_t GetEncryptLength(uint32_t n) override;
  uint32_t GetDecryptLength(uint32_t n) override { return n; }
  // TEA needs 16 key bytes: a shorter key is refused.
  bool SetKey(const uint8_t* key, uint32_t length) override;
  bool Encrypt(uint8_t* out, uint32_t out_size, const uint8_t* in, uint32_t in_length,
               uint32_t* out_length) override;
  bool Decrypt(uint8_t* out, uint32_t out_size, const uint8_t* in, uint32_t in_length,
               uint32_t* out_length) override;

 protected:
  ~CTEAEncryptEngine() override;

 private:
  volatile LONG ref_count_ = 1;
  uint8_t* key_ = nullptr;  // owned; wiped before it is freed
  uint32_t key_length_ = 0;
};

// A new TEA engine with the protocol key (the "ProtocolKey" setting), one reference owned by
// the caller; null when it cannot be made.
IKTEncryptEngine* CreateDefaultTEAEngine();

}  // namespace KTEncrypt

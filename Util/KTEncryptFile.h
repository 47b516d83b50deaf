#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "Util/KTEncryptEngine.h"

namespace KTEncrypt {

// Deciphers whole files with an engine (the program's enciphered resource package). Holds one
// reference on its engine. Any thread; the files are opened per call.
class CKTEncryptFile {
 public:
  explicit CKTEncryptFile(IKTEncryptEngine* engine);
  ~CKTEncryptFile();
  CKTEncryptFile(const CKTEncryptFile&) = delete;
  CKTEncryptFile& operator=(const CKTEncryptFile&) = delete;

  // Reads `source` whole, deciphers it and writes the plaintext to `destination` (created anew,
  // replacing a file there). Both buffers are wiped before they are freed. TRUE on success;
  // FALSE when a file cannot be opened, read or written, the source is empty or too large, or
  // it does not decipher (nothing is left at `destination` then).
  BOOL DecryptFile(const wchar_t* source, const wchar_t* destination);
  static BOOL DecryptFile(const wchar_t* source, IKTEncryptEngine* engine, const wchar_t* destination);
  // The same into memory: `plaintext` receives the deciphered bytes and nothing touches the
  // disk. FALSE, with `plaintext` unchanged, in the same cases.
  static BOOL DecryptFileToMemory(const wchar_t* source, IKTEncryptEngine* engine, std::vector<uint8_t>* plaintext);

 private:
  IKTEncryptEngine* engine_;
};

}  // namespace KTEncrypt

#include "Util/Rc4Cipher.h"

#include <windows.h>

#include <cstdint>
#include <utility>

namespace {

int CheckArguments(const void* key, int key_length, const void* input, void* output, int output_size, int length) {
  if (!key) return kRc4NoKey;
  if (key_length < 1) return kRc4KeyTooShort;
  if (!input) return kRc4NoInput;
  if (output_size < 1) return kRc4OutputSizeTooSmall;
  if (!output) return kRc4NoOutput;
  if (length < 1) return kRc4LengthTooShort;
  if (output_size < length) return kRc4OutputSmallerThanLength;
  return kRc4Ok;
}

int Transform(const void* key, int key_length, const void* input, void* output, int output_size, int length) {
  const int check = CheckArguments(key, key_length, input, output, output_size, length);
  if (check != kRc4Ok) return check;

  const uint8_t* k = static_cast<const uint8_t*>(key);
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + k[i % key_length]) & 0xFF;
    std::swap(s[i], s[j]);
  }

  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint8_t* out = static_cast<uint8_t*>(output);
  for (int n = 0, i = 0, j = 0; n < length; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = static_cast<uint8_t>(in[n] ^ s[(s[i] + s[j]) & 0xFF]);
  }
  // The state is derived from the key; leave none of it on the stack.
  SecureZeroMemory(s, sizeof s);
  return kRc4Ok;
}

}  // namespace

int EncryptBuffer(const void* key, int key_length, const void* input, void* output, int output_size, int length) {
  return Transform(key, key_length, input, output, output_size, length);
}

int DecryptBuffer(const void* key, int key_length, const void* input, void* output, int output_size, int length) {
  return Transform(key, key_length, input, output, output_size, length);
}

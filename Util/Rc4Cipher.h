#pragma once

// The RC4-style buffer cipher of the shared configuration file. The transform is its own inverse,
// so EncryptBuffer and DecryptBuffer do the same; both exist so call sites read as what they mean.
// Input and output may be the same buffer. Any thread; no state is kept between calls.

enum Rc4Result {
  kRc4Ok = 0,
  kRc4NoKey = -1,
  kRc4KeyTooShort = -2,
  kRc4NoInput = -3,
  kRc4OutputSizeTooSmall = -4,  // output size below 1
  kRc4NoOutput = -5,
  kRc4LengthTooShort = -6,      // length below 1
  kRc4OutputSmallerThanLength = -7,
};

// Enciphers `length` bytes of `input` into `output` (room: `output_size` bytes) under the key.
// Returns kRc4Ok or the first failing check, in the order of the codes above.
int EncryptBuffer(const void* key, int key_length, const void* input, void* output, int output_size, int length);
int DecryptBuffer(const void* key, int key_length, const void* input, void* output, int output_size, int length);

#pragma once

#include <cstdint>
#include <functional>

// The TEA buffer cipher of the storage protocol's packet bodies and of enciphered files: TEA
// with 16 rounds, framed as {head, 0-7 pad bytes, 2 salt bytes, data, 7 zero bytes} so that
// the framed text is a multiple of 8 bytes, and chained block to block. The low three bits of
// the head byte carry the pad count; the random head, pad and salt bytes make two encipherings
// of the same text differ. Any thread; nothing is kept between calls.

// The longest plaintext the buffer functions accept; its framed length still fits a u32.
constexpr uint32_t kTeaMaxPlainLength = 0x7FFFFFE0;

// Enciphered length of `plain_length` bytes: (plain_length + 10) rounded up to a multiple of 8,
// or 0 when plain_length exceeds kTeaMaxPlainLength.
uint32_t TeaEncryptedLength(uint32_t plain_length);

// The block function on two 32-bit words, key words k[0..3]. `rounds` is 16 for the buffer
// cipher (32 is the published TEA).
void TeaEncipherBlock(const uint32_t key[4], uint32_t v[2], int rounds);
void TeaDecipherBlock(const uint32_t key[4], uint32_t v[2], int rounds);

// The buffer functions write `out` while still reading their input: the two must not overlap.

// Source of the head, pad and salt bytes.
using TeaRandomSource = std::function<uint8_t()>;

// Enciphers `length` bytes (plain may be null when length is 0) under the 16-byte key into
// `out`. On entry *out_length is the room at `out`; on success it is set to the enciphered
// length. False, with nothing written, when the room is smaller than TeaEncryptedLength(length)
// or the length is too large. The random bytes come from the system's random generator.
bool TeaEncryptBuffer(const uint8_t* plain, uint32_t length, const uint8_t key[16], uint8_t* out,
                      uint32_t* out_length);
// The same with the random bytes taken from `random` (tests pin the output with it).
bool TeaEncryptBufferWith(const uint8_t* plain, uint32_t length, const uint8_t key[16], uint8_t* out,
                          uint32_t* out_length, const TeaRandomSource& random);

// Deciphers `length` bytes into `out`. On entry *out_length is the room at `out`; on success it
// is set to the plaintext length. False when the length is not a multiple of 8 or below 16, the
// pad count leaves no room for the frame, the room is too small, or the zero tail does not come
// out as zeros (a damaged or foreign text); the bytes already written to `out` are cleared then.
bool TeaDecryptBuffer(const uint8_t* cipher, uint32_t length, const uint8_t key[16], uint8_t* out,
                      uint32_t* out_length);

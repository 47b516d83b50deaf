#include "Util/TeaCipher.h"

#include <windows.h>
#include <ntsecapi.h>

#include <cstdlib>
#include <cstring>

namespace {

const uint32_t kDelta = 0x9E3779B9;
const int kBufferRounds = 16;
const uint32_t kHeadAndSalt = 3;  // head byte + 2 salt bytes
const uint32_t kTail = 7;

uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void LoadKey(const uint8_t key[16], uint32_t k[4]) {
  for (int i = 0; i < 4; ++i) k[i] = LoadBe32(key + 4 * i);
}

void EncipherBytes(const uint32_t k[4], const uint8_t in[8], uint8_t out[8]) {
  uint32_t v[2] = {LoadBe32(in), LoadBe32(in + 4)};
  TeaEncipherBlock(k, v, kBufferRounds);
  StoreBe32(out, v[0]);
  StoreBe32(out + 4, v[1]);
}

void DecipherBytes(const uint32_t k[4], const uint8_t in[8], uint8_t out[8]) {
  uint32_t v[2] = {LoadBe32(in), LoadBe32(in + 4)};
  TeaDecipherBlock(k, v, kBufferRounds);
  StoreBe32(out, v[0]);
  StoreBe32(out + 4, v[1]);
}

uint32_t PadCount(uint32_t plain_length) { return (8 - (plain_length + 10) % 8) % 8; }

uint8_t SystemRandomByte() {
  uint8_t byte = 0;
  if (!RtlGenRandom(&byte, 1)) byte = static_cast<uint8_t>(rand());
  return byte;
}

}  // namespace

uint32_t TeaEncryptedLength(uint32_t plain_length) {
  if (plain_length > kTeaMaxPlainLength) return 0;
  return plain_length + 10 + PadCount(plain_length);
}

void TeaEncipherBlock(const uint32_t key[4], uint32_t v[2], int rounds) {
  uint32_t v0 = v[0], v1 = v[1], sum = 0;
  for (int i = 0; i < rounds; ++i) {
    sum += kDelta;
    v0 += ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
    v1 += ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
  }
  v[0] = v0;
  v[1] = v1;
}

void TeaDecipherBlock(const uint32_t key[4], uint32_t v[2], int rounds) {
  uint32_t v0 = v[0], v1 = v[1], sum = kDelta * static_cast<uint32_t>(rounds);
  for (int i = 0; i < rounds; ++i) {
    v1 -= ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
    v0 -= ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
    sum -= kDelta;
  }
  v[0] = v0;
  v[1] = v1;
}

bool TeaEncryptBuffer(const uint8_t* plain, uint32_t length, const uint8_t key[16], uint8_t* out,
                      uint32_t* out_length) {
  return TeaEncryptBufferWith(plain, length, key, out, out_length, SystemRandomByte);
}

bool TeaEncryptBufferWith(const uint8_t* plain, uint32_t length, const uint8_t key[16], uint8_t* out,
                          uint32_t* out_length, const TeaRandomSource& random) {
  if (!key || !out || !out_length || (length > 0 && !plain) || !random) return false;
  const uint32_t total = TeaEncryptedLength(length);
  if (total == 0 || *out_length < total) return false;

  // The frame's first bytes: head, pad and salt (at most 1 + 7 + 2).
  const uint32_t pad = PadCount(length);
  uint8_t front[10];
  front[0] = static_cast<uint8_t>((random() & 0xF8) | pad);
  for (uint32_t i = 1; i < 1 + pad + 2; ++i) front[i] = random();
  const uint32_t data_start = pad + kHeadAndSalt;

  uint32_t k[4];
  LoadKey(key, k);
  uint8_t prev_cipher[8] = {}, prev_mixed[8] = {}, block[8], mixed[8];
  for (uint32_t offset = 0; offset < total; offset += 8) {
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t at = offset + i;
      uint8_t byte = 0;
      if (at < data_start) {
        byte = front[at];
      } else if (at - data_start < length) {
        byte = plain[at - data_start];
      }
      mixed[i] = byte ^ prev_cipher[i];
    }
    EncipherBytes(k, mixed, block);
    for (int i = 0; i < 8; ++i) block[i] ^= prev_mixed[i];
    memcpy(out + offset, block, 8);
    memcpy(prev_cipher, block, 8);
    memcpy(prev_mixed, mixed, 8);
  }
  *out_length = total;
  SecureZeroMemory(k, sizeof k);
  SecureZeroMemory(mixed, sizeof mixed);
  SecureZeroMemory(prev_mixed, sizeof prev_mixed);
  return true;
}

bool TeaDecryptBuffer(const uint8_t* cipher, uint32_t length, const uint8_t key[16], uint8_t* out,
                      uint32_t* out_length) {
  if (!cipher || !key || !out_length || length % 8 != 0 || length < 16) return false;

  uint32_t k[4];
  LoadKey(key, k);
  uint8_t mixed[8], prev_mixed[8] = {}, block[8];
  DecipherBytes(k, cipher, mixed);
  const uint32_t pad = mixed[0] & 7;
  const uint32_t data_start = pad + kHeadAndSalt;
  if (length < data_start + kTail) {
    SecureZeroMemory(k, sizeof k);
    return false;
  }
  const uint32_t plain_length = length - data_start - kTail;
  if (plain_length > *out_length || (plain_length > 0 && !out)) {
    SecureZeroMemory(k, sizeof k);
    return false;
  }

  bool tail_ok = true;
  uint32_t written = 0;
  for (uint32_t offset = 0; offset < length; offset += 8) {
    const uint8_t* prev_cipher = offset ? cipher + offset - 8 : nullptr;
    if (offset) {
      for (int i = 0; i < 8; ++i) block[i] = cipher[offset + i] ^ prev_mixed[i];
      DecipherBytes(k, block, mixed);
    }
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t at = offset + i;
      const uint8_t byte = mixed[i] ^ (prev_cipher ? prev_cipher[i] : 0);
      if (at < data_start) continue;
      if (at - data_start < plain_length) {
        out[written++] = byte;
      } else if (byte != 0) {
        tail_ok = false;
      }
    }
    memcpy(prev_mixed, mixed, 8);
  }
  SecureZeroMemory(k, sizeof k);
  SecureZeroMemory(mixed, sizeof mixed);
  SecureZeroMemory(prev_mixed, sizeof prev_mixed);
  if (!tail_ok) {
    // An unverified plaintext is not handed on, not even in part.
    if (written) SecureZeroMemory(out, written);
    return false;
  }
  *out_length = plain_length;
  return true;
}

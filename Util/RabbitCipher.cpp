#include "Util/RabbitCipher.h"

#include <windows.h>

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The g-function: the upper and lower halves of the square of (x + c), folded together.
inline uint32_t G(uint32_t x, uint32_t c) {
  const uint64_t sum = uint32_t(x + c);
  const uint64_t square = sum * sum;
  return uint32_t(square) ^ uint32_t(square >> 32);
}

const uint32_t kCounterConstants[8] = {0x4D34D34D, 0xD34D34D3, 0x34D34D34, 0x4D34D34D,
                                       0xD34D34D3, 0x34D34D34, 0x4D34D34D, 0xD34D34D3};

}  // namespace

void CRabbit::NextState(State* s) {
  for (int j = 0; j < 8; ++j) {
    const uint64_t t = uint64_t(s->c[j]) + kCounterConstants[j] + s->carry;
    s->carry = uint32_t(t >> 32);
    s->c[j] = uint32_t(t);
  }
  uint32_t g[8];
  for (int j = 0; j < 8; ++j) g[j] = G(s->x[j], s->c[j]);
  s->x[0] = g[0] + Rotl(g[7], 16) + Rotl(g[6], 16);
  s->x[1] = g[1] + Rotl(g[0], 8) + g[7];
  s->x[2] = g[2] + Rotl(g[1], 16) + Rotl(g[0], 16);
  s->x[3] = g[3] + Rotl(g[2], 8) + g[1];
  s->x[4] = g[4] + Rotl(g[3], 16) + Rotl(g[2], 16);
  s->x[5] = g[5] + Rotl(g[4], 8) + g[3];
  s->x[6] = g[6] + Rotl(g[5], 16) + Rotl(g[4], 16);
  s->x[7] = g[7] + Rotl(g[6], 8) + g[5];
}

void CRabbit::Extract(const State& s, uint8_t out[16]) {
  StoreLe32(out + 0, s.x[0] ^ (s.x[5] >> 16) ^ (s.x[3] << 16));
  StoreLe32(out + 4, s.x[2] ^ (s.x[7] >> 16) ^ (s.x[5] << 16));
  StoreLe32(out + 8, s.x[4] ^ (s.x[1] >> 16) ^ (s.x[7] << 16));
  StoreLe32(out + 12, s.x[6] ^ (s.x[3] >> 16) ^ (s.x[1] << 16));
}

void CRabbit::KeySetup(const uint8_t key[16]) {
  const uint32_t k0 = LoadLe32(key), k1 = LoadLe32(key + 4), k2 = LoadLe32(key + 8), k3 = LoadLe32(key + 12);
  State& s = master_;
  s.x[0] = k0;
  s.x[2] = k1;
  s.x[4] = k2;
  s.x[6] = k3;
  s.x[1] = (k3 << 16) | (k2 >> 16);
  s.x[3] = (k0 << 16) | (k3 >> 16);
  s.x[5] = (k1 << 16) | (k0 >> 16);
  s.x[7] = (k2 << 16) | (k1 >> 16);
  s.c[0] = Rotl(k2, 16);
  s.c[2] = Rotl(k3, 16);
  s.c[4] = Rotl(k0, 16);
  s.c[6] = Rotl(k1, 16);
  s.c[1] = (k0 & 0xFFFF0000) | (k1 & 0xFFFF);
  s.c[3] = (k1 & 0xFFFF0000) | (k2 & 0xFFFF);
  s.c[5] = (k2 & 0xFFFF0000) | (k3 & 0xFFFF);
  s.c[7] = (k3 & 0xFFFF0000) | (k0 & 0xFFFF);
  s.carry = 0;
  for (int i = 0; i < 4; ++i) NextState(&s);
  for (int j = 0; j < 8; ++j) s.c[j] ^= s.x[(j + 4) & 7];
  work_ = master_;
  stream_used_ = 16;
}

void CRabbit::IvSetup(const uint8_t iv[8]) {
  const uint32_t i0 = LoadLe32(iv);
  const uint32_t i2 = LoadLe32(iv + 4);
  const uint32_t i1 = (i0 >> 16) | (i2 & 0xFFFF0000);
  const uint32_t i3 = (i2 << 16) | (i0 & 0x0000FFFF);
  work_ = master_;
  const uint32_t mix[4] = {i0, i1, i2, i3};
  for (int j = 0; j < 8; ++j) work_.c[j] ^= mix[j & 3];
  for (int i = 0; i < 4; ++i) NextState(&work_);
  stream_used_ = 16;
}

void CRabbit::Process(const uint8_t* in, uint8_t* out, size_t length) {
  for (size_t n = 0; n < length; ++n) {
    if (stream_used_ == 16) {
      NextState(&work_);
      Extract(work_, stream_);
      stream_used_ = 0;
    }
    out[n] = uint8_t(in[n] ^ stream_[stream_used_++]);
  }
}

void CRabbit::Wipe() {
  SecureZeroMemory(&master_, sizeof master_);
  SecureZeroMemory(&work_, sizeof work_);
  SecureZeroMemory(stream_, sizeof stream_);
  stream_used_ = 16;
}

bool RabbitEncryptBlocks(const uint8_t key[16], uint8_t* data, size_t length) {
  if (length % 16 != 0) return false;
  if (length == 0) return true;
  // Every block would start from the same fresh set-up, so one key stream block serves all.
  CRabbit rabbit;
  rabbit.KeySetup(key);
  uint8_t stream[16] = {};
  rabbit.Process(stream, stream, sizeof stream);
  rabbit.Wipe();
  for (size_t i = 0; i < length; ++i) data[i] ^= stream[i % 16];
  SecureZeroMemory(stream, sizeof stream);
  return true;
}

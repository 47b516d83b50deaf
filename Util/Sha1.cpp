#include <cpuid.h>

#include <cstring>

#include "Util/Digest.h"
#include "Util/DigestBlockBuffer.h"

// Implemented with the SHA instructions in Sha1ShaExtensions.cpp; called only when the
// processor has them.
void Sha1BlocksShaExtensions(uint32_t state[5], const uint8_t* data, size_t blocks);

namespace {

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

void Sha1BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks) {
  for (; blocks != 0; --blocks, data += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian32(data + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = d ^ (b & (c ^ d));
        k = 0x5a827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (i < 60) {
        f = (b & c) | (d & (b | c));
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      const uint32_t t = RotateLeft(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = RotateLeft(b, 30);
      b = a;
      a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

namespace {

bool DetectShaExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (!ssse3 || !sse41) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & (1u << 29)) != 0;
}

}  // namespace

bool Sha1UsesShaExtensions() {
  static const bool has = DetectShaExtensions();
  return has;
}

void Sha1Blocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
  if (blocks == 0) return;
  if (Sha1UsesShaExtensions()) {
    Sha1BlocksShaExtensions(state, data, blocks);
  } else {
    Sha1BlocksPortable(state, data, blocks);
  }
}

Sha1Context::Sha1Context() { Sha1Init(this); }

void Sha1Init(Sha1Context* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xc3d2e1f0;
  ctx->bit_count = 0;
  std::memset(ctx->buffer, 0, sizeof(ctx->buffer));
}

void Sha1Update(Sha1Context* ctx, const void* data, size_t length) {
  digest_internal::UpdateBlocks<Sha1Context, Sha1Blocks>(ctx, data, length);
}

void Sha1Final(Sha1Context* ctx, uint8_t out[kSha1DigestSize]) {
  digest_internal::PadBlocks<Sha1Context, Sha1Blocks>(ctx, /*length_big_endian=*/true);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(ctx->state[i] >> (24 - 8 * j));
  }
  Sha1Init(ctx);
}

void ComputeSha1(const void* data, size_t length, uint8_t out[kSha1DigestSize]) {
  Sha1Context ctx;
  Sha1Update(&ctx, data, length);
  Sha1Final(&ctx, out);
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The 64-byte block buffering that MD5 and SHA-1 share: bytes are gathered into whole blocks for
// the block function, and the message is closed with the 0x80 byte, zero padding and the length
// in bits. Internal to Md5.cpp and Sha1.cpp. The block function is a template argument, so each
// digest gets its own copy with a direct call and nothing is added per byte.
//
// `Context` has `state` (the words the block function updates), `bit_count` (message length in
// bits so far) and `buffer` (the unfinished block, `bit_count / 8 % 64` bytes of it in use).

namespace digest_internal {

constexpr size_t kBlockSize = 64;

template <typename Context, void (*Blocks)(uint32_t*, const uint8_t*, size_t)>
inline void UpdateBlocks(Context* ctx, const void* data, size_t length) {
  static_assert(sizeof(ctx->buffer) == kBlockSize, "digest blocks are 64 bytes");
  const uint8_t* in = static_cast<const uint8_t*>(data);
  size_t used = size_t((ctx->bit_count >> 3) & 63);
  ctx->bit_count += uint64_t(length) << 3;
  if (used != 0) {
    const size_t take = length < 64 - used ? length : 64 - used;
    std::memcpy(ctx->buffer + used, in, take);
    used += take;
    in += take;
    length -= take;
    if (used < 64) return;
    Blocks(ctx->state, ctx->buffer, 1);
  }
  Blocks(ctx->state, in, length / 64);
  in += length & ~size_t(63);
  if ((length & 63) != 0) std::memcpy(ctx->buffer, in, length & 63);
}

// Pads the message and appends its length in bits, as 8 bytes in the digest's own byte order;
// afterwards `state` holds the final words.
template <typename Context, void (*Blocks)(uint32_t*, const uint8_t*, size_t)>
inline void PadBlocks(Context* ctx, bool length_big_endian) {
  const uint64_t bits = ctx->bit_count;
  uint8_t pad[72] = {0x80};
  const size_t used = size_t((bits >> 3) & 63);
  const size_t pad_length = used < 56 ? 56 - used : 120 - used;
  UpdateBlocks<Context, Blocks>(ctx, pad, pad_length);
  uint8_t length_bytes[8];
  for (int i = 0; i < 8; ++i) {
    length_bytes[i] = uint8_t(bits >> (length_big_endian ? 56 - 8 * i : 8 * i));
  }
  UpdateBlocks<Context, Blocks>(ctx, length_bytes, 8);
}

}  // namespace digest_internal

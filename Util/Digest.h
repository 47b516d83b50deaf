#pragma once

#include <cstddef>
#include <cstdint>

// MD5 (RFC 1321) and SHA-1 (FIPS 180-1) over memory, in init / update / final steps. Each
// context belongs to one thread at a time; the functions keep no other state.

struct Md5Context {
  uint32_t state[4];
  uint64_t bit_count;
  uint8_t buffer[64];
};

struct Sha1Context {
  uint32_t state[5];
  uint64_t bit_count;
  uint8_t buffer[64];
  Sha1Context();  // starts from the standard initial words, ready for Sha1Update
};

constexpr size_t kMd5DigestSize = 16;
constexpr size_t kSha1DigestSize = 20;

void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const void* data, size_t length);
// Writes the 16-byte digest; the context must be initialised again before further use.
void Md5Final(Md5Context* ctx, uint8_t out[kMd5DigestSize]);

void Sha1Init(Sha1Context* ctx);
void Sha1Update(Sha1Context* ctx, const void* data, size_t length);
// Writes the 20-byte digest; the context must be initialised again before further use.
void Sha1Final(Sha1Context* ctx, uint8_t out[kSha1DigestSize]);

// Digest of one buffer.
void ComputeMd5(const void* data, size_t length, uint8_t out[kMd5DigestSize]);
void ComputeSha1(const void* data, size_t length, uint8_t out[kSha1DigestSize]);

// Block functions: `blocks` whole 64-byte blocks into the state words. Exposed so the file hash
// and the benchmark can feed whole views without copying.
void Md5Blocks(uint32_t state[4], const uint8_t* data, size_t blocks);
void Sha1Blocks(uint32_t state[5], const uint8_t* data, size_t blocks);

// The same without the SHA instructions; Sha1Blocks uses it on processors that lack them.
void Sha1BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks);

// True when the processor has the SHA instructions and Sha1Blocks uses them.
bool Sha1UsesShaExtensions();

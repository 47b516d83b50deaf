#pragma once

#include <cstddef>
#include <cstdint>

// The Rabbit stream cipher (128-bit key, optional 64-bit IV), and the fixed-keystream form that
// enciphers log records. Not thread-safe per object; the free functions keep no state.
class CRabbit {
 public:
  // Sets the cipher up from a 16-byte key; the key stream restarts.
  void KeySetup(const uint8_t key[16]);
  // Mixes a 64-bit IV into the state made by KeySetup; the key stream restarts from there.
  void IvSetup(const uint8_t iv[8]);
  // XORs `length` bytes of key stream into `in`, writing `out` (may be `in`). Any length; a
  // partial block's unused key stream bytes are kept for the next call.
  void Process(const uint8_t* in, uint8_t* out, size_t length);
  // Clears every state word, so no key material stays in memory after use.
  void Wipe();

 private:
  struct State {
    uint32_t x[8];
    uint32_t c[8];
    uint32_t carry;
  };
  static void NextState(State* s);
  static void Extract(const State& s, uint8_t out[16]);

  State master_{};  // after KeySetup, the starting point for IvSetup
  State work_{};
  uint8_t stream_[16] = {};
  size_t stream_used_ = 16;
};

// Log records are enciphered block by block, every 16-byte block with the first 16 key stream
// bytes of a fresh key set-up (no IV), so any block deciphers on its own. The same call
// deciphers. `length` must be a multiple of 16 (else false, nothing changed); 0 is true at once.
bool RabbitEncryptBlocks(const uint8_t key[16], uint8_t* data, size_t length);

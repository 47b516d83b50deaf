// SHA-1 block function on the x86 SHA extensions. Only called after Sha1Blocks has checked the
// processor (SHA, SSSE3, SSE4.1), so the whole file may use those instructions.
#pragma GCC target("sha,ssse3,sse4.1")

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// Rolling state of one 64-byte block: ABCD, the four newest message quads, and the ABCD value
// four rounds back that sha1nexte turns into the next E.
struct BlockState {
  __m128i abcd;
  __m128i previous_abcd;
  __m128i e_first;  // E of the block's start, in the top lane
  __m128i w[4];
};

// Rounds 4g to 4g+3, and the message schedule steps that the following groups need:
// w[g+1] is completed here, w[g+2] and w[g+3] advanced.
template <int G>
inline void Group(BlockState& s) {
  const __m128i e = (G == 0) ? _mm_add_epi32(s.e_first, s.w[0]) : _mm_sha1nexte_epu32(s.previous_abcd, s.w[G % 4]);
  s.previous_abcd = s.abcd;
  s.abcd = _mm_sha1rnds4_epu32(s.abcd, e, G / 5);
  if constexpr (G >= 3 && G <= 18) s.w[(G + 1) % 4] = _mm_sha1msg2_epu32(s.w[(G + 1) % 4], s.w[G % 4]);
  if constexpr (G >= 2 && G <= 17) s.w[(G + 2) % 4] = _mm_xor_si128(s.w[(G + 2) % 4], s.w[G % 4]);
  if constexpr (G >= 1 && G <= 16) s.w[(G + 3) % 4] = _mm_sha1msg1_epu32(s.w[(G + 3) % 4], s.w[G % 4]);
}

template <size_t... G>
inline void AllGroups(BlockState& s, std::index_sequence<G...>) {
  (Group<int(G)>(s), ...);
}

}  // namespace

void Sha1BlocksShaExtensions(uint32_t state[5], const uint8_t* data, size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (; blocks != 0; --blocks, data += 64) {
    BlockState s;
    s.abcd = abcd;
    s.previous_abcd = abcd;
    s.e_first = e;
    for (int i = 0; i < 4; ++i) {
      s.w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_swap);
    }
    AllGroups(s, std::make_index_sequence<20>{});
    e = _mm_sha1nexte_epu32(s.previous_abcd, e);
    abcd = _mm_add_epi32(s.abcd, abcd);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e, 3));
}

#include "tools/scenario/ScenarioContent.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace scenario {

std::string ContentBytes(uint32_t seed, uint32_t tag, uint64_t size) {
  // A readable head that names the content, padded to its fixed length, then noise (so the
  // transfers cannot shrink it) from a generator seeded by both numbers.
  std::string head = "Lumo scenario seed " + std::to_string(seed) + " content " + std::to_string(tag) + "\n";
  head.resize(kContentHeadBytes, '.');
  std::string bytes = head.substr(0, static_cast<size_t>(std::min<uint64_t>(size, kContentHeadBytes)));
  if (size <= kContentHeadBytes) return bytes;
  std::seed_seq sequence{seed, tag};
  std::mt19937 noise(sequence);
  bytes.resize(static_cast<size_t>(size));
  for (size_t at = kContentHeadBytes; at < bytes.size(); at += 4) {
    const uint32_t word = noise();
    std::memcpy(&bytes[at], &word, std::min<size_t>(4, bytes.size() - at));
  }
  return bytes;
}

}  // namespace scenario

#pragma once

#include <cstdint>
#include <string>

// The content a scenario's step writes: `size` bytes that depend only on the seed and the step's
// content tag, different for every tag of a seed (and every seed) once the size holds the head
// line (kContentHeadBytes), so each content can be told by its SHA-1. Pure logic; any thread.
namespace scenario {

constexpr uint64_t kContentHeadBytes = 64;

std::string ContentBytes(uint32_t seed, uint32_t tag, uint64_t size);

}  // namespace scenario

#pragma once

#include <cstdint>
#include <vector>

// A PNG file of an RGB picture (8 bits a channel, rows top to bottom), stored without
// compression: for small pictures made by the program and its tools (a face picture, a window
// captured by a test). Stateless; any thread.

// `rgb` holds width * height * 3 bytes. Empty for a zero size or a short buffer.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

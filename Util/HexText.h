#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes as hexadecimal text and back, for credentials and keys that travel in HTTP forms and
// query strings. Stateless; any thread.

// Upper-case digits, high nibble first: {0x00, 0xAB} -> "00AB".
std::string BytesToHexA(const uint8_t* bytes, size_t count);

// Either case; false (and nothing in `bytes`) for an odd length or a character that is not a
// hexadecimal digit.
bool HexToBytes(const std::string& text, std::vector<uint8_t>* bytes);

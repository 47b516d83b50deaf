#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes as hexadecimal text and back: digests, credentials and keys in logs, HTTP forms, query
// strings and file names. The one hexadecimal encoder of the program. Stateless; any thread.

enum class HexLetters { kUpper, kLower };

// Two digits per byte, high nibble first: {0x00, 0xAB} -> "00AB" ("00ab" with kLower). Empty for
// null bytes.
std::string BytesToHexA(const uint8_t* bytes, size_t count, HexLetters letters = HexLetters::kUpper);
// The same as wide text, upper case.
std::wstring BytesToHexW(const uint8_t* bytes, size_t count);

// Either case; false (and nothing in `bytes`) for an odd length or a character that is not a
// hexadecimal digit.
bool HexToBytes(const std::string& text, std::vector<uint8_t>* bytes);

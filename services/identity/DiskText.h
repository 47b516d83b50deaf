#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Turning a drive's own texts into the disk facts of the sequence id. Pure functions.

// Words `first` to `last` (inclusive) of a drive's ATA IDENTIFY data as text: each 16-bit word
// holds two characters, high byte first; the text ends at a zero byte and trailing blanks are
// cut. `identify` holds 256 words (512 bytes, little-endian as the drive sends them).
std::string IdentifyWordsText(const uint8_t* identify, int first, int last);

// Cleans a text of the storage device descriptor:
// 1. read as hexadecimal when every character is a hexadecimal digit or a blank (counted as
//    "0") and every byte built from two digits is 0 or printable; the built bytes (up to the
//    first zero byte) are then the text; an odd last digit is dropped;
// 2. else the text up to its first character that is not printable;
// 3. with `swap_pairs`, the characters are swapped in pairs (for an odd length the last one is
//    dropped);
// 4. blanks are cut from both ends, unless the text is nothing but blanks.
std::string DecodeStorageSerial(const std::string& text, bool swap_pairs);

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-16 <-> UTF-8 for the text columns (stored as UTF-8, read back with code page 65001).
// ASCII text, nearly every name and path, is copied without a system call; the rest goes
// through the base library's code-page conversion.
namespace dbhelper {
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const char* text, size_t bytes);
inline std::wstring FromUtf8(const std::string& text) { return FromUtf8(text.data(), text.size()); }
// The same conversions into a caller's string, whose storage is reused: a loop over many rows
// then allocates only when a text is longer than any before it.
void ToUtf8(std::wstring_view text, std::string* out);
void FromUtf8(const char* text, size_t bytes, std::wstring* out);
}  // namespace dbhelper

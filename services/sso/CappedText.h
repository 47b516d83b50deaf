#pragma once

#include <cstddef>
#include <string>

// Copies `text` into a fixed text field of `capacity` characters, terminator included: at most
// capacity - 1 characters, then the terminator (a longer text is cut). Returns the characters
// copied. `field` need not be aligned for wchar_t: the quick-login record's fields sit in a byte
// buffer. The sign-on records and the login control fill their fields with it. Any thread.
size_t CopyCappedText(const std::wstring& text, size_t capacity, void* field);

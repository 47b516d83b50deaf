#pragma once

#include <windows.h>

#include <string>

// Conversions between the program's wide text and narrow text in a code page: UTF-8 (65001)
// for the protocol and the databases, 936 (simplified Chinese GBK) for the suite's older
// interfaces. Stateless; any thread. Failures give an empty string.

constexpr UINT kCodePageUtf8 = CP_UTF8;
constexpr UINT kCodePageGbk = 936;

// Narrow text in `code_page` to wide. An empty input gives an empty string without asking the
// system.
std::wstring MultiByteToWide(const std::string& text, UINT code_page);

// Wide text to `code_page`. Characters the code page lacks become the code page's default
// character (UTF-8 has none: every character converts; unpaired surrogates become U+FFFD).
std::string WideToMultiByte(const std::wstring& text, UINT code_page);

std::string WideToUTF8(const std::wstring& text);
std::wstring UTF8ToWide(const std::string& text);

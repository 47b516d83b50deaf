#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The suite's values in the machine's registry, under HKEY_LOCAL_MACHINE
// "SOFTWARE\Morvane\Halvix": its version and its install folder. Any thread.

extern const wchar_t kSuiteRegistryKey[];  // "SOFTWARE\\Morvane\\Halvix"

// Reads a value of HKEY_LOCAL_MACHINE\`subkey` into `buffer` (at most `buffer_bytes` bytes);
// `read_bytes` gets the value's size and `type` (may be null) its registry type. False when it is
// missing or larger than the buffer.
bool ReadHKLMValue(const std::wstring& subkey, const std::wstring& name, uint8_t* buffer, size_t buffer_bytes,
                   size_t* read_bytes, DWORD* type = nullptr);

// A string value of HKEY_LOCAL_MACHINE\`subkey` (REG_SZ, or with `allow_expand` also
// REG_EXPAND_SZ, not expanded), cut at its first terminator. False when missing or of another type.
bool ReadHKLMString(const std::wstring& subkey, const std::wstring& name, std::wstring* text,
                    bool allow_expand = false);

// The suite's "Version" text (REG_SZ only), copied into `out` of `capacity` characters and
// always terminated; false (and an empty text) when missing, of another type or too long.
bool GetProductVersionString(wchar_t* out, size_t capacity);

// The number after the second '.' of the version: "3.6.12.1" -> 12. 0 when the version is
// missing or has fewer than two dots.
int GetProductBuildNumber();
// The same rule on a given text.
int BuildNumberOfVersion(const std::wstring& version);

// The suite's "InstallDir", read through the 64-bit registry view when this process runs under
// WOW64. Read once and then served from a cache; false and an empty text when it cannot be read
// (a failed read is tried again next time).
bool GetInstallDir(std::wstring* dir);

// Test seam: reads that would go to HKEY_LOCAL_MACHINE\X go to `root`\`prefix`\X instead, and
// the install-folder cache is emptied. A null root restores the machine's registry. Called by
// tests on their main thread only.
void SetMachineRegistryForTesting(HKEY root, const std::wstring& prefix);

#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Checked reads of one registry value, and writes of one value. The registry is outside input: sizes come from the
// system, strings need not be terminated and may change between the size query and the read.
// Any thread.

// The view of the machine-wide values of the suite and of Lumo (HKEY_LOCAL_MACHINE, key
// "SOFTWARE\\Morvane\\Halvix" and below): the 64-bit one, so the 32-bit program, its tools and the
// 64-bit shell extension all read and write one copy. It changes nothing in a 64-bit process.
constexpr REGSAM kSharedMachineView = KEY_WOW64_64KEY;

// Reads the value `name` ("" for the default value) of `root`\`subkey`; `view` adds
// KEY_WOW64_64KEY or KEY_WOW64_32KEY to pick a registry view (0: the process's own). False when
// the key or value is missing or cannot be read.
bool ReadRegistryValue(HKEY root, const std::wstring& subkey, const std::wstring& name, REGSAM view,
                       std::vector<uint8_t>* data, DWORD* type);

// A REG_SZ (or, when `allow_expand`, REG_EXPAND_SZ, not expanded) value as text, cut at its
// first terminator. False for any other type.
bool ReadRegistryString(HKEY root, const std::wstring& subkey, const std::wstring& name, REGSAM view,
                        std::wstring* text, bool allow_expand = false);

// Creates `root`\`subkey` when missing and sets its value `name` (null or "" for the default
// value) to a REG_SZ `text` or a REG_DWORD `value`; `view` as for the reads. False when the key
// cannot be created or the value cannot be written.
bool WriteRegistryString(HKEY root, const std::wstring& subkey, const wchar_t* name, const std::wstring& text,
                         REGSAM view = 0);
bool WriteRegistryDword(HKEY root, const std::wstring& subkey, const wchar_t* name, DWORD value, REGSAM view = 0);
// Creates `root`\`subkey` (and its missing parents) without values; an existing key is success.
bool CreateRegistryKey(HKEY root, const std::wstring& subkey, REGSAM view = 0);

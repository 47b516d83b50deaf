#pragma once

// LumoTransfer's own small helpers: fixed text fields, debug traces and the suite's install
// folder. Code-page conversions come from the base library (Util/CodePage.h).

#include <cstdint>
#include <string>

namespace DiskTransfer {

// A local path for a narrow (ANSI) field of the downloader's interface. A path the code page
// cannot hold (a Chinese folder name on a machine with another code page) would reach the
// downloader as '?'s: its folder goes in its short (8.3) form instead, which names the same
// folder. The path as it is when no short form helps.
std::string PathToAnsi(const std::wstring& path);

// Copies text into a fixed field of `size` bytes, cut so that a terminating zero always fits;
// the rest of the field is zero-filled.
void CopyToField(char* field, size_t size, const std::string& text);
// Reads a zero-terminated text from a fixed field (stops at the field's end).
std::string ReadField(const char* field, size_t size);

// printf-style trace through OutputDebugStringA (never the main program's log). Callers never
// pass keys, upload keys or cookies.
void TransferTrace(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));

// The suite's install folder ("InstallDir" under HKLM "SOFTWARE\\Morvane\\Halvix", the 32-bit
// view); empty when missing. A successful read is kept for the life of the process.
std::wstring ReadInstallDir();
// Forgets the cached folder (tests change the registry value).
void ResetInstallDirCache();

}  // namespace DiskTransfer

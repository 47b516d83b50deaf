#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The crash reporter's set-up at start-up, with the file-version reader that feeds it. Any
// thread may read versions; the set-up runs on the GUI thread.

// The crash reporter for product "Halvix", with the program's description and version (1.0.0
// when the program has no usable version) and the command line; always 1.
BOOL SetUpBugReport();
// When `reason` is 1, puts the crash reporter's filter back if something replaced it.
void ValidateBugReportOnIdle(int reason);
// The description, file version and product name of a file's version block, in the first
// language its translation table names (each at most 260 characters; a null output is skipped).
// TRUE when the translation table was found.
BOOL ReadFileVersionInfo(const std::wstring& path, std::wstring* description, std::wstring* version,
                         std::wstring* product_name);
// "5.0.1234.56" gives 5, 0 and 1234; a text with fewer than three parts does not parse (FALSE,
// outputs untouched).
BOOL ParseVersion(const std::wstring& text, uint16_t* major, uint16_t* minor, uint32_t* build);


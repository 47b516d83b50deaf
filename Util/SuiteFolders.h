#pragma once

#include <cstddef>
#include <string>

// The suite's shared data folder and the folder and file tests that go with it. Any thread.

// The all-users data folder of the suite, created when missing and ending in '\\':
// "%ALLUSERSPROFILE%\Application Data\Morvane\Halvix\" where that can be had, else
// "%ALLUSERSPROFILE%\Morvane\Halvix\". Copied into `out` (`capacity` characters, always
// terminated); false when neither folder works or the text does not fit.
bool GetCommonAppDataDir(wchar_t* out, size_t capacity);
bool GetCommonAppDataDir(std::wstring* dir);

// Creates every missing folder of a path of the form "X:\a\b\..." level by level; existing
// folders are fine. False for any other form of path and on the first other failure.
bool CreateDirectoryChain(const std::wstring& path);

// True when `path` names an existing file that can be opened (a folder gives false).
bool FileExists(const std::wstring& path);

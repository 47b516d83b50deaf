#pragma once

#include <windows.h>

#include <string>

// Deletes `root`\`subkey` with every key and value below it, deepest keys first, in the registry
// view `view` (KEY_WOW64_64KEY, KEY_WOW64_32KEY or 0 for the process's own). True when the key is
// gone afterwards (also when it was never there). Any thread.
bool DeleteRegistryTree(HKEY root, const std::wstring& subkey, REGSAM view);

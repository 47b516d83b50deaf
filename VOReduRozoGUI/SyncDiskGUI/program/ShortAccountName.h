#pragma once

#include <string>

// An account's name as a window's title or question shows it: its first 8 characters, followed
// by "..." when it is longer. Used by the logout question and the folder-over-size dialog.
// Any thread.
std::wstring ShortAccountName(const std::wstring& name);

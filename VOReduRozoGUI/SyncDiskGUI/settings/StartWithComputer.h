#pragma once

#include <string>

// The user's Run entry that starts Lumo when the user signs on to Windows: HKEY_CURRENT_USER
// "Software\Microsoft\Windows\CurrentVersion\Run", value "Lumo", the running program's path in
// quotes. The AutoLogin value ("start with the computer") keeps it in step. Any thread.

extern const wchar_t kRunKey[];        // "Software\Microsoft\Windows\CurrentVersion\Run"
extern const wchar_t kRunValueName[];  // "Lumo"

// Writes the entry for the running program (`start`) or removes it. True when the registry now
// says what was asked (removing an absent entry succeeds).
bool SetStartWithComputer(bool start);
// The entry's command for a program path: the path in quotes.
std::wstring StartWithComputerCommand(const std::wstring& program_path);

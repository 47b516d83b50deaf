#pragma once

#include <windows.h>

#include <string>

// Picking another sync folder, as the first-run wizard's folder step and the settings window's
// Advanced page both offer it.

// The shell's folder browser for file-system folders, with an edit box, titled `title`: the
// chosen folder, or an empty text when the user cancelled or the choice has no file-system path.
// GUI thread; runs modally over `owner`.
std::wstring PickFolderWithShell(HWND owner, const std::wstring& title);

// The sync folder a picked folder stands for: the folder itself when its last name is the
// account number (compared without case), else "<picked>\Lumo\<account number>". Any thread.
std::wstring SyncFolderForPick(const std::wstring& picked, const std::wstring& account_number);

#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Lumo's windows as another program on the same desktop sees them: what ./lumo.sh run needs to
// tell the user that Lumo waits for an answer (what it asks), and to give the folder-missing
// dialog an answer from the command line, with the words the headless runner takes.
// Any thread; the windows may belong to another process (or to this one, in tests), which must
// be running its message loop for their texts to be read and their buttons to be clicked.

struct ShownWindow {
  HWND handle = nullptr;
  std::wstring caption;
  std::vector<std::wstring> texts;  // the non-empty texts of its shown parts, in their order
};

// The shown top-level windows of the processes whose program file is named `program` (compared
// without regard to case, e.g. L"Lumo.exe"); an empty name takes this process's own windows.
std::vector<ShownWindow> FindShownWindows(const std::wstring& program);

// The folder-missing dialog's two ways on, in the words of the headless runner's --folder-lost:
// "rebind" makes the folder again where it was and takes the server's files down into it;
// "stop" ends Lumo (the user puts the folder back first).
enum class FolderLostAnswer { kRebind, kStop };
bool ParseFolderLostAnswer(const std::wstring& word, FolderLostAnswer* answer);

// The texts a window is known by: the folder-missing dialog's caption and its OK button's text.
struct FolderLostDialogTexts {
  std::wstring caption;
  std::wstring ok;
};

// Reads the program's text of `key` (a "platform:" text) from its strings file (the UTF-8 XML
// the resource package is built from); empty when the file or the key is missing.
std::wstring ReadPlatformText(const std::wstring& strings_file, const std::wstring& key);

// Answers the folder-missing dialog `dialog` as a user does with the mouse: clicks the radio
// button of `answer` (the dialog's first for rebind, its second for stop), checks that it took,
// clicks the button that reads `texts.ok`, and waits (up to `wait_ms`) for the dialog to go.
// False with `error` set when the window is not that dialog (its caption differs, it has not
// exactly two radio buttons or no OK button) or a click did not take.
bool AnswerFolderLost(HWND dialog, FolderLostAnswer answer, const FolderLostDialogTexts& texts, DWORD wait_ms,
                      std::wstring* error);

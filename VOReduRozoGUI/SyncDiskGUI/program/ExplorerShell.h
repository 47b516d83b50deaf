#pragma once

#include <windows.h>

#include <string>

// Two shell services: the sync folder selected in an Explorer window, and the Send To shortcut
// that points at the sync folder (made by the engine after a login, deleted at logout and by
// the uninstaller). Any thread that may use COM.

// The display name of the sync folder's Send To entry (the engine deletes it by that name).
extern const wchar_t kSendToShortcutName[];  // "我的Lumo"

// Opens the item's folder in Explorer with the item selected. FALSE (logged) on any failure;
// an empty path is refused without touching the shell.
BOOL ShowItemInFolder(const std::wstring& path);
// "<Send To folder>\<name>.lnk", empty when the folder is unknown.
std::wstring GetSendToLinkPath(const std::wstring& name);
// A shortcut named `name` to `target` in Send To, with the icon file `icon_path`.
BOOL CreateSendToShortcut(const std::wstring& target, const std::wstring& name, const std::wstring& icon_path,
                          std::wstring* link_path);
// Deletes the shortcut when it exists; TRUE also when there was none.
BOOL DeleteSendToShortcut(const std::wstring& name);

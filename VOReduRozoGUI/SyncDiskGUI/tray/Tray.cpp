/*
 * Wraps the shell's notification-icon call behind a process-wide, reference-counted load of
 * shell32 and a per-object list of icon records. Load fills the shared entry on its first hold and
 * counts later ones; each CTray remembers its own holds and gives them back on destruction. Each
 * icon operation starts from the stored copy of a record, sends it to the shell and writes the
 * changed fields back only after the shell accepts, so the copy tracks what the shell last took.
 * The static asserts pin the record to NOTIFYICONDATAW's layout.
 */
#include "VOReduRozoGUI/SyncDiskGUI/tray/Tray.h"

#include <shellapi.h>

#include <cstddef>
#include <cwchar>

#include "Util/StringFormat.h"
#include "Util/SystemLibrary.h"

// The record is the shell's own NOTIFYICONDATAW cut before guidItem.
static_assert(offsetof(_NOTIFYICONDATAEXW, hIcon) == offsetof(NOTIFYICONDATAW, hIcon), "hIcon");
static_assert(offsetof(_NOTIFYICONDATAEXW, szTip) == offsetof(NOTIFYICONDATAW, szTip), "szTip");
static_assert(offsetof(_NOTIFYICONDATAEXW, szInfo) == offsetof(NOTIFYICONDATAW, szInfo), "szInfo");
static_assert(offsetof(_NOTIFYICONDATAEXW, uTimeout) == offsetof(NOTIFYICONDATAW, uTimeout), "uTimeout");
static_assert(offsetof(_NOTIFYICONDATAEXW, szInfoTitle) == offsetof(NOTIFYICONDATAW, szInfoTitle), "szInfoTitle");
static_assert(offsetof(_NOTIFYICONDATAEXW, dwInfoFlags) == offsetof(NOTIFYICONDATAW, dwInfoFlags), "dwInfoFlags");
// cbSize is sizeof(record), so the shell reads it as the version-2 layout that ends at
// dwInfoFlags.
static_assert(sizeof(_NOTIFYICONDATAEXW) == NOTIFYICONDATAW_V2_SIZE, "the record ends before guidItem");
#if !defined(_WIN64)
static_assert(sizeof(_NOTIFYICONDATAEXW) == 936, "the 32-bit program's record is 936 bytes");
#endif

namespace {

const wchar_t kHiddenWindowClass[] = L"TRAYWINDOW";

// The shell library and its entry point, shared by every CTray of the process.
struct ShellEntry {
  HMODULE library = nullptr;
  ShellNotifyIconFn notify = nullptr;
  // Sum of the holds of all CTray objects; zero means nothing is loaded.
  int count = 0;
};
ShellEntry g_shell;

// Kept apart from g_replacement so a test can install a null entry and make Load behave as if
// shell32 exported none.
bool g_replaced = false;
ShellNotifyIconFn g_replacement = nullptr;

void CopyText(WCHAR* field, int size, const wchar_t* text) {
  // A null text is sent as empty; size counts the terminator, so a 128-wide field keeps at most
  // 127 characters.
  utils::CopyWideTruncated(field, text ? text : L"", size);
}

BOOL CallShell(DWORD message, _NOTIFYICONDATAEXW* record) {
  // Checking IsLoaded first keeps a call away from the entry point once the library has been
  // freed.
  return CTray::IsLoaded() ? g_shell.notify(message, record) : FALSE;
}

}  // namespace

CTray::CTray(HINSTANCE instance) : instance_(instance) {}

CTray::~CTray() {
  // Icons are removed while this object's holds still keep the entry point loaded.
  RemoveAllIcons();
  icons_.clear();
  // Only this object's holds go back: with two CTray objects holding one load each, the count
  // drops from 2 to 1 and the library stays.
  g_shell.count -= loads_held_;
  loads_held_ = 0;
  if (g_shell.count <= 0) {
    if (g_shell.library) FreeLibrary(g_shell.library);
    g_shell = ShellEntry();
  }
  if (hidden_window_) DestroyWindow(hidden_window_);
}

int CTray::Load() {
  if (g_shell.count == 0) {
    const std::wstring path = SystemFolderFile(L"Shell32.dll");
    if (path.empty() || path.size() >= MAX_PATH) return 0;
    HMODULE library = LoadLibraryW(path.c_str());
    if (!library) return 0;
    auto notify = reinterpret_cast<ShellNotifyIconFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "Shell_NotifyIconW")));
    // The export is looked up and then overridden, so the library is loaded from the system folder
    // even under test.
    if (g_replaced) notify = g_replacement;
    if (!notify) {
      FreeLibrary(library);
      return 0;
    }
    g_shell.library = library;
    g_shell.notify = notify;
    g_shell.count = 1;
  } else {
    ++g_shell.count;
  }
  ++loads_held_;
  return g_shell.count;
}

int CTray::IsLoaded() { return g_shell.library && g_shell.notify ? g_shell.count : 0; }

HWND CTray::CreateHiddenWindow() {
  if (hidden_window_) return hidden_window_;
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.hInstance = instance_;
  window_class.lpfnWndProc = &DefWindowProcW;
  window_class.lpszClassName = kHiddenWindowClass;
  // A class left registered by another CTray of this module is reused.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  hidden_window_ = CreateWindowExW(0, kHiddenWindowClass, kHiddenWindowClass, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   instance_, nullptr);
  return hidden_window_;
}

_NOTIFYICONDATAEXW* CTray::FindRecord(UINT id) const {
  for (const auto& icon : icons_) {
    if (icon->uID == id) return icon.get();
  }
  return nullptr;
}

const _NOTIFYICONDATAEXW* CTray::Find(UINT id) const { return FindRecord(id); }

int CTray::AddIcon(HWND window, HICON icon, const wchar_t* tip, UINT id) {
  if (!IsLoaded()) return 0;
  _NOTIFYICONDATAEXW record = {};
  record.cbSize = sizeof(record);
  record.hWnd = window;
  record.uID = id;
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  record.uCallbackMessage = kTrayIconCallbackMessage;
  record.hIcon = icon;
  CopyText(record.szTip, 128, tip);
  if (_NOTIFYICONDATAEXW* stored = FindRecord(id)) {
    if (!CallShell(NIM_MODIFY, &record)) return 0;
    *stored = record;
    return 1;
  }
  if (!CallShell(NIM_ADD, &record)) return 0;
  icons_.push_back(std::make_unique<_NOTIFYICONDATAEXW>(record));
  return 1;
}

int CTray::ModifyIcon(HICON icon, const wchar_t* tip, UINT id) {
  if (!IsLoaded()) return 0;
  _NOTIFYICONDATAEXW* stored = FindRecord(id);
  if (!stored) return 0;
  _NOTIFYICONDATAEXW record = *stored;
  record.uCallbackMessage = kTrayIconCallbackMessage;
  record.hIcon = icon;
  CopyText(record.szTip, 128, tip);
  // Flags are rebuilt from the differences: an unchanged icon with a new tip sends only NIF_TIP.
  record.uFlags = 0;
  if (stored->uCallbackMessage != record.uCallbackMessage) record.uFlags |= NIF_MESSAGE;
  if (stored->hIcon != record.hIcon) record.uFlags |= NIF_ICON;
  if (wcsncmp(stored->szTip, record.szTip, 128) != 0) record.uFlags |= NIF_TIP;
  if (!CallShell(NIM_MODIFY, &record)) return 0;
  stored->hIcon = record.hIcon;
  stored->uCallbackMessage = record.uCallbackMessage;
  wmemcpy(stored->szTip, record.szTip, 128);
  return 1;
}

int CTray::SetIcon(UINT id, HICON icon) {
  if (!IsLoaded()) return 0;
  _NOTIFYICONDATAEXW* stored = FindRecord(id);
  if (!stored) return 0;
  _NOTIFYICONDATAEXW record = *stored;
  record.uFlags = NIF_ICON;
  record.hIcon = icon;
  if (!CallShell(NIM_MODIFY, &record)) return 0;
  stored->hIcon = icon;
  return 1;
}

int CTray::SetTip(const wchar_t* tip, UINT id) {
  if (!IsLoaded()) return 0;
  _NOTIFYICONDATAEXW* stored = FindRecord(id);
  if (!stored) return 0;
  _NOTIFYICONDATAEXW record = *stored;
  record.uFlags = NIF_TIP;
  CopyText(record.szTip, 128, tip);
  if (!CallShell(NIM_MODIFY, &record)) return 0;
  wmemcpy(stored->szTip, record.szTip, 128);
  return 1;
}

const wchar_t* CTray::GetTip(UINT id) const {
  const _NOTIFYICONDATAEXW* stored = FindRecord(id);
  return stored ? stored->szTip : nullptr;
}

int CTray::ShowBalloon(const wchar_t* text, const wchar_t* title, UINT timeout_ms, HICON icon) {
  if (!IsLoaded()) return 0;
  // Only the program's own icon carries balloons: without it there is nothing to modify.
  _NOTIFYICONDATAEXW* stored = FindRecord(0);
  if (!stored) return 0;
  _NOTIFYICONDATAEXW record = *stored;
  CopyText(record.szInfo, 256, text);
  CopyText(record.szInfoTitle, 64, title);
  record.uTimeout = timeout_ms;
  record.dwInfoFlags = NIIF_USER;
  record.uFlags = NIF_INFO;
  if (icon) {
    record.uFlags |= NIF_ICON;
    record.hIcon = icon;
  }
  // A refused balloon leaves the stored record as the shell last took it.
  if (!CallShell(NIM_MODIFY, &record)) return 0;
  // Only the balloon fields are written back; the stored hIcon is left as it was even when `icon`
  // was given.
  wmemcpy(stored->szInfo, record.szInfo, 256);
  wmemcpy(stored->szInfoTitle, record.szInfoTitle, 64);
  stored->uTimeout = timeout_ms;
  stored->dwInfoFlags = NIIF_USER;
  return 1;
}

int CTray::RemoveAllIcons() {
  if (!IsLoaded()) return 0;
  int result = 1;
  for (const auto& icon : icons_) {
    _NOTIFYICONDATAEXW record = *icon;
    // A failed delete is noted but the loop goes on, so every icon is tried before the records are
    // cleared.
    if (!CallShell(NIM_DELETE, &record)) result = 0;
  }
  icons_.clear();
  return result;
}

void ReplaceShellNotifyIconForTesting(ShellNotifyIconFn entry) {
  g_replaced = true;
  g_replacement = entry;
}

void RestoreShellNotifyIconForTesting() {
  g_replaced = false;
  g_replacement = nullptr;
}

#pragma once

#include <windows.h>

// Window placement and window tests shared by the program's windows and dialogs. Call them on
// the thread that owns the windows involved (the GUI thread).

// Where a window of `width` x `height` goes to be centred on `work_area`.
POINT CenteredOnWorkArea(const RECT& work_area, int width, int height);

// Moves `window` to the centre of the work area (the screen without the taskbar), keeping its
// size and Z order and without activating it.
void CenterWindowOnWorkArea(HWND window);

// Hook procedure for common dialogs that keeps them centred on the work area: centres on
// WM_SHOWWINDOW and again on WM_SIZE (with the new size from lParam). Always returns 0.
UINT_PTR CALLBACK CenterDialogHookProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// True when a window rectangle starts at or beyond the screen's top-left corner and reaches at
// least the screen's width and height.
bool CoversScreen(const RECT& window, int screen_width, int screen_height);

// True when `window` is a visible window covering the whole screen (a game, a presentation, a
// full-screen video); never for the desktop or the shell's desktop windows ("Progman",
// "WorkerW"). The screen size is read once and cached.
bool IsFullScreenWindow(HWND window);

// EnumWindows callbacks. Each stops the enumeration (returns FALSE) once it has stored a match.
struct FindWindowByRectParam {
  RECT rect;            // in: the rectangle to match (client rectangle or window rectangle)
  HWND found = nullptr;  // out
};
BOOL CALLBACK FindWindowByRectProc(HWND window, LPARAM param);  // param: FindWindowByRectParam*

struct FindPopupOfOwnerParam {
  HWND owner = nullptr;  // in: the parent or owner to look for
  HWND found = nullptr;  // out: a WS_POPUP window whose parent is `owner`
};
BOOL CALLBACK FindPopupOfOwnerProc(HWND window, LPARAM param);  // param: FindPopupOfOwnerParam*

struct FindFullScreenWindowParam {
  HWND found = nullptr;  // out: a full-screen window that is not minimised
  bool any = false;      // out: set when one was found
};
BOOL CALLBACK FindFullScreenWindowProc(HWND window, LPARAM param);  // param: FindFullScreenWindowParam*

// Options of the folder-browse dialog, passed as its callback data (BROWSEINFOW::lParam).
struct BrowseFolderOptions {
  const wchar_t* title = nullptr;          // dialog title; null keeps the system's
  HICON icon = nullptr;                    // dialog icon; null keeps the system's
  const wchar_t* start_folder = nullptr;   // selected and expanded at start
  bool disable_edit = false;               // grey out the path edit box
  const wchar_t* invalid_text = nullptr;   // message shown when the typed folder is not valid
};

// True for the kinds of drive a sync folder may live on: removable, fixed or network.
bool IsAcceptableBrowseDrive(UINT drive_type);

// BFFCALLBACK for SHBrowseForFolderW with BrowseFolderOptions as data: applies the options at
// start, allows OK only for folders on acceptable drives (showing the path), and keeps the
// dialog open with an error box when a typed folder is not valid (caption the dialog's title,
// or "目录选择").
int CALLBACK BrowseFolderCallbackProc(HWND window, UINT message, LPARAM item, LPARAM data);

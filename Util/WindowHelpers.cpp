#include "Util/WindowHelpers.h"

#include <shlobj.h>

#include <string>

namespace {

RECT WorkArea() {
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

void MoveTo(HWND window, POINT at) {
  SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

struct ScreenSize {
  int width;
  int height;
};

ScreenSize ReadScreenSize() {
  ScreenSize size = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  if (display != nullptr) {
    size.width = GetDeviceCaps(display, HORZRES);
    size.height = GetDeviceCaps(display, VERTRES);
    DeleteDC(display);
  }
  return size;
}

bool IsShellDesktopClass(HWND window) {
  wchar_t name[16] = {};
  if (GetClassNameW(window, name, 16) == 0) return false;
  return lstrcmpW(name, L"Progman") == 0 || lstrcmpW(name, L"WorkerW") == 0;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

POINT CenteredOnWorkArea(const RECT& work_area, int width, int height) {
  // Offsets by the work area's corner: a taskbar on the left or top moves the centre too.
  POINT at;
  at.x = work_area.left + (work_area.right - work_area.left - width) / 2;
  at.y = work_area.top + (work_area.bottom - work_area.top - height) / 2;
  return at;
}

void CenterWindowOnWorkArea(HWND window) {
  RECT rect;
  if (window == nullptr || !GetWindowRect(window, &rect)) return;
  MoveTo(window, CenteredOnWorkArea(WorkArea(), rect.right - rect.left, rect.bottom - rect.top));
}

UINT_PTR CALLBACK CenterDialogHookProc(HWND window, UINT message, WPARAM, LPARAM lparam) {
  if (message == WM_SHOWWINDOW) {
    CenterWindowOnWorkArea(window);
  } else if (message == WM_SIZE) {
    MoveTo(window, CenteredOnWorkArea(WorkArea(), LOWORD(lparam), HIWORD(lparam)));
  }
  return 0;
}

bool CoversScreen(const RECT& window, int screen_width, int screen_height) {
  return window.left <= 0 && window.top <= 0 && window.right >= screen_width && window.bottom >= screen_height;
}

bool IsFullScreenWindow(HWND window) {
  static const ScreenSize screen = ReadScreenSize();
  if (window == nullptr || !IsWindowVisible(window) || window == GetDesktopWindow()) return false;
  if (IsShellDesktopClass(window)) return false;
  RECT rect;
  if (!GetWindowRect(window, &rect)) return false;
  return CoversScreen(rect, screen.width, screen.height);
}

BOOL CALLBACK FindWindowByRectProc(HWND window, LPARAM param) {
  auto* find = reinterpret_cast<FindWindowByRectParam*>(param);
  RECT client, outer;
  if ((GetClientRect(window, &client) && SameRect(client, find->rect)) ||
      (GetWindowRect(window, &outer) && SameRect(outer, find->rect))) {
    find->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindPopupOfOwnerProc(HWND window, LPARAM param) {
  auto* find = reinterpret_cast<FindPopupOfOwnerParam*>(param);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  if ((style & WS_POPUP) != 0 && GetParent(window) == find->owner) {
    find->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindFullScreenWindowProc(HWND window, LPARAM param) {
  auto* find = reinterpret_cast<FindFullScreenWindowParam*>(param);
  if (IsFullScreenWindow(window) && !IsIconic(window)) {
    find->found = window;
    find->any = true;
    return FALSE;
  }
  return TRUE;
}

bool IsAcceptableBrowseDrive(UINT drive_type) {
  return drive_type == DRIVE_REMOVABLE || drive_type == DRIVE_FIXED || drive_type == DRIVE_REMOTE;
}

int CALLBACK BrowseFolderCallbackProc(HWND window, UINT message, LPARAM item, LPARAM data) {
  const auto* options = reinterpret_cast<const BrowseFolderOptions*>(data);
  switch (message) {
    case BFFM_INITIALIZED:
      if (options != nullptr) {
        if (options->icon != nullptr) {
          SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(options->icon));
          SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(options->icon));
        }
        if (options->title != nullptr) SetWindowTextW(window, options->title);
        if (options->start_folder != nullptr) {
          SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(options->start_folder));
          SendMessageW(window, BFFM_SETEXPANDED, TRUE, reinterpret_cast<LPARAM>(options->start_folder));
        }
        if (options->disable_edit) {
          HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
          if (edit != nullptr) EnableWindow(edit, FALSE);
        }
      }
      SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) & ~LONG_PTR(WS_EX_CONTEXTHELP));
      break;
    case BFFM_SELCHANGED: {
      wchar_t path[MAX_PATH + 1] = {};
      bool acceptable = false;
      if (item != 0 && SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(item), path) && path[0] != L'\0') {
        const std::wstring root = std::wstring(path).substr(0, 3);
        acceptable = IsAcceptableBrowseDrive(GetDriveTypeW(root.c_str()));
      }
      SendMessageW(window, BFFM_ENABLEOK, 0, acceptable ? TRUE : FALSE);
      if (acceptable) {
        HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
        if (edit != nullptr) SetWindowTextW(edit, path);
        SendMessageW(window, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
      }
      break;
    }
    case BFFM_VALIDATEFAILEDW: {
      wchar_t caption[256] = {};
      GetWindowTextW(window, caption, 256);
      const wchar_t* text = options != nullptr && options->invalid_text != nullptr ? options->invalid_text : L"";
      MessageBoxW(window, text, caption[0] != L'\0' ? caption : L"目录选择", MB_ICONERROR);
      return 1;  // keep the dialog open
    }
    default:
      break;
  }
  return 0;
}

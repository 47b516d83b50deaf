#pragma once

#include <windows.h>

#include <cstdint>

// Who a link record says sent it. The program names its hidden window in every record's wParam;
// a record counts only when that window is the one published in the shared block and belongs to
// a process whose executable file is named Lumo.exe. What this guarantees: a record that names
// any other window is dropped. What it cannot: WM_COPYDATA carries no proof of its sender, so a
// process on the same desktop that names the published window passes, as the program would.
//
// Threads: the link window's thread only (the last verified window is remembered).
namespace shellext {

// True when `window` belongs to a process whose executable file is named `image_name`
// (ignoring case); `process_id` receives the window's process.
bool IsWindowOfProcessImage(HWND window, const wchar_t* image_name, DWORD* process_id);

class CShellLinkPeer {
 public:
  // True when `sender` is the published window and belongs to Lumo.exe. Remembers the last
  // window that passed, with its process, so a stream of records costs one process lookup.
  bool IsProgramWindow(HWND sender, uint32_t published_handle);

 private:
  HWND verified_window_ = nullptr;
  DWORD verified_process_ = 0;
};

}  // namespace shellext

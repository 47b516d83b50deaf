/*
 * Opens the named block the first time a read needs it, then reads the window-handle word. The
 * word counts only once the size word is nonzero. A failed open releases whatever it acquired, so
 * the next read tries again.
 */
#include "shellext/SharedWindowBlock.h"

#include "shellext/ShellExtLog.h"

namespace shellext {

uint32_t CSharedWindowBlock::ReadMainWindowHandle() {
  using shell_link::kSharedBlockSize;
  if (view_ == nullptr) {
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSharedBlockSize, name_.c_str());
    // Saved before MapViewOfFile overwrites the last error: ERROR_ALREADY_EXISTS means another
    // process made the block, and a block someone else made is not zeroed, so a handle already
    // written there survives.
    const DWORD created_error = GetLastError();
    void* view = mapping_ ? MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, kSharedBlockSize) : nullptr;
    if (view == nullptr) {
      LogPrintfW(kLogSourceShellExt, kLogModule, L"Open Shared Memory Error:%d", int(GetLastError()));
      Close();
      return 0;
    }
    if (created_error != ERROR_ALREADY_EXISTS) ZeroMemory(view, kSharedBlockSize);
    view_ = static_cast<volatile shell_link::LumoSharedWindowBlock*>(view);
  }
  return PublishedHandle();
}

uint32_t CSharedWindowBlock::PublishedHandle() const {
  if (view_ == nullptr || view_->size == 0) return 0;
  return view_->window_handle;
}

void CSharedWindowBlock::Close() {
  if (view_ != nullptr) UnmapViewOfFile(const_cast<shell_link::LumoSharedWindowBlock*>(view_));
  if (mapping_ != nullptr) CloseHandle(mapping_);
  view_ = nullptr;
  mapping_ = nullptr;
}

}  // namespace shellext

#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "Util/ShellLinkWire.h"

// The extension's view of the 24-byte block in which the program publishes its hidden window
// (shell_link::LumoSharedWindowBlock). The view stays open from the first read until Close: a
// named block lives only while some process holds it, so the handle the program writes stays
// readable after the program closes its own.
//
// Threads: the link window's thread only.
namespace shellext {

class CSharedWindowBlock {
 public:
  explicit CSharedWindowBlock(std::wstring name) : name_(std::move(name)) {}
  ~CSharedWindowBlock() { Close(); }
  CSharedWindowBlock(const CSharedWindowBlock&) = delete;
  CSharedWindowBlock& operator=(const CSharedWindowBlock&) = delete;

  // ReadMainWindowHandle: opens (or creates, zeroed) the block when it is not open yet and
  // answers the window-handle word, 0 while the size word is 0 or the block cannot be opened
  // (logged as "Open Shared Memory Error:%d").
  uint32_t ReadMainWindowHandle();
  // The handle word as it stands, without opening anything: 0 when the block is not open.
  uint32_t PublishedHandle() const;
  void Close();

 private:
  std::wstring name_;
  HANDLE mapping_ = nullptr;
  volatile shell_link::LumoSharedWindowBlock* view_ = nullptr;
};

// A window handle as the 32-bit program stores it, widened as Windows widens handles.
inline HWND WindowFromBlockWord(uint32_t word) {
  return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(word)));
}

}  // namespace shellext

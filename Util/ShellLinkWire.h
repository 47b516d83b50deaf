// The wire format between Lumo (CShellExtendMgr, thread 4) and every loaded shell extension
// (LumoShellExt64 inside Explorer). Both sides include this one header, so the names, the
// registration message and the record layouts cannot drift apart.
//
// How the link works:
//  - Lumo creates the mutex (held open while its manager lives) and the 24-byte shared block that
//    publishes its hidden message-only window.
//  - An extension that sees the mutex reads the window handle from the block and sends it
//    WM_REGISTER_SHELL_WINDOW with its own window handle in lParam.
//  - Lumo then sends that window WM_COPYDATA records (dwData = ShellCopyDataKind) with
//    wParam = Lumo's own hidden window, so the extension can check who is talking.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shell_link {

// Named kernel objects and the window of the main program's side.
inline constexpr wchar_t kSharedMemoryName[] = L"LumoShareMemory-{9451A32B-ABFD-480a-9BD9-B755514E41D6}";
inline constexpr wchar_t kMutexName[] = L"LumoMutex-{AECD38E7-BD2F-47bd-8D4F-ADC021AFA97A}";
inline constexpr wchar_t kMainWindowClass[] = L"LumoWindowClass-{13F74D7F-68C4-40a0-B0D0-9310FEAF99EB}";
inline constexpr wchar_t kMainWindowTitle[] = L"LumoWindow";

// Sent by an extension to Lumo's hidden window; lParam = the extension's window (WM_USER + 100).
inline constexpr unsigned WM_REGISTER_SHELL_WINDOW = 0x464;

// dwData of the WM_COPYDATA records Lumo sends.
enum ShellCopyDataKind : uint32_t {
  kCopyDataPathState = 1,  // ShellPathRecord: state + path
  kCopyDataSyncRoot = 2,   // ShellPathRecord: flag 1 + sync root
  kCopyDataPause = 3,      // ShellNumberRecord holding 3
  kCopyDataContinue = 4,   // ShellNumberRecord holding 4
};

// Overlay state of one path (kind 1).
enum ShellPathState : int32_t {
  kPathStateNormal = 0,         // in sync
  kPathStateSynchronising = 1,  // a task is working on it
  kPathStateFailed = 2,         // the last task ended in failure
};

// Characters of the path field, terminator included: at most 259 characters travel.
inline constexpr size_t kShellRecordPathChars = 260;

// Records 1 and 2 (524 bytes). The path is always NUL-terminated within the field.
struct ShellPathRecord {
  int32_t value;  // kind 1: ShellPathState; kind 2: 1
  wchar_t path[kShellRecordPathChars];
};
static_assert(sizeof(wchar_t) == 2, "the record carries UTF-16 code units");
static_assert(sizeof(ShellPathRecord) == 524, "records 1 and 2 are 524 bytes on the wire");
static_assert(offsetof(ShellPathRecord, path) == 4, "the path follows the 32-bit word");

// Records 3 and 4 (4 bytes): the kind again.
struct ShellNumberRecord {
  int32_t value;
};
static_assert(sizeof(ShellNumberRecord) == 4, "records 3 and 4 are 4 bytes on the wire");

// The shared block (24 bytes, little-endian). The window handle is stored in 32 bits: window
// handles are 32-bit values on both 32- and 64-bit Windows, so the 32-bit program and the
// 64-bit extension read the same block.
struct LumoSharedWindowBlock {
  uint32_t size;           // 24 once written; 0 while no window is published
  uint32_t window_handle;  // Lumo's hidden window
  uint8_t reserved[16];    // zero
};
static_assert(sizeof(LumoSharedWindowBlock) == 24, "the shared block is 24 bytes");
static_assert(offsetof(LumoSharedWindowBlock, window_handle) == 4, "the handle is the second word");

inline constexpr uint32_t kSharedBlockSize = sizeof(LumoSharedWindowBlock);

}  // namespace shell_link

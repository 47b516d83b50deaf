#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "Util/ShellLinkWire.h"

// Reading the WM_COPYDATA records the program sends to the link window. The records come from
// another process: sizes and paths are checked before anything is read, so a short, oversized
// or unterminated record is dropped instead of making Explorer read past its buffer. Pure
// functions; any thread.
namespace shellext {

struct ShellLinkRecord {
  uint32_t kind = 0;   // shell_link::ShellCopyDataKind
  int32_t value = 0;   // kinds 1 and 2: the record's first word
  std::wstring path;   // kinds 1 and 2
};

enum class RecordCheck {
  kAccepted,
  kUnknownKind,    // not one of the four kinds
  kWrongSize,      // kinds 1 and 2 carry exactly 524 bytes, kinds 3 and 4 exactly 4
  kUnterminated,   // no terminator within the 260 characters of the path
};

// Checks and copies one record. The number that kinds 3 and 4 carry is not read.
RecordCheck ReadShellLinkRecord(const COPYDATASTRUCT& data, ShellLinkRecord* record);

// True for a sync root the extension takes: an absolute path ("X:\...") on a local fixed drive.
bool IsAcceptableSyncRoot(const std::wstring& path);

}  // namespace shellext

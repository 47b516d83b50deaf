#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Util/ShellLinkWire.h"

// The path states the shell extensions draw as overlays, keyed by the lower-cased path, and the
// records that carry them. Pure logic; CShellExtendMgr owns one on LUMO_SHELL_EXTEND_THREAD.

// The overlay state for a task report: status 1 -> synchronising; status 3 -> normal on result 1,
// else failed. False for any other status (nothing is sent).
bool PathStateForReport(uint32_t status, uint32_t result, shell_link::ShellPathState* state);

// A kind-1 or kind-2 record: `value` and at most 259 characters of `path` with a NUL.
shell_link::ShellPathRecord MakeShellPathRecord(int32_t value, const std::wstring& path);

class ShellPathStates {
 public:
  struct Entry {
    std::wstring path;  // in the letter case last reported
    shell_link::ShellPathState state;
  };
  // Paths differing only in letter case are one entry.
  void Set(const std::wstring& path, shell_link::ShellPathState state);
  void Clear() { entries_.clear(); }
  const std::map<std::wstring, Entry>& entries() const { return entries_; }

 private:
  std::map<std::wstring, Entry> entries_;
};

#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Util/ShellLinkWire.h"
#include "Util/StringUtil.h"

// The path states the shell extensions draw as overlays, keyed by the path ignoring case, and the
// records that carry them. Pure logic; CShellExtendMgr owns one on LUMO_SHELL_EXTEND_THREAD.

// The overlay state for a task report: status 1 -> synchronising; status 3 -> normal on result 1,
// else failed. False for any other status (nothing is sent).
bool PathStateForReport(uint32_t status, uint32_t result, shell_link::ShellPathState* state);

// A kind-1 or kind-2 record: `value` and at most 259 characters of `path` with a NUL.
shell_link::ShellPathRecord MakeShellPathRecord(int32_t value, const std::wstring& path);

class ShellPathStates {
 public:
  struct Entry {
    std::wstring path;
    shell_link::ShellPathState state;
  };
  // Keyed by the path in the letter case last reported; paths that differ only in letter case
  // are one entry. The map holds an entry for every path synced during the login, so each keeps
  // one copy of its path (no lower-cased second copy).
  using Map = std::map<std::wstring, shell_link::ShellPathState, IgnoreCaseLess>;

  void Set(const std::wstring& path, shell_link::ShellPathState state);
  void Clear() { entries_.clear(); }
  const Map& entries() const { return entries_; }

 private:
  Map entries_;
};

#pragma once

#include "Util/CoreLog.h"

// Where the shell extension's log lines come from: its own module id, and the source names the
// viewer shows (the last part of each path) for the link and overlays, the host-process check
// and the class factory.
namespace shellext {

inline constexpr uint32_t kLogModule = core_log::kLogModuleLumoShell;
inline constexpr char kLogSourceShellExt[] = "shellext\\VOReduRozoShellExt";
inline constexpr char kLogSourceSelfProtect[] = "VOReduRozo\\SelfProtect";
inline constexpr char kLogSourceClassFactory[] = "shellext\\ShellExtClassFactory";

}  // namespace shellext

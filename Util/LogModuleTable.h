#pragma once

#include <cstdint>

namespace core_log {

// Module ids of the suite's programs and libraries, as they appear in log lines.
enum LogModuleId : uint32_t {
  kLogModuleNetwork = 2,     // network-manager loader and the shared configuration file
  kLogModuleIpc = 7,         // the IPC link with the suite's hub
  kLogModuleLumo = 24,       // the main program
  kLogModuleLumoShell = 25,  // the shell extension
  kLogModuleLumoJump = 26,   // the host plug-in
  kLogModuleSettings = 34,   // the settings controller
  kLogModuleLoginControl = 120,
  kLogModuleSignOn = 121,
};

// The name a module's lines carry; "Unknown" for an id not in the table. Names never hold '_',
// which separates the module from the file in the viewer's filter.
const char* LogModuleName(uint32_t module_id);

}  // namespace core_log

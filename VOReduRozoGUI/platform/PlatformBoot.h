#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "VOReduRozoGUI/tessel/CoreCenter.h"
#include "VOReduRozoGUI/tessel/Timer.h"

// The platform's boot: before any window can be built, the program creates the platform object,
// loads its resource package (deciphered in memory, never written to disk), mounts the file
// systems that layout and picture names refer to, reads the texts and configures the toolkit.
// Each failing step shows "Initialization failure: 0x0000000N" (numbered by the step) and the
// boot answers 0. GUI thread only.

// Owns the platform object; as an idle callback it re-checks the crash reporter when the GUI
// thread is idle (the application registers it with tessel::Window::AddIdleCallback).
struct PlatformHost : public tessel::IIdleCallback {
  tessel::Ref<tessel::CPlatform> platform;
  void OnIdle(int reason) override;
};

// The boot sequence; 0 after showing the failed step's numbered message box (caption: the
// program's path).
BOOL BootPlatform(PlatformHost* host);

// Hands the toolkit the program's object factory (which asks the platform core) and reads the
// toolkit's configuration.
BOOL InitXUConfig();
// The program's custom object factory: the platform core makes what the toolkit does not know.
BOOL ProgramObjectFactory(const std::wstring& class_name, tessel::Ref<tessel::RefObject>* out);

// Tears down what the boot made: windows and the toolkit's caches, the platform object, the idle
// callback.
void ShutdownPlatformHost(PlatformHost* host);

// InitCommonControlsEx with size 8 and classes 0xFF. In a namespace of its own: the system has
// a function of the same name.
namespace boot {
BOOL InitCommonControls();
}  // namespace boot

// Test seam: the boot's steps and where their failure boxes go. DefaultBootSteps gives the
// real ones; tests replace single steps to see each failure's number.
struct BootSteps {
  std::function<BOOL()> init_common_controls;
  std::function<HRESULT(tessel::Ref<tessel::CPlatform>*)> create_platform;
  std::function<BOOL()> load_resource_package;
  std::function<BOOL(tessel::CPlatformCore*)> load_file_systems;
  std::function<BOOL()> init_i18n_config;
  std::function<BOOL()> init_core_config;
  std::function<BOOL()> init_xu_config;
  std::function<void(const std::wstring& text, const std::wstring& caption)> show_failure;
};
BootSteps DefaultBootSteps();
BOOL BootPlatformWith(PlatformHost* host, const BootSteps& steps);
